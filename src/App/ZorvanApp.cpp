#include "App/ZorvanApp.h"

#include "App/HelpPageWorkspace.h"
#include "App/MainWindow.h"
#include "Platform/ApplicationShell.h"
#include "Platform/KeyValueStore.h"
#include "Platform/Linux/AtspiAccessibility.h"
#include "Platform/Linux/AtspiWorkspace.h"
#include "Platform/Linux/CurlHttpTransport.h"
#include "Platform/Linux/DataControlPasteboard.h"
#include "Platform/Linux/DesktopSession.h"
#include "Platform/Linux/EvdevKeyboardEventSource.h"
#include "Platform/Linux/FallbackKeyEventPoster.h"
#include "Platform/Linux/GSettingsInputSourceProvider.h"
#include "Platform/Linux/GStreamerAudioRecorderBackend.h"
#include "Platform/Linux/GStreamerMicrophoneAuthorization.h"
#include "Platform/Linux/JsonFileKeyValueStore.h"
#include "Platform/Linux/KdeKeyboardLayoutInputSourceProvider.h"
#include "Platform/Linux/KdeWindowManagementWorkspace.h"
#include "Platform/Linux/KwinFakeInputKeyEventPoster.h"
#include "Platform/Linux/LibsecretSecretStore.h"
#include "Platform/Linux/MutterRemoteDesktopKeyEventPoster.h"
#include "Platform/Linux/MutterRemoteDesktopPasteboard.h"
#include "Platform/Linux/MutterRemoteDesktopSession.h"
#include "Platform/Linux/PosixPrivateFiles.h"
#include "Platform/Linux/QtApplicationShell.h"
#include "Platform/Linux/QtClipboardPasteboard.h"
#include "Platform/Linux/SwayInputSourceProvider.h"
#include "Platform/Linux/SwayWorkspace.h"
#include "Platform/Linux/UinputKeyEventPoster.h"
#include "Platform/Linux/UnavailableInputSourceProvider.h"
#include "Platform/Linux/UnavailablePasteboard.h"
#include "Platform/Linux/UnavailableWorkspace.h"
#include "Platform/Linux/VirtualKeyboardKeyEventPoster.h"
#include "Platform/Linux/WaylandConnection.h"
#include "Platform/Linux/X11Workspace.h"
#include "Platform/Linux/XTestKeyEventPoster.h"
#include "Platform/Linux/XkbInputSourceProvider.h"
#include "Services/AppUpdateClient.h"
#include "Services/AppUpdater.h"
#include "Services/AudioRecorder.h"
#include "Services/GlobalPushToTalkMonitor.h"
#include "Services/InputSourceLanguageDetector.h"
#include "Services/KeychainStore.h"
#include "Services/OpenAIClient.h"
#include "Services/TextInsertionService.h"
#include "Stores/AppModel.h"
#include "Support/SystemClock.h"
#include "Views/MenuBarExtra.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <csignal>

