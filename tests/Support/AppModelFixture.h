#pragma once

#include "Services/AppUpdateClient.h"
#include "Services/AudioRecorder.h"
#include "Services/GlobalPushToTalkMonitor.h"
#include "Services/InputSourceLanguageDetector.h"
#include "Services/KeychainStore.h"
#include "Services/OpenAIClient.h"
#include "Services/TextInsertionService.h"
#include "Stores/AppModel.h"
#include "Support/FakeAccessibility.h"
#include "Support/FakeAudioRecorderBackend.h"
#include "Support/FakeClock.h"
#include "Support/FakeInputSourceProvider.h"
#include "Support/FakeKeyEventPoster.h"
#include "Support/FakeKeyboardEventSource.h"
#include "Support/FakeMicrophoneAuthorization.h"
#include "Support/FakePasteboard.h"
#include "Support/FakeSecretStore.h"
#include "Support/FakeWorkspace.h"
#include "Support/InMemoryKeyValueStore.h"
#include "Support/ScriptedHttpTransport.h"

#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <ostream>

// Readable failure messages for Qt texts.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QStringList &texts, std::ostream *out)
{
    *out << '[';
    for (const QString &text : texts) {
        PrintTo(text, out);
        *out << ' ';
    }
    *out << ']';
}

// The model over in-memory doubles of every platform facility, with the real
// services in between. By default: a saved API key, microphone and
// Accessibility granted, "Notes" in front with a focused text field, an
// English keyboard, and a 1.5 s recording that peaks at -10 dB.
class AppModelFixture {
public:
    static inline const QString savedKey = QStringLiteral("sk-saved-key");
    static constexpr qint64 notesProcess = 4242;

    AppModelFixture();
    ~AppModelFixture();

    // Builds the model (a second call builds a fresh one over the same doubles,
    // as a relaunch would).
    AppModel &makeModel();
    // makeModel() and startAppServices().
    AppModel &startedModel();
    AppModel &model() { return *m_model; }
    void destroyModel();

    // Keyboard gestures through the monitor. Each waits until the model has
    // handled what the gesture triggers.
    void holdFn();    // Fn down, and the hold delay runs out
    void releaseFn(); // Fn up
    void fnDown();
    void fnUp();
    void spaceDown(bool fnFlag);
    void spaceUp();
    // Fn + Space, with both keys released afterwards: a toggle start.
    void pressFnSpace();
    // Space alone: ends a toggle.
    void pressSpace();

    // Selects a keyboard with this language and lets the model see the change.
    void selectKeyboard(const QString &language);

    void scriptTranscription(const QString &text);
    void scriptChatReply(const QString &text);

    bool waitUntil(const std::function<bool()> &condition, int timeoutMilliseconds = 3000);
    // Waits until no dictation runs or finishes.
    bool waitUntilIdle(int timeoutMilliseconds = 3000);
    // Lets queued calls run.
    void settle();

    // The multipart field of a transcription request, or none.
    static std::optional<QString> formField(const HttpTransport::Request &request, const QString &name);
    QString recordingsDirectory() const;
    QStringList recordingFiles() const;

    QTemporaryDir temporaryDirectory;
    std::shared_ptr<InMemoryKeyValueStore> defaults = std::make_shared<InMemoryKeyValueStore>();
    std::shared_ptr<FakeWorkspace> workspace = std::make_shared<FakeWorkspace>();
    std::shared_ptr<FakeRunningApplication> notes =
        std::make_shared<FakeRunningApplication>(notesProcess, QStringLiteral("Notes"));
    std::shared_ptr<FakeAccessibilityElement> textField;
    std::shared_ptr<FakeAccessibility> accessibility = std::make_shared<FakeAccessibility>();
    std::shared_ptr<FakeMicrophoneAuthorization> microphone = std::make_shared<FakeMicrophoneAuthorization>();
    std::shared_ptr<FakePasteboard> pasteboard = std::make_shared<FakePasteboard>();
    std::shared_ptr<FakeInputSourceProvider> inputSources = std::make_shared<FakeInputSourceProvider>();
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::shared_ptr<FakeKeyEventPoster> keyPoster = std::make_shared<FakeKeyEventPoster>();
    std::shared_ptr<FakeAudioRecorderBackend> recorderBackend = std::make_shared<FakeAudioRecorderBackend>();
    std::shared_ptr<FakeSecretStore> secrets = std::make_shared<FakeSecretStore>();
    std::shared_ptr<ScriptedHttpTransport> transport = std::make_shared<ScriptedHttpTransport>();
    FakeKeyboardEventSource keyboard;
    QUrl privacyHelpPage = QUrl(QStringLiteral("file:///usr/share/zorvan/privacy-help.html"));

    std::shared_ptr<AudioRecorder> audioRecorder;
    std::shared_ptr<OpenAIClient> openAIClient;
    std::shared_ptr<KeychainStore> keychainStore;
    std::shared_ptr<GlobalPushToTalkMonitor> monitor;
    std::shared_ptr<TextInsertionService> textInsertionService;
    std::shared_ptr<InputSourceLanguageDetector> languageDetector;
    std::shared_ptr<AppUpdateClient> appUpdateClient;

private:
    void waitForHandlers();

    std::unique_ptr<AppModel> m_model;
};
