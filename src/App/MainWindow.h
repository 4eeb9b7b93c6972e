#pragma once

#include <QMainWindow>
#include <functional>

class AppModel;
class AppUpdater;
class ContentView;
class KeyValueStore;

// The unique main window "Zorvan": the content view, the application's menus,
// and the start-up of the model's services when the content comes on screen.
// Destroyed when closed; opening it again builds fresh content.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    static constexpr const char *windowId = "main";

    MainWindow(AppModel &model, AppUpdater &appUpdater, KeyValueStore &sceneStorage, std::function<void()> quit,
               QWidget *parent = nullptr);

    ContentView *contentView() const { return content; }

Q_SIGNALS:
    // The window was closed by the user or the platform.
    void closed();

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void buildMenus(AppUpdater &appUpdater, std::function<void()> quit);
    void showAbout();

    AppModel &model;
    ContentView *content = nullptr;
    bool startupTaskRan = false;
};
