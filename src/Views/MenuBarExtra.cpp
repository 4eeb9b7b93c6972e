/*
 * Puts an icon in the system tray and ties it to the menu built by MenuBarView. The model's
 * recording and visibility signals both lead to update(), which compares the wanted symbol with
 * the one last drawn, redraws if they differ, and then shows or hides the icon. The constructor
 * calls it once by hand so that the tray matches the model before a signal arrives.
 */
#include "Views/MenuBarExtra.h"

#include "Stores/AppModel.h"
#include "Support/AppTheme.h"
#include "Views/MenuBarView.h"

#include <QCursor>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QSystemTrayIcon>

MenuBarExtra::MenuBarExtra(AppModel &model, ApplicationShell &shell, std::function<void()> openWindow, QObject *parent)
    : QObject(parent), model(model),
      view(std::make_unique<MenuBarView>(model, shell, std::move(openWindow), maxRecentMenuEntries)),
      tray(std::make_unique<QSystemTrayIcon>())
{
    tray->setToolTip(QStringLiteral("Zorvan"));
    // The tray icon does not take ownership of the menu. The view keeps it, and is declared before
    // the tray so that it is destroyed after it.
    tray->setContextMenu(view->menu());
    // A pull-down menu: a plain click opens it too.
    connect(tray.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // Other reasons are left alone; a context click already opens the menu through
        // setContextMenu.
        if (reason == QSystemTrayIcon::Trigger)
            view->menu()->popup(QCursor::pos());
    });
    connect(&model, &AppModel::isRecordingChanged, this, &MenuBarExtra::update);
    connect(&model, &AppModel::showMenuBarIconChanged, this, &MenuBarExtra::update);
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

QIcon MenuBarExtra::trayIcon(bool isRecording)
{
    // Panels are light or dark and an XEmbed tray cannot recolour a pixmap:
    // a white symbol on a coloured disc reads on both, and the disc turns red
    // while recording.
    const QColor disc = isRecording ? QColor(224, 49, 49) : QColor(37, 99, 235);
    QIcon icon;
    // One pixmap for each common panel size, so that the thin outline is drawn for that size and
    // not scaled from another.
    for (int size : {16, 22, 24, 32, 48}) {
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        // The outline grows with the icon: 1 pixel at 16, 2 at 32, 3 at 48.
        const qreal stroke = std::max(1.0, size / 16.0);
        painter.setPen(QPen(QColor(255, 255, 255, 150), stroke));
        painter.setBrush(disc);
        // A pen is centred on its path, so the circle moves in by half the stroke or its edge
        // would be cut off. At 32 the circle is 30 wide and starts at 1.
        const qreal outline = stroke / 2;
        painter.drawEllipse(QRectF(outline, outline, size - 2 * outline, size - 2 * outline));
        // At 32 the symbol is 19.84 rounded to 20, with an offset of 6 on each side. At 24 it is
        // 15 and the offset 4, leaving the odd pixel at the right and bottom.
        const int symbolSize = int(std::lround(size * 0.62));
        const int offset = (size - symbolSize) / 2;
        painter.drawPixmap(offset, offset, AppTheme::symbol(symbolName(isRecording), Qt::white, symbolSize));
        painter.end();
        icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
}

void MenuBarExtra::update()
{
    const QString symbol = symbolName(model.isRecording());
    // A change of visibility alone skips the drawing of all five pixmaps.
    if (symbol != currentSymbol) {
        currentSymbol = symbol;
        tray->setIcon(trayIcon(model.isRecording()));
    }
    // Comes after the icon is set, because Qt warns when a tray icon is shown without one.
    tray->setVisible(model.showMenuBarIcon());
}
