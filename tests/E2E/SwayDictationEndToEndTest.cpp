#include "App/ZorvanApp.h"
#include "E2E/EndToEndSupport.h"
#include "Integration/WaylandStack.h"
#include "Platform/Linux/AtspiAccessibility.h"
#include "Platform/Linux/CurlHttpTransport.h"
#include "Platform/Linux/DataControlPasteboard.h"
#include "Platform/Linux/GStreamerAudioRecorderBackend.h"
#include "Platform/Linux/GStreamerMicrophoneAuthorization.h"
#include "Platform/Linux/JsonFileKeyValueStore.h"
#include "Platform/Linux/LibsecretSecretStore.h"
#include "Platform/Linux/SwayWorkspace.h"
#include "Services/AppUpdateClient.h"
#include "Services/AudioRecorder.h"
#include "Services/GlobalPushToTalkMonitor.h"
#include "Services/InputSourceLanguageDetector.h"
#include "Services/KeychainStore.h"
#include "Services/OpenAIClient.h"
#include "Services/TextInsertionService.h"
#include "Stores/AppModel.h"
#include "Support/FakeKeyboardEventSource.h"
#include "Support/SystemClock.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <gtest/gtest.h>
#include <memory>

namespace {

const QString apiKey = QStringLiteral("sk-e2e-test-key");
const QString transcript = QStringLiteral("Hello from the dictation test.");
const QString speechDevice = QStringLiteral("vsink.monitor");

nlohmann::json transcriptionReply()
{
    return nlohmann::json::array(
        {{{"status", 200}, {"body", nlohmann::json{{"text", transcript.toStdString()}}.dump()}}});
}

QByteArray wlPaste()
{
    return runTool(QStringLiteral("wl-paste"), {QStringLiteral("--no-newline")}).output;
}

// A native Wayland GTK window with one entry (dictation_target_window.py); with
// accessible false it hides from AT-SPI, like a client without editable text.
class WaylandTargetWindow {
public:
    WaylandTargetWindow(const QString &title, bool accessible)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("GDK_BACKEND"), QStringLiteral("wayland"));
        if (accessible)
            environment.remove(QStringLiteral("NO_AT_BRIDGE"));
        else
            environment.insert(QStringLiteral("NO_AT_BRIDGE"), QStringLiteral("1"));
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QStringLiteral("/usr/bin/python3"),
                      {QStringLiteral(ZORVAN_TEST_DATA_DIR "/E2E/dictation_target_window.py"), title});
    }
    ~WaylandTargetWindow()
    {
        process.kill();
        process.waitForFinished(3000);
    }

    // Shown, with its entry focused, and sway's focused window.
    bool waitUntilInFront(Workspace &workspace)
    {
        return waitForLine(QStringLiteral("ready")) && waitUntil([&] {
                   const auto front = workspace.frontmostApplication();
                   return front && front->processIdentifier() == process.processId();
               });
    }
    bool waitForLine(const QString &line)
    {
        return waitUntil([&] {
            output += QString::fromUtf8(process.readAllStandardOutput());
            return output.split(QLatin1Char('\n')).contains(line);
        });
    }
    std::string outputSoFar() const { return output.toStdString(); }

private:
    QProcess process;
    QString output;
};

