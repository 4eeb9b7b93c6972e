#include "Views/MenuBarExtra.h"

#include "Stores/AppModel.h"
#include "Support/AppTheme.h"
#include "Views/MenuBarView.h"

#include <QCursor>
#include <QGuiApplication>
#include <QMenu>
#include <QSystemTrayIcon>

MenuBarExtra::MenuBarExtra(AppModel &model, ApplicationShell &shell, std::function<void()> openWindow, QObject *parent)
    : QObject(parent), model(model),
      view(std::make_unique<MenuBarView>(model, shell, std::move(openWindow), maxRecentMenuEntries)),
      tray(std::make_unique<QSystemTrayIcon>())
{
    tray->setToolTip(QStringLiteral("Zorvan"));
    tray->setContextMenu(view->menu());
    // A pull-down menu: a plain click opens it too.
    connect(tray.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger)
            view->menu()->popup(QCursor::pos());
    });
    connect(&model, &AppModel::isRecordingChanged, this, &MenuBarExtra::update);
    connect(&model, &AppModel::showMenuBarIconChanged, this, &MenuBarExtra::update);
    AppTheme::onChange(this, [this] {
        currentSymbol.clear();
        update();
    });
    update();
}

MenuBarExtra::~MenuBarExtra()
{
    tray->hide();
}

QString MenuBarExtra::symbolName(bool isRecording)
{
    return isRecording ? QStringLiteral("waveform.badge.microphone") : QStringLiteral("waveform.mid");
}

bool MenuBarExtra::isPresent() const
{
    return tray->isVisible();
}

void MenuBarExtra::update()
{
    const QString symbol = symbolName(model.isRecording());
    if (symbol != currentSymbol) {
        currentSymbol = symbol;
        // Drawn in the desktop's text colour, like the panel's own symbols.
        const QColor color = QGuiApplication::palette().color(QPalette::WindowText);
        QIcon icon;
        for (int size : {16, 22, 24, 32, 48})
            icon.addPixmap(AppTheme::symbol(symbol, color, size));
        tray->setIcon(icon);
    }
    tray->setVisible(model.showMenuBarIcon());
}
