/*
 * Runs whole dictations through AppModel with a fake keyboard, recorder, transport, clipboard and
 * target application, and checks what the user would see. A typical test adjusts the fixture,
 * starts the model, scripts the service's replies, sends key events and waits until the model is
 * idle. Then it compares the status and error texts, the text field, the clipboard, the
 * transcripts and the leftover recording files. Settings that the model meets at its start are
 * made before startedModel(), and replies are queued in the order in which the requests will use
 * them.
 */
#include "Support/AppModelFixture.h"

#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <algorithm>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

// The success text with auto-copy left as the fixture starts it; hence the mention of the
// clipboard.
const QString inserted = QStringLiteral("Transcript inserted into Notes and copied to the clipboard.");
const QString noSpeech = QStringLiteral("No speech detected. Try dictating again.");
const QString holdFinishFailure = QStringLiteral("Couldn't finish dictation from Fn.");

// Every status text the model shows, in order.
class StatusRecorder {
public:
    explicit StatusRecorder(AppModel &model) : m_model(model)
    {
        QObject::connect(&model, &AppModel::statusMessageChanged, &m_context,
                         [this] { texts.append(m_model.statusMessage()); });
    }
    QStringList texts;

private:
    AppModel &m_model;
    // Receiver of the connection. Declared last, it is destroyed first, which cuts the connection
    // before texts is gone.
    QObject m_context;
};

TEST(AppModelDictationTest, HoldTypesTheTranscriptIntoTheApplicationInFront)
{
    AppModelFixture f;
    AppModel &model = f.startedModel();
    f.scriptTranscription(QStringLiteral("Hello world"));

    f.holdFn();
    ASSERT_TRUE(model.isRecording());
    EXPECT_EQ(model.statusMessage(), QStringLiteral("Recording for Notes in English. Release Fn to transcribe."));
    // The recording exists as a file while it runs; by the end of the test it must have been
    // removed.
    ASSERT_EQ(f.recordingFiles().size(), 1);

    // Created after the recording began, so the list starts with the transcribing text.
    StatusRecorder statuses(model);
    f.releaseFn();
    ASSERT_TRUE(f.waitUntilIdle());

    EXPECT_EQ(statuses.texts, QStringList({QStringLiteral("Transcribing dictation in English..."),
                                           QStringLiteral("Typing into Notes..."), inserted}));
    // The field holds "Hi " beforehand, as the failure tests below show, and a hold keeps that
    // space.
    EXPECT_EQ(f.textField->text(), QStringLiteral("Hi Hello world"));
    EXPECT_EQ(f.pasteboard->string(), QStringLiteral("Hello world"));
    // "Hello world" has 11 characters and 2 words; the character count must also reach the stored
    // defaults.
    EXPECT_EQ(model.typingStatistics(), (AppModel::TypingStatistics{11, 2}));
    EXPECT_EQ(f.defaults->integerValue(QStringLiteral("typedCharacterCount")), 11);
    ASSERT_EQ(model.recentTranscripts().size(), 1);
    EXPECT_EQ(model.recentTranscripts().first().text, QStringLiteral("Hello world"));
    EXPECT_EQ(model.errorMessage(), std::nullopt);
    EXPECT_TRUE(f.recordingFiles().isEmpty());

    ASSERT_EQ(f.transport->requestCount(), 1);
    const HttpTransport::Request request = f.transport->lastRequest();
    EXPECT_EQ(request.url.path(), QStringLiteral("/v1/audio/transcriptions"));
    EXPECT_EQ(request.headerValue("Authorization"), QByteArray("Bearer ") + AppModelFixture::savedKey.toUtf8());
    EXPECT_EQ(AppModelFixture::formField(request, QStringLiteral("model")), QStringLiteral("gpt-4o-mini-transcribe"));
    EXPECT_EQ(AppModelFixture::formField(request, QStringLiteral("language")), QStringLiteral("en"));
    // No dictionary entries exist here, so the request carries no prompt field at all. The
    // dictionary test below covers the other case.
    EXPECT_EQ(AppModelFixture::formField(request, QStringLiteral("prompt")), std::nullopt);
}