namespace {

// The permission help page installed with the application.
QUrl privacyHelpPage()
{
    // Installed next to bin/, or copied into the build tree beside the executable.
    const QDir applicationDir(QCoreApplication::applicationDirPath());
    for (const QString &relative :
         {QStringLiteral("../share/zorvan/privacy-help.html"), QStringLiteral("share/zorvan/privacy-help.html")}) {
        const QString candidate = applicationDir.absoluteFilePath(relative);
        if (QFileInfo::exists(candidate))
            return QUrl::fromLocalFile(QFileInfo(candidate).canonicalFilePath());
    }
    const QString located =
        QStandardPaths::locate(QStandardPaths::GenericDataLocation, QStringLiteral("zorvan/privacy-help.html"));
    if (!located.isEmpty())
        return QUrl::fromLocalFile(located);
    return QUrl::fromLocalFile(QStringLiteral("/usr/share/zorvan/privacy-help.html"));
}

// The session's own facilities: who is in front, the keyboard layout, the
// clipboard and synthesized keys. Each desktop family has its function.

// Keys on Wayland: the trigger's own uinput device first (key codes below the
// compositor, so every compositor and layout takes them), then the desktop's
// fallback where that device does not exist.
std::shared_ptr<KeyEventPoster> waylandKeyEventPoster(const std::shared_ptr<EvdevKeyboardEventSource> &keyboard,
                                                      std::shared_ptr<KeyEventPoster> fallback)
{
    return std::make_shared<FallbackKeyEventPoster>(std::make_shared<UinputKeyEventPoster>(keyboard),
                                                    std::move(fallback));
}

// What works on every Wayland compositor: insertion through AT-SPI (shared by all
// families) and uinput keys. The rest reports itself unavailable.
void addGenericWaylandAdapters(ZorvanApp::Platform &platform, const std::shared_ptr<EvdevKeyboardEventSource> &keyboard)
{
    platform.workspace = std::make_shared<UnavailableWorkspace>();
    platform.inputSourceProvider = std::make_shared<UnavailableInputSourceProvider>();
    platform.keyEventPoster = waylandKeyEventPoster(keyboard, nullptr);
    platform.pasteboard = std::make_shared<UnavailablePasteboard>();
}

void addSwayAdapters(ZorvanApp::Platform &platform, const std::shared_ptr<EvdevKeyboardEventSource> &keyboard)
{
    platform.workspace = std::make_shared<SwayWorkspace>();
    auto inputSources = std::make_shared<SwayInputSourceProvider>();
    platform.inputSourceProvider = inputSources;
    // One connection of our own serves the clipboard and the virtual keyboard.
    const auto connection = WaylandConnection::open();
    platform.pasteboard = std::make_shared<DataControlPasteboard>(connection);
    std::weak_ptr<SwayInputSourceProvider> layouts = inputSources;
    platform.keyEventPoster = waylandKeyEventPoster(
        keyboard, std::make_shared<VirtualKeyboardKeyEventPoster>(connection, [layouts]() -> std::optional<QString> {
            const auto provider = layouts.lock();
            const auto source = provider ? provider->currentInputSource() : std::nullopt;
            return source ? source->sourceID : std::nullopt;
        }));
}

// KWin's window list and fake input (granted through the installed .desktop
// entry), wlroots' data-control clipboard, and KWin's own layout interface.
void addKdeAdapters(ZorvanApp::Platform &platform, const std::shared_ptr<EvdevKeyboardEventSource> &keyboard)
{
    const auto connection = WaylandConnection::open();
    platform.workspace = std::make_shared<KdeWindowManagementWorkspace>(connection);
    platform.inputSourceProvider = std::make_shared<KdeKeyboardLayoutInputSourceProvider>();
    platform.pasteboard = std::make_shared<DataControlPasteboard>(connection);
    platform.keyEventPoster =
        waylandKeyEventPoster(keyboard, std::make_shared<KwinFakeInputKeyEventPoster>(connection));
}

// GNOME tells only accessibility who is in front; the clipboard and the fallback
// keys go through one mutter remote desktop session, opened for each insertion.
void addGnomeAdapters(ZorvanApp::Platform &platform, const std::shared_ptr<EvdevKeyboardEventSource> &keyboard)
{
    std::weak_ptr<Accessibility> accessibility = platform.accessibility;
    platform.workspace = std::make_shared<AtspiWorkspace>([accessibility] {
        const auto connected = accessibility.lock();
        return connected && connected->isProcessTrusted(false);
    });
    platform.inputSourceProvider = std::make_shared<GSettingsInputSourceProvider>();
    const auto session = std::make_shared<MutterRemoteDesktopSession>();
    platform.pasteboard = std::make_shared<MutterRemoteDesktopPasteboard>(session);
    platform.keyEventPoster =
        waylandKeyEventPoster(keyboard, std::make_shared<MutterRemoteDesktopKeyEventPoster>(session));
}

} // namespace

void ZorvanApp::addX11Adapters(Platform &platform)
{
    platform.workspace = std::make_shared<X11Workspace>();
    platform.inputSourceProvider = std::make_shared<XkbInputSourceProvider>();
    auto pasteboard = std::make_shared<QtClipboardPasteboard>();
    // The window pasted into is known only once the target is in front again.
    platform.keyEventPoster =
        std::make_shared<XTestKeyEventPoster>([pasteboard] { return pasteboard->copyClipboardTextToPrimary(); });
    platform.pasteboard = pasteboard;
}