// The dictation pipeline on the adapters the composition root picks for this
// session, with a scripted Fn key, the speech sink as microphone and the web API
// on 127.0.0.1.
class SwayDictationEndToEndTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        speechDirectory = new QTemporaryDir;
        if (hasTools({"espeak-ng", "sox", "paplay", "wl-copy", "wl-paste"}))
            speechFile = makeSpeechFile(*speechDirectory, transcript);
    }
    static void TearDownTestSuite()
    {
        delete speechDirectory;
        speechDirectory = nullptr;
    }

    void SetUp() override
    {
        ZORVAN_REQUIRE_COMPOSITOR("sway");
        ASSERT_FALSE(speechFile.isEmpty()) << "espeak-ng, sox, paplay and wl-clipboard are needed";
        platform = ZorvanApp::linuxPlatform();
        ASSERT_TRUE(std::dynamic_pointer_cast<SwayWorkspace>(platform.workspace));
        ASSERT_TRUE(std::dynamic_pointer_cast<DataControlPasteboard>(platform.pasteboard));
        ASSERT_TRUE(platform.accessibility->isProcessTrusted(true));
        ASSERT_TRUE(home.isValid());
    }

    void TearDown() override
    {
        if (model) {
            model->clearAPIKey();
            model.reset();
        }
    }

    void buildModel(const QUrl &server)
    {
        auto keyValueStore =
            std::make_shared<JsonFileKeyValueStore>(home.filePath(QStringLiteral("config/zorvan/defaults.json")));
        auto transport = std::make_shared<CurlHttpTransport>();
        auto microphoneAuthorization = std::make_shared<GStreamerMicrophoneAuthorization>(speechDevice);
        auto audioRecorder = std::make_shared<AudioRecorder>(
            std::make_shared<GStreamerAudioRecorderBackend>(speechDevice), microphoneAuthorization, home.path());
        auto openAIClient =
            std::make_shared<OpenAIClient>(QString::fromLatin1(ZorvanApp::polishModel),
                                           QString::fromLatin1(ZorvanApp::translationModel), transport, server);
        auto keychainStore = std::make_shared<KeychainStore>(platform.secretStore, KeychainStore::defaultService,
                                                             KeychainStore::defaultAPIKeyAccount);
        auto monitor = std::make_shared<GlobalPushToTalkMonitor>(GlobalPushToTalkMonitor::Shortcut::holdFn, keyboard,
                                                                 *platform.workspace);
        auto appUpdateClient =
            std::make_shared<AppUpdateClient>(AppUpdateClient::defaultLatestReleaseURL(*keyValueStore), transport);
        AppModel::Environment environment{keyValueStore,
                                          platform.workspace,
                                          platform.accessibility,
                                          microphoneAuthorization,
                                          platform.pasteboard,
                                          platform.inputSourceProvider,
                                          std::make_shared<SystemClock>(),
                                          QUrl::fromLocalFile(home.filePath(QStringLiteral("privacy-help.html")))};
        model = std::make_unique<AppModel>(
            audioRecorder, openAIClient, keychainStore, monitor,
            std::make_shared<TextInsertionService>(platform.accessibility, platform.pasteboard,
                                                   platform.keyEventPoster),
            std::make_shared<InputSourceLanguageDetector>(platform.inputSourceProvider.get()), appUpdateClient,
            environment);
        model->startAppServices();
        model->setApiKeyDraft(apiKey);
        model->saveAPIKey();
        QObject::connect(model.get(), &AppModel::isBusyChanged, [this] {
            if (model->isBusy())
                sawBusy = true;
            else if (sawBusy)
                pipelineEnded = true;
        });
    }

    // Holds Fn, speaks, releases Fn and waits until the pipeline has ended.
    ::testing::AssertionResult dictate()
    {
        keyboard.sendGlobalFn(true);
        if (!waitUntil([&] { return model->isRecording(); }, 5000))
            return ::testing::AssertionFailure() << "no recording: " << model->statusMessage().toStdString() << " / "
                                                 << model->errorMessage().value_or(QString()).toStdString();
        const ToolRun play =
            runTool(QStringLiteral("paplay"), {QStringLiteral("-d"), QStringLiteral("vsink"), speechFile});
        if (!play.finished || play.exitCode != 0)
            return ::testing::AssertionFailure() << "paplay: " << play.errors.toStdString();
        QTest::qWait(150);
        keyboard.sendGlobalFn(false);
        if (!waitUntil([&] { return pipelineEnded; }, 20000))
            return ::testing::AssertionFailure() << "still busy: " << model->statusMessage().toStdString();
        return ::testing::AssertionSuccess();
    }

    static inline QTemporaryDir *speechDirectory = nullptr;
    static inline QString speechFile;

    QTemporaryDir home;
    FakeKeyboardEventSource keyboard;
    ZorvanApp::Platform platform;
    std::unique_ptr<AppModel> model;
    bool sawBusy = false;
    bool pipelineEnded = false;
};

