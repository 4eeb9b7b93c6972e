/*
 * Drives one application model per test through a spoken dictation. The suite synthesises the
 * speech once. `platform` has to be filled before buildModel, and buildModel has to run before
 * dictate, which presses the scripted key, plays the speech into the sink, releases the key and
 * waits. The end of the pipeline is read from two flags that a handler on the model's busy signal
 * sets.
 */
#pragma once

#include "E2E/DictationModel.h"
#include "E2E/EndToEndSupport.h"
#include "Platform/Linux/CurlHttpTransport.h"
#include "Platform/Linux/JsonFileKeyValueStore.h"
#include "Support/FakeKeyboardEventSource.h"

#include <gtest/gtest.h>
#include <memory>

// Whole dictations: the object graph of the composition root on the desktop
// adapters in `platform`, with a scripted Fn key, the speech sink as microphone
// and the web API on 127.0.0.1.
class DictationFixture : public ::testing::Test {
protected:
    static inline const QString apiKey = QStringLiteral("sk-e2e-test-key");
    static inline const QString transcript = QStringLiteral("Hello from the dictation test.");

    static void SetUpTestSuite()
    {
        speechDirectory = new QTemporaryDir;
        // Without the tools, or when synthesis yields no usable file, speechFile stays an empty
        // string.
        if (hasTools({"espeak-ng", "sox", "paplay"}))
            speechFile = makeSpeechFile(*speechDirectory, transcript);
    }
    static void TearDownTestSuite()
    {
        delete speechDirectory;
        speechDirectory = nullptr;
    }

    void TearDown() override
    {
        // A test that stopped before buildModel has no model. The stored key is removed through
        // the model, so this has to come before the reset.
        if (model) {
            model->clearAPIKey();
            model.reset();
        }
    }

    static nlohmann::json transcriptionReply()
    {
        // The body is JSON text inside JSON: the inner object is dumped to a string first, giving
        // [{"status":200,"body":"{\"text\":\"Hello ...\"}"}].
        return nlohmann::json::array(
            {{{"status", 200}, {"body", nlohmann::json{{"text", transcript.toStdString()}}.dump()}}});
    }

    QString settingsPath() const { return home.filePath(QStringLiteral("config/zorvan/defaults.json")); }

    // The model on `platform`, with the web API at `server`, its key stored.
    void buildModel(const QUrl &server) { buildModel(server, keyboard); }
    void buildModel(const QUrl &server, KeyboardEventSource &keyboardSource)
    {
        auto keyValueStore = std::make_shared<JsonFileKeyValueStore>(settingsPath());
        model = makeDictationModel(platform, keyboardSource, keyValueStore, std::make_shared<CurlHttpTransport>(),
                                   server, AppUpdateClient::defaultLatestReleaseURL(*keyValueStore), home.path());
        model->startAppServices();
        model->setApiKeyDraft(apiKey);
        model->saveAPIKey();
        // An idle signal before any work is ignored because sawBusy is still false; busy followed
        // by idle marks the end. Neither flag is reset here, so they tell of the first run.
        QObject::connect(model.get(), &AppModel::isBusyChanged, [this] {
            if (model->isBusy())
                sawBusy = true;
            else if (sawBusy)
                pipelineEnded = true;
        });
    }

    // Speaks into the microphone while a recording runs.
    ::testing::AssertionResult speakWhileRecording()
    {
        // Speech played before the recorder runs would be missing from the recording.
        if (!waitUntil([&] { return model->isRecording(); }, 5000))
            return ::testing::AssertionFailure() << "no recording: " << model->statusMessage().toStdString() << " / "
                                                 << model->errorMessage().value_or(QString()).toStdString();
        const ToolRun play =
            runTool(QStringLiteral("paplay"), {QStringLiteral("-d"), QStringLiteral("vsink"), speechFile});
        // runTool returns once the player has exited, so dictate releases Fn after the whole file
        // has been played.
        if (!play.finished || play.exitCode != 0)
            return ::testing::AssertionFailure() << "paplay: " << play.errors.toStdString();
        // The recorder's meter reads the last of the speech.
        QTest::qWait(150);
        return ::testing::AssertionSuccess();
    }

    ::testing::AssertionResult waitForPipelineEnd()
    {
        if (waitUntil([&] { return pipelineEnded; }, 20000))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "still busy: " << model->statusMessage().toStdString();
    }

    // Holds Fn, speaks, releases Fn and waits until the pipeline has ended without an error.
    ::testing::AssertionResult dictate()
    {
        keyboard.sendGlobalFn(true);
        if (auto spoken = speakWhileRecording(); !spoken)
            return spoken;
        keyboard.sendGlobalFn(false);
        if (auto ended = waitForPipelineEnd(); !ended)
            return ended;
        // The model also stops being busy after a failure, so the end of the pipeline alone does
        // not prove success.
        if (model->errorMessage())
            return ::testing::AssertionFailure() << "error: " << model->errorMessage()->toStdString();
        return ::testing::AssertionSuccess();
    }

    static inline QTemporaryDir *speechDirectory = nullptr;
    static inline QString speechFile;

    QTemporaryDir home;
    FakeKeyboardEventSource keyboard;
    ZorvanApp::Platform platform;
    // Declared after `keyboard` and `platform`, so it is destroyed before the objects it works
    // with.
    std::unique_ptr<AppModel> model;
    bool sawBusy = false;
    bool pipelineEnded = false;
};
