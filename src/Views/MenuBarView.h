#pragma once

#include <QObject>
#include <functional>

class AppModel;
class ApplicationShell;
class QMenu;

// The tray menu: the most recent transcripts (a click copies one), "Open
// Zorvan" and "Quit". Rebuilt whenever the transcripts change.
class MenuBarView : public QObject {
    Q_OBJECT
public:
    MenuBarView(AppModel &model, ApplicationShell &shell, std::function<void()> openWindow, int maxRecentMenuEntries,
                QObject *parent = nullptr);
    ~MenuBarView() override;

    QMenu *menu() const { return recentMenu; }
    int maxRecentMenuEntries() const { return maxEntries; }

    // Brings the main window forward, or opens it when there is none.
    void openZorvan();

private:
    void rebuild();

    AppModel &model;
    ApplicationShell &shell;
    std::function<void()> openWindow;
    int maxEntries;
    QMenu *recentMenu = nullptr;
};