TEST(AppModelDictationTest, ToggleRemovesTheTriggerSpaceBeforeInserting)
{
    AppModelFixture f;
    AppModel &model = f.startedModel();
    f.scriptTranscription(QStringLiteral("Hello"));

    f.pressFnSpace();
    ASSERT_TRUE(model.isRecording());
    EXPECT_EQ(model.statusMessage(),
              QStringLiteral("Recording for Notes in English. Press Space or Fn to transcribe."));

    f.pressSpace();
    ASSERT_TRUE(f.waitUntilIdle());
    // The space at the end of "Hi " is taken for the one typed by the trigger and removed: "Hi" +
    // "Hello". After a plain hold the same field would read "Hi Hello".
    EXPECT_EQ(f.textField->text(), QStringLiteral("HiHello"));
    EXPECT_EQ(model.statusMessage(), inserted);
}

TEST(AppModelDictationTest, SpaceDuringAHoldTurnsItIntoAToggle)
{
    AppModelFixture f;
    AppModel &model = f.startedModel();
    f.scriptTranscription(QStringLiteral("Hello"));

    f.holdFn();
    // Space goes down while Fn is still held, which promotes the running hold.
    f.spaceDown(true);
    f.spaceUp();
    EXPECT_EQ(model.statusMessage(),
              QStringLiteral("Recording for Notes in English. Press Space or Fn to transcribe."));
    f.releaseFn();
    EXPECT_TRUE(model.isRecording()) << "releasing Fn does not end a toggle";
    // The promotion carries on with the same recording and does not start another.
    EXPECT_EQ(f.recorderBackend->recorders.size(), 1);

    f.pressSpace();
    ASSERT_TRUE(f.waitUntilIdle());
    EXPECT_EQ(f.textField->text(), QStringLiteral("HiHello"));
}

TEST(AppModelDictationTest, SilenceGate)
{
    struct Case {
        double duration;
        float peak;
        bool transcribed;
    };
    // Short recordings need a loud enough peak: 0.22 s fails even at 0 dB, and at 0.5 s a peak of
    // -25 dB fails while -20 dB passes. 0.75 s is still subject to the level check, whereas 0.76 s
    // passes even at -60 dB. A change to either limit has to keep to these edges or move the cases
    // with it.
    const Case cases[] = {
        {0.22, 0.0f, false}, {0.5, -25.0f, false}, {0.5, -20.0f, true}, {0.75, -30.0f, false}, {0.76, -60.0f, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.duration << " s at " << c.peak << " dB");
        AppModelFixture f;
        // Set before the model starts, so the recorder reports this length and peak when the gate
        // asks.
        f.recorderBackend->currentTime = c.duration;
        f.recorderBackend->peakLevels = {c.peak};
        AppModel &model = f.startedModel();
        // Queued for the silent cases too, so a count of 0 shows that the gate held the request
        // back and not that a reply was missing.
        f.scriptTranscription(QStringLiteral("Hello"));

        f.holdFn();
        f.releaseFn();
        ASSERT_TRUE(f.waitUntilIdle());
        EXPECT_EQ(f.transport->requestCount(), c.transcribed ? 1 : 0);
        EXPECT_EQ(model.statusMessage(), c.transcribed ? inserted : noSpeech);
        EXPECT_EQ(model.recentTranscripts().size(), c.transcribed ? 1 : 0);
        // Silence is reported as a status and is not an error.
        EXPECT_EQ(model.errorMessage(), std::nullopt);
        EXPECT_TRUE(f.recordingFiles().isEmpty());
    }
}

