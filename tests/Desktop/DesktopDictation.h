#pragma once

#include "App/ZorvanApp.h"
#include "Desktop/DesktopStack.h"
#include "E2E/EndToEndSupport.h"
#include "Platform/Linux/CurlHttpTransport.h"
#include "Platform/Linux/GStreamerAudioRecorderBackend.h"
#include "Platform/Linux/GStreamerMicrophoneAuthorization.h"
#include "Platform/Linux/JsonFileKeyValueStore.h"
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

#include <functional>
#include <gtest/gtest.h>
#include <memory>

// Whole dictations on the adapters the composition root picks for the desktop
// the stack runs, with a scripted Fn key, the speech sink as microphone and the
// web API on 127.0.0.1.
class DesktopDictationTest : public ::testing::Test {
protected:
    static inline const QString transcript = QStringLiteral("Hello from the dictation test.");

    static void SetUpTestSuite()
    {
        speechDirectory = new QTemporaryDir;
        if (hasTools({"espeak-ng", "sox", "paplay"}))
            speechFile = makeSpeechFile(*speechDirectory, transcript);
    }
    static void TearDownTestSuite()
    {
        delete speechDirectory;
        speechDirectory = nullptr;
    }

    // Picks the platform; call after the compositor check.
    void setUpPlatform()
    {
        ASSERT_FALSE(speechFile.isEmpty()) << "espeak-ng, sox and paplay are needed";
        ASSERT_TRUE(home.isValid());
        platform = ZorvanApp::linuxPlatform();
        ASSERT_TRUE(platform.accessibility->isProcessTrusted(true));
        server = std::make_unique<FakeOpenAIServer>(nlohmann::json::array(
            {{{"status", 200}, {"body", nlohmann::json{{"text", transcript.toStdString()}}.dump()}}}));
        ASSERT_NE(server->port, 0);
        buildModel(server->address());
    }

    void TearDown() override
    {
        if (model) {
            model->clearAPIKey();
            model.reset();
        }
    }

    void buildModel(const QUrl &address)
    {
        const QString speechDevice = QStringLiteral("vsink.monitor");
        auto keyValueStore =
            std::make_shared<JsonFileKeyValueStore>(home.filePath(QStringLiteral("config/zorvan/defaults.json")));
        auto transport = std::make_shared<CurlHttpTransport>();
        auto microphoneAuthorization = std::make_shared<GStreamerMicrophoneAuthorization>(speechDevice);
        auto audioRecorder = std::make_shared<AudioRecorder>(
            std::make_shared<GStreamerAudioRecorderBackend>(speechDevice), microphoneAuthorization, home.path());
        auto openAIClient =
            std::make_shared<OpenAIClient>(QString::fromLatin1(ZorvanApp::polishModel),
                                           QString::fromLatin1(ZorvanApp::translationModel), transport, address);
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
        model->setApiKeyDraft(QStringLiteral("sk-e2e-test-key"));
        model->saveAPIKey();
        QObject::connect(model.get(), &AppModel::isBusyChanged, [this] {
            if (model->isBusy())
                sawBusy = true;
            else if (sawBusy)
                pipelineEnded = true;
        });
    }

    // The window is shown, focused and the workspace's application in front; its name there.
    ::testing::AssertionResult inFront(WaylandWindow &window, QString &name)
    {
        if (!window.waitUntilActive())
            return ::testing::AssertionFailure() << "never active: " << window.lines().join(' ').toStdString();
        std::shared_ptr<RunningApplication> front;
        if (!waitUntil([&] {
                front = platform.workspace->frontmostApplication();
                return front && front->processIdentifier() == window.pid();
            }))
            return ::testing::AssertionFailure() << "not the application in front";
        name = front->localizedName().value_or(QStringLiteral("the target app"));
        return ::testing::AssertionSuccess();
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
        if (model->errorMessage())
            return ::testing::AssertionFailure() << "error: " << model->errorMessage()->toStdString();
        return ::testing::AssertionSuccess();
    }

    // A dictation into a native GTK entry, typed through accessibility and
    // auto-copied: clipboardText reads the clipboard as another client does.
    void dictateIntoAnAccessibleEntry(const std::function<QByteArray()> &clipboardText)
    {
        WaylandWindow target(QStringLiteral("entry"), QStringLiteral("Zorvan accessible target"));
        QString name;
        ASSERT_TRUE(inFront(target, name));

        ASSERT_TRUE(dictate());

        EXPECT_EQ(model->statusMessage(),
                  QStringLiteral("Transcript inserted into ") + name + QStringLiteral(" and copied to the clipboard."));
        EXPECT_TRUE(target.waitForLine(QStringLiteral("text:") + transcript))
            << target.lines().join('\n').toStdString();
        EXPECT_EQ(clipboardText(), transcript.toUtf8());
        EXPECT_EQ(server->requestCount(), 1);
    }

    static inline QTemporaryDir *speechDirectory = nullptr;
    static inline QString speechFile;

    QTemporaryDir home;
    FakeKeyboardEventSource keyboard;
    ZorvanApp::Platform platform;
    std::unique_ptr<FakeOpenAIServer> server;
    std::unique_ptr<AppModel> model;
    bool sawBusy = false;
    bool pipelineEnded = false;
};
