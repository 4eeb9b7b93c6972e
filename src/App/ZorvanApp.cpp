#include "App/ZorvanApp.h"

#include "App/HelpPageWorkspace.h"
#include "App/MainWindow.h"
#include "Platform/ApplicationShell.h"
#include "Platform/KeyValueStore.h"
#include "Platform/Linux/AtspiAccessibility.h"
#include "Platform/Linux/CurlHttpTransport.h"
#include "Platform/Linux/EvdevKeyboardEventSource.h"
#include "Platform/Linux/GStreamerAudioRecorderBackend.h"
#include "Platform/Linux/GStreamerMicrophoneAuthorization.h"
#include "Platform/Linux/JsonFileKeyValueStore.h"
#include "Platform/Linux/LibsecretSecretStore.h"
#include "Platform/Linux/QtApplicationShell.h"
#include "Platform/Linux/QtClipboardPasteboard.h"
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

} // namespace

ZorvanApp::Platform ZorvanApp::linuxPlatform()
{
    Platform platform;
    platform.shell = std::make_shared<QtApplicationShell>();
    platform.keyValueStore = std::make_shared<JsonFileKeyValueStore>();
    platform.workspace = std::make_shared<X11Workspace>();
    platform.keyboardEventSource = std::make_shared<EvdevKeyboardEventSource>();
    platform.inputSourceProvider = std::make_shared<XkbInputSourceProvider>();
    platform.keyEventPoster = std::make_shared<XTestKeyEventPoster>();
    platform.httpTransport = std::make_shared<CurlHttpTransport>();
    platform.audioRecorderBackend = std::make_shared<GStreamerAudioRecorderBackend>();
    platform.microphoneAuthorization = std::make_shared<GStreamerMicrophoneAuthorization>();
    platform.secretStore = std::make_shared<LibsecretSecretStore>();
    platform.accessibility = std::make_shared<AtspiAccessibility>();
    platform.pasteboard = std::make_shared<QtClipboardPasteboard>();
    platform.clock = std::make_shared<SystemClock>();
    platform.privacySettingsURLPrefix = privacyHelpPage();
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

    auto audioRecorder =
        std::make_shared<AudioRecorder>(platform.audioRecorderBackend, platform.microphoneAuthorization);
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