TEST_F(SwayDictationEndToEndTest, HeldFnTypesIntoANativeWaylandEntryThroughAccessibility)
{
    FakeOpenAIServer server(transcriptionReply());
    ASSERT_NE(server.port, 0);
    buildModel(server.address());
    WaylandTargetWindow target(QStringLiteral("Zorvan sway accessible target"), true);
    ASSERT_TRUE(target.waitUntilInFront(*platform.workspace)) << target.outputSoFar();

    ASSERT_TRUE(dictate());

    EXPECT_EQ(model->errorMessage(), std::nullopt);
    EXPECT_EQ(model->statusMessage(), QStringLiteral("Transcript inserted into dictation_target_window.py and copied "
                                                     "to the clipboard."));
    EXPECT_TRUE(target.waitForLine(QStringLiteral("text:") + transcript)) << target.outputSoFar();
    // Auto-copy put the transcript on the Wayland clipboard.
    EXPECT_EQ(wlPaste(), transcript.toUtf8());
    EXPECT_EQ(server.requestCount(), 1);
}

TEST_F(SwayDictationEndToEndTest, AClientWithoutAccessibleTextGetsAPasteAndTheClipboardComesBack)
{
    FakeOpenAIServer server(transcriptionReply());
    ASSERT_NE(server.port, 0);
    buildModel(server.address());
    model->setAutoCopyTranscript(false);
    // The user's clipboard, owned by another program.
    ASSERT_EQ(runTool(QStringLiteral("wl-copy"), {QStringLiteral("what the user copied")}).exitCode, 0);
    ASSERT_TRUE(waitUntil([] { return wlPaste() == "what the user copied"; }));
    WaylandTargetWindow target(QStringLiteral("Zorvan sway paste target"), false);
    ASSERT_TRUE(target.waitUntilInFront(*platform.workspace)) << target.outputSoFar();

    ASSERT_TRUE(dictate());

    EXPECT_EQ(model->errorMessage(), std::nullopt);
    EXPECT_EQ(model->statusMessage(), QStringLiteral("Transcript inserted into dictation_target_window.py."));
    EXPECT_TRUE(target.waitForLine(QStringLiteral("text:") + transcript)) << target.outputSoFar();
    EXPECT_TRUE(waitUntil([] { return wlPaste() == "what the user copied"; }, 3000)) << wlPaste().toStdString();
}

// The application binary on sway: a native Wayland main window, and (with the
// setting on) its tray item registered with swaybar's watcher.
TEST(SwayZorvanProcessTest, StartsWithItsWindowAndTrayItem)
{
    ZORVAN_REQUIRE_COMPOSITOR("sway");
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    for (const char *name : {"home", "config/zorvan", "run"})
        ASSERT_TRUE(QDir(root.path()).mkpath(QString::fromLatin1(name)));
    QFile settings(root.filePath(QStringLiteral("config/zorvan/defaults.json")));
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
    settings.write(R"({"showMenuBarIcon": true})");
    settings.close();
    QFile::setPermissions(root.filePath(QStringLiteral("run")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), root.filePath(QStringLiteral("home")));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), root.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), root.filePath(QStringLiteral("run")));
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    QProcess app;
    app.setProcessEnvironment(environment);
    app.setProcessChannelMode(QProcess::ForwardedChannels);
    app.start(QStringLiteral(ZORVAN_APP_PATH), QStringList());
    ASSERT_TRUE(app.waitForStarted(5000));

    SwayWorkspace workspace;
    EXPECT_TRUE(waitUntil([&] {
        const auto front = workspace.frontmostApplication();
        return front && front->processIdentifier() == app.processId();
    })) << "the main window never took focus";

    QDBusInterface watcher(QStringLiteral("org.kde.StatusNotifierWatcher"), QStringLiteral("/StatusNotifierWatcher"),
                           QStringLiteral("org.kde.StatusNotifierWatcher"), QDBusConnection::sessionBus());
    // Items are named "<bus name>/<path>"; the bus name must be the application's.
    const auto registeredByApp = [&] {
        for (const QString &item : watcher.property("RegisteredStatusNotifierItems").toStringList()) {
            const QString service = item.section(QLatin1Char('/'), 0, 0);
            if (QDBusConnection::sessionBus().interface()->servicePid(service).value() == app.processId())
                return true;
        }
        return false;
    };
    EXPECT_TRUE(waitUntil(registeredByApp))
        << watcher.property("RegisteredStatusNotifierItems").toStringList().join(QLatin1Char(' ')).toStdString();

    app.terminate();
    if (!app.waitForFinished(5000)) {
        app.kill();
        app.waitForFinished(3000);
    }
}

} // namespace