TEST(AppModelDictationTest, FailuresAfterTheRecordingEndWithTheFinishFailureText)
{
    struct Case {
        const char *name;
        std::function<void(AppModelFixture &)> script;
        QString error;
    };
    // The second reply consists of nothing but a closing phrase of the kind a chat assistant adds.
    // Removing it leaves no text, which has to end like an empty transcription and not as an
    // insertion of nothing.
    const Case cases[] = {
        {"transcription fails",
         [](AppModelFixture &f) { f.transport->enqueueError(QStringLiteral("The network connection was lost.")); },
         QStringLiteral("The network connection was lost.")},
        {"nothing left after the closing removal",
         [](AppModelFixture &f) { f.scriptTranscription(QStringLiteral("Let me know if you'd like any changes.")); },
         QStringLiteral("OpenAI returned an empty transcription.")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AppModelFixture f;
        AppModel &model = f.startedModel();
        c.script(f);

        f.holdFn();
        f.releaseFn();
        ASSERT_TRUE(f.waitUntilIdle());
        EXPECT_EQ(model.errorMessage(), c.error);
        // The status names the step that failed, while the error text above carries the cause.
        EXPECT_EQ(model.statusMessage(), holdFinishFailure);
        EXPECT_TRUE(model.recentTranscripts().isEmpty());
        EXPECT_FALSE(model.isBusy());
        EXPECT_TRUE(f.recordingFiles().isEmpty());
        // Neither the field nor the clipboard may be touched when there is no transcript to
        // deliver.
        EXPECT_EQ(f.textField->text(), QStringLiteral("Hi "));
        EXPECT_EQ(f.pasteboard->string(), std::nullopt);
    }
}

TEST(AppModelDictationTest, ToggleFailureNamesTheToggle)
{
    AppModelFixture f;
    AppModel &model = f.startedModel();
    // The failure itself is like the one of a hold; what differs is the trigger named in the
    // status.
    f.transport->enqueueError(QStringLiteral("offline"));
    f.pressFnSpace();
    f.pressSpace();
    ASSERT_TRUE(f.waitUntilIdle());
    EXPECT_EQ(model.statusMessage(), QStringLiteral("Couldn't finish dictation from Fn + Space."));
}

TEST(AppModelDictationTest, InsertionFailureKeepsTheTranscript)
{
    struct Case {
        bool autoCopy;
        QString status;
        std::optional<QString> clipboard;
    };
    const Case cases[] = {
        {true, QStringLiteral("Typing into Notes failed, but the transcript was copied to the clipboard."),
         QStringLiteral("Hello")},
        {false, QStringLiteral("Typing into Notes failed. The transcript is still available in the app."),
         std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.autoCopy ? "auto-copy" : "no auto-copy");
        AppModelFixture f;
        // Notes refuses to come to the front, so the insertion fails after the transcription has
        // succeeded.
        f.notes->activates = false;
        AppModel &model = f.startedModel();
        // Set explicitly in both cases, because it decides the status text and whether the
        // clipboard receives the transcript.
        model.setAutoCopyTranscript(c.autoCopy);
        f.scriptTranscription(QStringLiteral("Hello"));

        f.holdFn();
        f.releaseFn();
        ASSERT_TRUE(f.waitUntilIdle());
        EXPECT_EQ(model.statusMessage(), c.status);
        EXPECT_EQ(model.errorMessage(), QStringLiteral("Couldn't bring Notes back to the front."));
        EXPECT_EQ(f.pasteboard->string(), c.clipboard);
        // The transcript stays in the list so that the user can still get at it.
        EXPECT_EQ(model.recentTranscripts().size(), 1);
        // Text that was not typed into an application does not count.
        EXPECT_EQ(model.typingStatistics(), AppModel::TypingStatistics{});
        EXPECT_TRUE(f.recordingFiles().isEmpty());
    }
}

TEST(AppModelDictationTest, APasteRestoresTheClipboardUnlessAutoCopyIsOn)
{
    for (const bool autoCopy : {false, true}) {
        SCOPED_TRACE(autoCopy ? "auto-copy" : "no auto-copy");
        AppModelFixture f;
        // With nothing settable in the field, the text cannot be written directly and goes through
        // the clipboard and a key press.
        f.textField->settable.clear(); // the paste path
        // The user's earlier clipboard content, which the paste overwrites for a while.
        f.pasteboard->contents = {Pasteboard::Item{{FakePasteboard::plainTextType, "earlier"}}};
        AppModel &model = f.startedModel();
        model.setAutoCopyTranscript(autoCopy);
        f.scriptTranscription(QStringLiteral("Hello"));

        f.holdFn();
        f.releaseFn();
        ASSERT_TRUE(f.waitUntilIdle(6000));
        ASSERT_FALSE(f.keyPoster->posts.isEmpty()) << "pasted with the keyboard shortcut";
        // Writing whole items back is the mark of a restore, so the list of changes shows whether
        // one took place, apart from the final content checked below.
        const bool restored =
            std::any_of(f.pasteboard->changes.begin(), f.pasteboard->changes.end(),
                        [](const auto &change) { return change.operation == FakePasteboard::Operation::writeItems; });
        EXPECT_EQ(restored, !autoCopy);
        // Without auto-copy the clipboard ends as it began, with "earlier"; with it the transcript
        // stays.
        EXPECT_EQ(f.pasteboard->string(), autoCopy ? QStringLiteral("Hello") : QStringLiteral("earlier"));
    }
}

TEST(AppModelDictationTest, WithoutAccessibilityTheTranscriptIsOnlyCopied)
{
    AppModelFixture f;
    f.accessibility->trusted = false;
    AppModel &model = f.startedModel();
    f.scriptTranscription(QStringLiteral("Hello"));

    // Created before the hold, unlike in the first test, because both texts shown at the start
    // matter: the warning appears first and is then replaced by the usual recording text.
    StatusRecorder statuses(model);
    f.holdFn();
    EXPECT_EQ(statuses.texts,
              QStringList({QStringLiteral("Recording in English... Accessibility is missing, so the transcript will "
                                          "stay in Zorvan and be copied."),
                           QStringLiteral("Recording in English... release Fn to transcribe.")}));
    f.releaseFn();
    ASSERT_TRUE(f.waitUntilIdle());
    EXPECT_EQ(model.statusMessage(), QStringLiteral("Transcript ready and copied to the clipboard."));
    EXPECT_EQ(f.pasteboard->string(), QStringLiteral("Hello"));
    // Without the permission nothing is typed, so the field and the statistics stay as they were,
    // while the transcript is kept and copied.
    EXPECT_EQ(f.textField->text(), QStringLiteral("Hi "));
    EXPECT_EQ(model.typingStatistics(), AppModel::TypingStatistics{});
    EXPECT_EQ(model.recentTranscripts().size(), 1);
}

TEST(AppModelDictationTest, TargetTexts)
{
    AppModelFixture f;
    // An application without a name is called "the target app".
    f.notes->name.reset();
    AppModel &model = f.startedModel();
    // Without an input source there is no language hint, so the "in English" part is left out.
    f.inputSources->source.reset();
    f.holdFn();
    EXPECT_EQ(model.statusMessage(), QStringLiteral("Recording for the target app. Release Fn to transcribe."));
    f.destroyModel();

    AppModelFixture g;
    // With no application in front there is no target, and the text names just the language.
    g.workspace->frontmost.reset();
    AppModel &other = g.startedModel();
    g.holdFn();
    EXPECT_EQ(other.statusMessage(), QStringLiteral("Recording in English... release Fn to transcribe."));
}

TEST(AppModelDictationTest, CleanUpTranslationAndDictionaryPrompt)
{
    AppModelFixture f;
    AppModel &model = f.startedModel();
    model.setShouldPolishTranscript(true);
    // A prompt of nothing but white space must not stop the clean-up pass; its status and its
    // request are expected below.
    model.setPolishPrompt(QStringLiteral("  \n "));
    model.setTranslationLanguageCode(QStringLiteral("de"));
    model.addCustomDictionaryEntry(QStringLiteral("Zorvan"), std::nullopt, false);
    // One reply for each of the three passes, in their order: transcription, clean-up,
    // translation. Swapping them would hand a pass a reply of the wrong shape.
    f.scriptTranscription(QStringLiteral("hello zorvan"));
    f.scriptChatReply(QStringLiteral("Hello Zorvan."));
    f.scriptChatReply(QStringLiteral("Hallo Zorvan."));

    StatusRecorder statuses(model);
    f.holdFn();
    f.releaseFn();
    ASSERT_TRUE(f.waitUntilIdle());
    // Leaves out the two texts shown before the transcription and compares the three that name the
    // passes.
    EXPECT_EQ(statuses.texts.mid(2, 3), QStringList({QStringLiteral("Transcribing dictation in English..."),
                                                     QStringLiteral("Cleaning up text..."),
                                                     QStringLiteral("Translating transcript to German...")}));
    // The text of the last pass is inserted, not that of an earlier one.
    EXPECT_EQ(f.textField->text(), QStringLiteral("Hi Hallo Zorvan."));
    ASSERT_EQ(f.transport->requestCount(), 3);
    // Built by the model's own function, so the check below fixes the sentences around the rules
    // and where the rules stand, but not their wording.
    const QString guidance = *AppModel::customDictionaryGuidance(model.customDictionaryEntries());
    EXPECT_EQ(AppModelFixture::formField(f.transport->requests().first(), QStringLiteral("prompt")),
              QStringLiteral("You are transcribing spoken audio.\nApply these dictionary rules directly in the "
                             "transcript you return.\nThe transcript may include names, email addresses, company "
                             "names, or product terms.\n") +
                  guidance + QStringLiteral("\nReturn only the transcript text."));
    // The clean-up pass gets the same rules.
    const auto cleanUp = nlohmann::json::parse(f.transport->requests().at(1).body.toStdString());
    // The rules are just a part of the first message, so it is searched for them; indexOf() gives
    // -1 when they are absent.
    EXPECT_NE(QString::fromStdString(cleanUp["messages"][0]["content"].get<std::string>()).indexOf(guidance), -1)
        << cleanUp.dump();
}

TEST(AppModelDictationTest, TranslationDecision)
{
    const TranslationLanguage german{QStringLiteral("de"), QStringLiteral("German")};
    // The name is the same in all hints, so the cases differ by code alone.
    auto hint = [](const char *code) { return InputLanguageHint{QString::fromLatin1(code), QStringLiteral("x")}; };
    struct Case {
        std::optional<TranslationLanguage> target;
        std::optional<InputLanguageHint> spoken;
        bool translates;
    };
    // Codes are compared without surrounding space and without regard to case, so " DE " equals
    // "de" and needs no translation. A missing or empty spoken code counts as unknown and is
    // translated, and so is "deu", which is not matched to "de". On the target's side " DE\n" is
    // accepted, but "d3" and "deu" are refused, and then nothing is translated whatever was
    // spoken.
    const Case cases[] = {
        {std::nullopt, hint("en"), false},
        {german, hint("de"), false},
        {german, hint(" DE "), false},
        {german, std::nullopt, true},
        {german, hint("en"), true},
        {german, hint("deu"), true},
        {german, hint(""), true},
        {TranslationLanguage{QStringLiteral(" DE\n"), {}}, hint("en"), true},
        {TranslationLanguage{QStringLiteral("d3"), {}}, std::nullopt, false},
        {TranslationLanguage{QStringLiteral("deu"), {}}, hint("en"), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << (c.target ? c.target->code.toStdString() : "none") << " from "
                                        << (c.spoken ? c.spoken->code.toStdString() : "none"));
        EXPECT_EQ(AppModel::shouldTranslateTranscript(c.target, c.spoken), c.translates);
    }
}

TEST(AppModelDictationTest, MicrophonePrompt)
{
    struct Case {
        const char *name;
        bool grants;
        bool releaseBeforeAnswer;
        bool records;
        QString status;
        std::optional<QString> error;
    };
    // A granted request starts a recording just when Fn is still down. If it was released in the
    // meantime, the user is told to press again, because a recording that started now would have
    // no key holding it. A refusal ends in an error.
    const Case cases[] = {
        {"released before the answer", true, true, false,
         QStringLiteral("Microphone access is ready. Use Fn again to start dictating."), std::nullopt},
        {"still held", true, false, true, QStringLiteral("Recording for Notes in English. Release Fn to transcribe."),
         std::nullopt},
        {"refused", false, false, false, QStringLiteral("Couldn't start dictation from Fn."),
         QStringLiteral("Microphone access is required for recording. Allow it in your desktop's sound or privacy "
                        "settings.")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AppModelFixture f;
        // An undetermined status makes the start ask first; the delay of 150 ms leaves time to
        // release Fn before the answer.
        f.microphone->status = MicrophoneAuthorization::Status::notDetermined;
        f.microphone->grants = c.grants;
        f.microphone->answerDelay = std::chrono::milliseconds(150);
        AppModel &model = f.startedModel();

        f.holdFn();
        const QString armed = QStringLiteral("Dictation armed for Notes in English. Waiting for microphone...");
        // Shown at once, while the answer is still pending.
        EXPECT_EQ(model.statusMessage(), armed);
        if (c.releaseBeforeAnswer)
            f.releaseFn();
        // Waits for the armed text to be replaced and not for idleness, since one of the cases
        // goes on recording.
        ASSERT_TRUE(f.waitUntil([&] { return model.statusMessage() != armed; }));
        EXPECT_EQ(model.isRecording(), c.records);
        EXPECT_EQ(model.statusMessage(), c.status);
        EXPECT_EQ(model.errorMessage(), c.error);
        EXPECT_EQ(f.microphone->requestCount, 1);
    }
}

TEST(AppModelDictationTest, StartWithoutKeyFails)
{
    AppModelFixture f;
    // Removed before the model starts, so it finds no saved key.
    f.secrets->items.clear();
    AppModel &model = f.startedModel();
    f.pressFnSpace();
    EXPECT_FALSE(model.isRecording());
    EXPECT_EQ(model.statusMessage(), QStringLiteral("Couldn't start dictation from Fn + Space."));
    EXPECT_EQ(model.errorMessage(), QStringLiteral("Add your OpenAI API key first."));
    // The missing key is noticed before a recorder is made, so nothing is recorded that could not
    // be sent.
    EXPECT_TRUE(f.recorderBackend->recorders.isEmpty());
}

TEST(AppModelDictationTest, InputSourceChangeBeforeAHoldStart)
{
    struct Case {
        int millisecondsBefore;
        bool records;
    };
    // A hold this soon after a change of keyboard is refused. 500 ms still counts as too soon and
    // 600 ms does not.
    const Case cases[] = {{300, false}, {500, false}, {600, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.millisecondsBefore);
        AppModelFixture f;
        AppModel &model = f.startedModel();
        f.selectKeyboard(QStringLiteral("de"));
        // Moves the fixture's clock, so the test does not have to wait.
        f.clock->advance(std::chrono::milliseconds(c.millisecondsBefore));

        f.holdFn();
        EXPECT_EQ(model.isRecording(), c.records);
        // The accepted hold already uses the new language, German.
        EXPECT_EQ(model.statusMessage(),
                  c.records ? QStringLiteral("Recording for Notes in German. Release Fn to transcribe.")
                            : QStringLiteral("Input language changed. Hold Fn again to dictate."));
    }
}

TEST(AppModelDictationTest, InputSourceChangeAfterAHoldStart)
{
    struct Case {
        int millisecondsAfter;
        bool cancels;
    };
    // The same limit seen from the other side: a change up to and including 500 ms after the start
    // cancels the hold, and a later one lets it run on.
    const Case cases[] = {{300, true}, {500, true}, {600, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.millisecondsAfter);
        AppModelFixture f;
        AppModel &model = f.startedModel();
        f.holdFn();
        ASSERT_TRUE(model.isRecording());
        f.clock->advance(std::chrono::milliseconds(c.millisecondsAfter));

        f.selectKeyboard(QStringLiteral("de"));
        EXPECT_EQ(model.isRecording(), !c.cancels);
        // The hint follows the keyboard whether or not the recording was cancelled.
        EXPECT_EQ(model.currentInputLanguageHint()->code, QStringLiteral("de"));
        if (!c.cancels)
            continue;
        EXPECT_EQ(model.statusMessage(), QStringLiteral("Input language changed. Hold Fn again to dictate."));
        EXPECT_TRUE(f.recordingFiles().isEmpty());
        // Fn is still down after the cancellation; letting it go must not send anything.
        f.releaseFn();
        EXPECT_FALSE(model.isBusy());
        EXPECT_EQ(f.transport->requestCount(), 0);
    }
}

TEST(AppModelDictationTest, InputSourceChangeNeverCancelsAToggle)
{
    AppModelFixture f;
    AppModel &model = f.startedModel();
    f.pressFnSpace();
    // Within the time in which a change would cancel a hold.
    f.clock->advance(std::chrono::milliseconds(300));
    f.selectKeyboard(QStringLiteral("de"));
    EXPECT_TRUE(model.isRecording());

    // A hold promoted 0.2 s after its start is a toggle by the time of a change at 0.3 s.
    AppModelFixture g;
    AppModel &other = g.startedModel();
    g.holdFn();
    g.clock->advance(std::chrono::milliseconds(200));
    g.spaceDown(true);
    g.spaceUp();
    g.clock->advance(std::chrono::milliseconds(100));
    g.selectKeyboard(QStringLiteral("de"));
    EXPECT_TRUE(other.isRecording());
}

TEST(AppModelDictationTest, TriggersWhileBusyOnlyRecordTheirFlag)
{
    AppModelFixture f;
    AppModel &model = f.startedModel();
    // Keeps the request open for 400 ms, so the second hold meets a busy model.
    f.transport->enqueueHandler([](const HttpTransport::Request &) {
        QThread::msleep(400);
        return HttpTransport::Response{true, 200, R"({"text":"Hello"})"};
    });
    f.holdFn();
    f.releaseFn();
    ASSERT_TRUE(model.isBusy());
    // Not released again: Fn is still down when the model becomes idle, and the final status shows
    // that no recording was started late.
    f.holdFn();
    EXPECT_FALSE(model.isRecording());
    EXPECT_EQ(f.recorderBackend->recorders.size(), 1);
    ASSERT_TRUE(f.waitUntilIdle());
    EXPECT_EQ(model.statusMessage(), inserted);
}

TEST(AppModelDictationTest, HoldStartedWhileAToggleIsRequestedStartsAsAToggle)
{
    AppModelFixture f;
    // The pending answer opens a gap between the press of Fn and the start of the recording.
    f.microphone->status = MicrophoneAuthorization::Status::notDetermined;
    f.microphone->answerDelay = std::chrono::milliseconds(150);
    AppModel &model = f.startedModel();
    f.scriptTranscription(QStringLiteral("Hello"));

    // Space goes down while the hold start waits for the microphone answer.
    f.holdFn();
    f.spaceDown(true);
    f.spaceUp();
    ASSERT_TRUE(f.waitUntil([&] { return model.isRecording(); }));
    // Leaves time for a second start to show itself, should the hold and the toggle both go ahead;
    // one recorder is expected.
    QTest::qWait(250);
    EXPECT_EQ(model.statusMessage(),
              QStringLiteral("Recording for Notes in English. Press Space or Fn to transcribe."));
    EXPECT_EQ(f.recorderBackend->recorders.size(), 1);
    // Without the early Space this release would end the dictation.
    f.releaseFn();
    EXPECT_TRUE(model.isRecording());

    f.pressSpace();
    ASSERT_TRUE(f.waitUntilIdle());
    EXPECT_EQ(f.textField->text(), QStringLiteral("HiHello")) << "the trigger space is removed";
}

TEST(AppModelDictationTest, AModelGoneMidDictationStillRemovesTheRecording)
{
    struct Case {
        const char *name;
        std::function<void(AppModelFixture &)> setUp;
        std::function<bool(AppModelFixture &)> destroyWhen;
    };
    // Three moments at which an operation is still under way: the microphone request, the network
    // request and the insertion. The first condition is true at once, because the answer takes 150
    // ms and the model is to be destroyed before it comes.
    const Case cases[] = {
        {"waiting for the microphone answer",
         [](AppModelFixture &f) {
             f.microphone->status = MicrophoneAuthorization::Status::notDetermined;
             f.microphone->answerDelay = std::chrono::milliseconds(150);
         },
         [](AppModelFixture &) { return true; }},
        {"transcribing",
         [](AppModelFixture &f) {
             f.transport->enqueueHandler([](const HttpTransport::Request &) {
                 QThread::msleep(300);
                 return HttpTransport::Response{true, 200, R"({"text":"Hello"})"};
             });
         },
         [](AppModelFixture &f) { return f.model().isBusy(); }},
        {"typing", [](AppModelFixture &f) { f.scriptTranscription(QStringLiteral("Hello")); },
         [](AppModelFixture &f) { return f.model().statusMessage() == QStringLiteral("Typing into Notes..."); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AppModelFixture f;
        // Runs before the model exists, so the delays and replies are in place when it starts.
        c.setUp(f);
        f.startedModel();
        f.holdFn();
        f.fnUp();
        // The condition is polled and the model destroyed as soon as it holds.
        ASSERT_TRUE(f.waitUntil([&] { return c.destroyWhen(f); }));
        f.destroyModel();
        // Longer than the delays of 150 and 300 ms above, so the late answers arrive after the
        // model is gone and the recording file has had time to be removed.
        QTest::qWait(600);
        EXPECT_TRUE(f.recordingFiles().isEmpty());
        // Late events find no model.
        f.keyboard.sendGlobalFn(true);
        f.selectKeyboard(QStringLiteral("de"));
        // Gives anything these events may have queued a chance to run within the test.
        QTest::qWait(100);
    }
}

} // namespace

namespace {

// The recorder takes a while to start, as the real one may.
AppModel &modelWithASlowRecorderStart(AppModelFixture &f)
{
    f.recorderBackend->startDelay = std::chrono::milliseconds(150);
    // Long and loud enough for the silence gate: 1.0 s is above the 0.75 s up to which the level
    // matters, and -10 dB would pass below it as well.
    f.recorderBackend->currentTime = 1.0;
    f.recorderBackend->peakLevels = {-10.0f};
    return f.startedModel();
}

} // namespace

TEST(AppModelDictationTest, AReleaseWhileTheRecorderStartsEndsTheDictationOnceItRuns)
{
    AppModelFixture f;
    AppModel &model = modelWithASlowRecorderStart(f);
    f.scriptTranscription(QStringLiteral("Hello"));

    f.holdFn();
    EXPECT_FALSE(model.isRecording()) << "still starting";
    // The connection to the service is opened ahead, while the recorder is still starting, and not
    // once the audio is ready.
    EXPECT_EQ(f.transport->preconnects(), QList<QUrl>{f.openAIClient->baseAddress()});
    // Comes before there is a recording to end, so the model has to remember it and act when the
    // recorder runs.
    f.releaseFn();
    // Waiting for the request first makes sure that the idle state checked next is the one after
    // the transcription and not an earlier one.
    ASSERT_TRUE(f.waitUntil([&] { return f.transport->requestCount() == 1; }));
    ASSERT_TRUE(f.waitUntilIdle());

    EXPECT_FALSE(model.isRecording());
    EXPECT_EQ(model.statusMessage(), inserted);
    EXPECT_EQ(f.recorderBackend->recorders.size(), 1);
    // The remembered release stops the recorder exactly once.
    EXPECT_EQ(f.recorderBackend->lastRecorder()->stopCount, 1);
    EXPECT_TRUE(f.recordingFiles().isEmpty());
}

TEST(AppModelDictationTest, ASpaceWhileTheRecorderStartsStartsNoSecondRecorderButMakesItAToggle)
{
    AppModelFixture f;
    AppModel &model = modelWithASlowRecorderStart(f);

    f.holdFn();
    // The recorder is still starting, so this press has to change the pending start and must not
    // begin one of its own.
    f.spaceDown(true);
    f.spaceUp();
    // The same early release as in the test above, but Space came first, so it no longer counts.
    f.releaseFn();
    ASSERT_TRUE(f.waitUntil([&] { return model.isRecording(); }));
    f.settle();

    EXPECT_TRUE(model.isRecording()) << "the release of Fn ends no toggle";
    EXPECT_EQ(model.statusMessage(),
              QStringLiteral("Recording for Notes in English. Press Space or Fn to transcribe."));
    // A second recorder would mean that the hold and the toggle had both been started.
    EXPECT_EQ(f.recorderBackend->recorders.size(), 1);
}
