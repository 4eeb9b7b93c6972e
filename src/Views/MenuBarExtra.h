#pragma once

#include <QIcon>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class AppModel;
class ApplicationShell;
class MenuBarView;
class QSystemTrayIcon;

// The tray icon: present exactly while "showMenuBarIcon" is on, its symbol
// following the recording, its menu the tray menu.
class MenuBarExtra : public QObject {
    Q_OBJECT
public:
    static constexpr int maxRecentMenuEntries = 5;

    MenuBarExtra(AppModel &model, ApplicationShell &shell, std::function<void()> openWindow, QObject *parent = nullptr);
    ~MenuBarExtra() override;

    bool isPresent() const;
    QString symbolName() const { return currentSymbol; }
    QSystemTrayIcon *trayIcon() const { return tray.get(); }
    MenuBarView *menuView() const { return view.get(); }

    static QString symbolName(bool isRecording);
    // The tray pixmaps, the same on light and dark panels.
    static QIcon trayIcon(bool isRecording);

private:
    void update();

    AppModel &model;
    std::unique_ptr<MenuBarView> view;
    std::unique_ptr<QSystemTrayIcon> tray;
    QString currentSymbol;
};
