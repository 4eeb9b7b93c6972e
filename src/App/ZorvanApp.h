#pragma once

#include "App/AppDelegate.h"
#include "App/MainWindow.h"

#include <QObject>
#include <QPointer>
#include <QUrl>
#include <functional>
#include <memory>

class Accessibility;
class AppModel;
class AppUpdater;
class ApplicationShell;
class AudioRecorderBackend;
class Clock;
class HttpTransport;
class InputSourceProvider;
class KeyEventPoster;
class KeyValueStore;
class KeyboardEventSource;

class MenuBarExtra;
class MicrophoneAuthorization;
class Pasteboard;
class PrivateFiles;
class SecretStore;
class Workspace;

// The composition root: builds the object graph once and keeps it for the
// life of the process, and hosts the main window and the tray icon.
class ZorvanApp : public QObject {
    Q_OBJECT
public:
    // The platform facilities the graph stands on.
    struct Platform {
        std::shared_ptr<ApplicationShell> shell;
        std::shared_ptr<KeyValueStore> keyValueStore;
        std::shared_ptr<Workspace> workspace;
        std::shared_ptr<KeyboardEventSource> keyboardEventSource;
        std::shared_ptr<InputSourceProvider> inputSourceProvider;
        std::shared_ptr<KeyEventPoster> keyEventPoster;
        std::shared_ptr<HttpTransport> httpTransport;
        std::shared_ptr<AudioRecorderBackend> audioRecorderBackend;
        std::shared_ptr<MicrophoneAuthorization> microphoneAuthorization;
        std::shared_ptr<PrivateFiles> privateFiles;
        std::shared_ptr<SecretStore> secretStore;
        std::shared_ptr<Accessibility> accessibility;
        std::shared_ptr<Pasteboard> pasteboard;
        std::shared_ptr<Clock> clock;
        QUrl privacySettingsURLPrefix;
    };

    // The Linux desktop's adapters.
    static Platform linuxPlatform();
    // An X11 session's workspace, keyboard layout, clipboard and keys.
    static void addX11Adapters(Platform &platform);

    static constexpr const char *polishModel = "gpt-5.4-nano";
    static constexpr const char *translationModel = "gpt-5.4-nano";

    explicit ZorvanApp(Platform platform, QObject *parent = nullptr);
    ~ZorvanApp() override;

    // Shows the scenes and tells the delegate that launching has finished.
    void launch();
    // A second launch asked to bring the running application forward.
    void reopen();

    AppModel &model() const { return *appModel; }
    AppUpdater &appUpdater() const { return *updater; }
    AppDelegate &appDelegate() const { return *delegate; }
    ApplicationShell &shell() const { return *platform.shell; }
    MenuBarExtra &menuBarExtra() const { return *extra; }
    MainWindow *mainWindow() const { return window; }

    // Opens the unique main window, or brings the existing one up.
    void openMainWindow();

private:
    // Hands the delegate the current open-window action; run at launch and
    // whenever a value the scenes read changes.
    void evaluateScenes();

    Platform platform;
    std::function<void()> openWindow;
    std::unique_ptr<AppDelegate> delegate;
    std::unique_ptr<AppModel> appModel;
    std::unique_ptr<AppUpdater> updater;
    std::unique_ptr<MenuBarExtra> extra;
    QPointer<MainWindow> window;
};