ZorvanApp::Platform ZorvanApp::linuxPlatform()
{
    // Clipboard data goes to other applications through pipes; one that closes
    // its end early must not end this process.
    std::signal(SIGPIPE, SIG_IGN);
    Platform platform;
    auto keyboard = std::make_shared<EvdevKeyboardEventSource>();
    platform.shell = std::make_shared<QtApplicationShell>();
    platform.keyValueStore = std::make_shared<JsonFileKeyValueStore>();
    platform.keyboardEventSource = keyboard;
    platform.httpTransport = std::make_shared<CurlHttpTransport>();
    platform.audioRecorderBackend = std::make_shared<GStreamerAudioRecorderBackend>();
    platform.microphoneAuthorization = std::make_shared<GStreamerMicrophoneAuthorization>();
    platform.privateFiles = std::make_shared<PosixPrivateFiles>();
    platform.secretStore = std::make_shared<LibsecretSecretStore>();
    platform.accessibility = std::make_shared<AtspiAccessibility>();
    platform.clock = std::make_shared<SystemClock>();
    platform.privacySettingsURLPrefix = privacyHelpPage();

    switch (DesktopSession::current()) {
    case DesktopSession::Family::x11:
        addX11Adapters(platform);
        break;
    case DesktopSession::Family::wlroots:
        addSwayAdapters(platform, keyboard);
        break;
    case DesktopSession::Family::kde:
        addKdeAdapters(platform, keyboard);
        break;
    case DesktopSession::Family::gnome:
        addGnomeAdapters(platform, keyboard);
        break;
    case DesktopSession::Family::unknownWayland:
        addGenericWaylandAdapters(platform, keyboard);
        break;
    }
    return platform;
}

ZorvanApp::ZorvanApp(Platform platformFacilities, QObject *parent)
    : QObject(parent), platform(std::move(platformFacilities))
{
    // Help-page sections open as pages of their own; every other address as it is.
    platform.workspace = std::make_shared<HelpPageWorkspace>(platform.workspace);

    // In this order: the open-window action, the delegate, the services, the model, the updater.
    openWindow = [this] { openMainWindow(); };
    delegate = std::make_unique<AppDelegate>(*platform.shell);

    auto audioRecorder = std::make_shared<AudioRecorder>(platform.audioRecorderBackend,
                                                         platform.microphoneAuthorization, platform.privateFiles);
    auto openAIClient = std::make_shared<OpenAIClient>(QString::fromLatin1(polishModel),
                                                       QString::fromLatin1(translationModel), platform.httpTransport);
    auto keychainStore = std::make_shared<KeychainStore>(platform.secretStore, KeychainStore::defaultService,
                                                         KeychainStore::defaultAPIKeyAccount);
    auto monitor = std::make_shared<GlobalPushToTalkMonitor>(GlobalPushToTalkMonitor::Shortcut::holdFn,
                                                             *platform.keyboardEventSource, *platform.workspace);
    auto appUpdateClient = std::make_shared<AppUpdateClient>(
        AppUpdateClient::defaultLatestReleaseURL(*platform.keyValueStore), platform.httpTransport);

    AppModel::Environment environment{platform.keyValueStore, platform.workspace,
                                      platform.accessibility, platform.microphoneAuthorization,
                                      platform.pasteboard,    platform.inputSourceProvider,
                                      platform.clock,         platform.privacySettingsURLPrefix};
    appModel = std::make_unique<AppModel>(
        audioRecorder, openAIClient, keychainStore, monitor,
        std::make_shared<TextInsertionService>(platform.accessibility, platform.pasteboard, platform.keyEventPoster),
        std::make_shared<InputSourceLanguageDetector>(platform.inputSourceProvider.get()), appUpdateClient,
        environment);

    updater = std::make_unique<AppUpdater>(*appUpdateClient, platform.workspace, true);

    connect(appModel.get(), &AppModel::isRecordingChanged, this, &ZorvanApp::evaluateScenes);
    connect(appModel.get(), &AppModel::showMenuBarIconChanged, this, &ZorvanApp::evaluateScenes);
}

ZorvanApp::~ZorvanApp()
{
    if (window)
        delete window.data();
}

void ZorvanApp::evaluateScenes()
{
    delegate->openMainWindow = [this] { openWindow(); };
}

void ZorvanApp::launch()
{
    evaluateScenes();
    // The main window is the first scene and opens at launch; then the tray icon.
    openMainWindow();
    extra = std::make_unique<MenuBarExtra>(*appModel, *platform.shell, [this] { openWindow(); });
    delegate->applicationDidFinishLaunching();
}

void ZorvanApp::reopen()
{
    // A minimised window is not a visible one: reopening brings it back.
    bool hasVisibleWindows = false;
    for (const auto &candidate : platform.shell->windows())
        hasVisibleWindows = hasVisibleWindows || (candidate->isVisible() && !candidate->isMiniaturized());
    delegate->applicationShouldHandleReopen(hasVisibleWindows);
}

void ZorvanApp::openMainWindow()
{
    if (window) {
        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
        QtApplicationShell::bringForward(window);
        return;
    }
    window = new MainWindow(*appModel, *updater, *platform.keyValueStore, [this] { platform.shell->terminate(); });
    connect(window.data(), &MainWindow::closed, this,
            [this] { delegate->applicationShouldTerminateAfterLastWindowClosed(); });
    window->show();
}
