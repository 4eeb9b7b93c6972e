/*
 * Turns a running recording into delivered text. stopRecordingAndTranscribe() takes the session
 * out of the model, waits for the recorder's file and passes both to transcribeAndDeliver(), which
 * transcribes, polishes and translates as the settings ask, then types the result into the target
 * application and adds it to the history. The model may be destroyed during a wait, so the
 * coroutines hold a QPointer to it and shared pointers to the services, and test the QPointer
 * before they touch members again. The busy flag stays set from the stop until delivery has ended,
 * which keeps a second stop from overlapping.
 */
#include "Stores/AppModel.h"

#include "Platform/Clock.h"
#include "Platform/Pasteboard.h"
#include "Services/OpenAIClient.h"
#include "Services/TextInsertionService.h"
#include "Support/ZorvanError.h"

#include <QFile>
#include <QPointer>
#include <QRegularExpression>

namespace {

// Peak power matters only for durations above 0.22 and up to 0.75. A recording of 0.2 is silent
// however loud it was, one of 0.5 is silent at a peak of -30 but not at -10, and one of 0.8 goes
// on to transcription whatever its peak.
bool isSilent(const AudioRecorder::FinishedRecording &recording)
{
    return recording.duration <= 0.22 || (recording.duration <= 0.75 && recording.maxPeakPower < -20.0f);
}

} // namespace

// An empty source compares unequal to fnToggle, so a stop without a session gets the plain Fn
// wording.
QString AppModel::finishFailureMessage(const std::optional<DictationSource> &source)
{
    return source == DictationSource::fnToggle ? QStringLiteral("Couldn't finish dictation from Fn + Space.")
                                               : QStringLiteral("Couldn't finish dictation from Fn.");
}

QString AppModel::transcriptionPrompt(const QString &guidance)
{
    return QStringLiteral("You are transcribing spoken audio.\n"
                          "Apply these dictionary rules directly in the transcript you return.\n"
                          "The transcript may include names, email addresses, company names, or product terms.\n") +
           guidance + QStringLiteral("\nReturn only the transcript text.");
}

QCoro::Task<> AppModel::stopRecordingAndTranscribe()
{
    if (m_isBusy)
        co_return;
    setErrorMessage(std::nullopt);
    setIsRecording(false);
    setIsBusy(true);

    // Copied before the model's session is cleared. The copy lives in this coroutine's frame, so
    // the reference given to transcribeAndDeliver() stays valid across its waits.
    const std::optional<DictationSession> session = m_activeSession;
    setActiveSession(std::nullopt);
    assign(m_lastRecordingStartedAt, std::optional<QDateTime>(), &AppModel::lastRecordingStartedAtChanged);
    std::optional<DictationSource> source;
    if (session)
        source = session->source;

    const QPointer<AppModel> self(this);
    AudioRecorder::FinishedRecording finished;
    try {
        // The recorder outlives the wait for its file, whatever becomes of the model.
        const std::shared_ptr<AudioRecorder> recorder = m_audioRecorder;
        QCoro::Task<AudioRecorder::FinishedRecording> stopping = recorder->stopRecording();
        finished = co_await std::move(stopping);
    } catch (...) {
        if (!self)
            co_return;
        setIsBusy(false);
        presentError(localizedMessage(std::current_exception()));
        setStatusMessage(finishFailureMessage(source));
        co_return;
    }
    // The file exists by now but there is no model left to deliver to, and the cleanup further
    // down isn't reached from here.
    if (!self) {
        QFile::remove(finished.fileURL.toLocalFile());
        co_return;
    }

    // The error is kept rather than handled in the catch block, so that success and failure share
    // one cleanup and the message appears after the busy flag is down.
    std::exception_ptr failure;
    try {
        co_await transcribeAndDeliver(session, finished);
    } catch (...) {
        failure = std::current_exception();
    }

    // Exit actions, on every path that got a recording.
    if (self)
        setIsBusy(false);
    // Needs nothing but the local recording, so it runs even when the model is gone.
    QFile::remove(finished.fileURL.toLocalFile());
    if (!self)
        co_return;
    if (failure) {
        presentError(localizedMessage(failure));
        setStatusMessage(finishFailureMessage(source));
    }
}

// g++ 12 can destroy twice a class-type temporary that lives in a co_await
// expression, so each task is made in a statement of its own and awaited in
// the next.
QCoro::Task<> AppModel::transcribeAndDeliver(const std::optional<DictationSession> &session,
                                             const AudioRecorder::FinishedRecording &finished)
{
    // Silence is a normal end, not an error: no request is sent, and the caller still removes the
    // file and clears the busy flag.
    if (isSilent(finished)) {
        setStatusMessage(QStringLiteral("No speech detected. Try dictating again."));
        co_return;
    }

    const QPointer<AppModel> self(this);
    // Shared ownership keeps the client alive through the waits below, even if the model that
    // handed it out is destroyed meanwhile.
    const std::shared_ptr<OpenAIClient> client = m_openAIClient;
    QString apiKey;
    std::optional<InputLanguageHint> language;
    std::optional<QString> languageCode;
    if (session) {
        apiKey = session->apiKey;
        language = session->transcriptionLanguage;
    }
    QString transcribingText = QStringLiteral("Transcribing dictation");
    if (language) {
        languageCode = language->code;
        transcribingText += QStringLiteral(" in ") + language->displayName;
    }
    setStatusMessage(transcribingText + QStringLiteral("..."));

    // Built once and used twice, in the transcription prompt and in the polishing request, so both
    // follow the same dictionary even if it is edited during a wait. An empty dictionary gives no
    // guidance and therefore no prompt.
    const std::optional<QString> guidance = customDictionaryGuidance(m_customDictionaryEntries);
    std::optional<QString> prompt;
    if (guidance)
        prompt = transcriptionPrompt(*guidance);
    QCoro::Task<QString> transcription =
        client->transcribeAudio(finished.fileURL, apiKey, m_transcriptionMode, languageCode, prompt);
    QString text = co_await std::move(transcription);
    if (!self)
        co_return;

    if (m_shouldPolishTranscript) {
        setStatusMessage(QStringLiteral("Cleaning up text..."));
        std::optional<QString> customPrompt;
        // A blank custom prompt is passed as no prompt at all.
        if (const QString trimmedPrompt = m_polishPrompt.trimmed(); !trimmedPrompt.isEmpty())
            customPrompt = trimmedPrompt;
        QCoro::Task<QString> cleanUp = client->polishTranscript(text, apiKey, guidance, customPrompt);
        text = co_await std::move(cleanUp);
        if (!self)
            co_return;
    }

    // Read after the earlier waits, so a translation language picked while the audio was being
    // transcribed still applies to this dictation.
    const std::optional<TranslationLanguage> target = translationLanguage(m_translationLanguageCode);
    if (shouldTranslateTranscript(target, language)) {
        setStatusMessage(QStringLiteral("Translating transcript to ") + target->displayName + QStringLiteral("..."));
        QCoro::Task<QString> translation = client->translateTranscript(text, apiKey, *target, language);
        text = co_await std::move(translation);
        if (!self)
            co_return;
    }

    // The check comes before the insertion and the history, so a blank result touches neither. The
    // throw ends in stopRecordingAndTranscribe(), which shows it as a failure to finish.
    const QString finalText = OpenAIClient::removingUnwantedTrailingClosings(text);
    if (finalText.trimmed().isEmpty())
        throw ZorvanError::emptyTranscription();

    // The insertion starts first (the task runs up to its first wait), so what
    // the new history entry makes the screens do never delays the typing.
    const QDateTime createdAt = m_environment.clock->now();
    // The session and finalText go in by reference, so both must outlive the insertion; it is
    // awaited below while they are still in scope.
    QCoro::Task<InsertionOutcome> insertion = insertTranscriptIfNeeded(session, finalText);
    setRecentTranscripts(updatedTranscriptHistory(m_recentTranscripts, finalText, createdAt));
    const InsertionOutcome outcome = co_await std::move(insertion);
    if (!self)
        co_return;
    if (outcome.kind == InsertionOutcome::Kind::inserted)
        recordInsertedTranscript(finalText);
    if (m_autoCopyTranscript) {
        m_environment.pasteboard->clearContents();
        m_environment.pasteboard->writeString(finalText);
    }
    setStatusMessage(finalStatusMessage(session, outcome));
}

// Reports a failed insertion as an outcome instead of throwing, so the caller can still copy the
// transcript and choose a fitting final status.
QCoro::Task<AppModel::InsertionOutcome>
AppModel::insertTranscriptIfNeeded(const std::optional<DictationSession> &session, const QString &transcript)
{
    if (!session || !session->insertionTarget)
        co_return InsertionOutcome::notInserted();

    const QPointer<AppModel> self(this);
    const TextInsertionTarget target = *session->insertionTarget;
    setStatusMessage(QStringLiteral("Typing into ") + applicationName(target) + QStringLiteral("..."));

    const std::shared_ptr<TextInsertionService> service = m_textInsertionService;
    std::exception_ptr failure;
    try {
        QCoro::Task<> insertion =
            service->insert(transcript, target, !m_autoCopyTranscript, session->replaceTriggerSpace);
        co_await std::move(insertion);
    } catch (...) {
        failure = std::current_exception();
    }
    // This value has no effect on the status, because transcribeAndDeliver() makes the same test
    // and returns before it looks at the outcome.
    if (!self)
        co_return InsertionOutcome::notInserted();
    if (failure) {
        presentError(localizedMessage(failure));
        co_return InsertionOutcome::failed(applicationName(target));
    }
    co_return InsertionOutcome::inserted(applicationName(target));
}

// The outcome chooses the sentence and the auto-copy setting its ending, so a failed insertion
// still tells the user where the text can be found.
QString AppModel::finalStatusMessage(const std::optional<DictationSession> &,
                                     const InsertionOutcome &insertionOutcome) const
{
    const QString &name = insertionOutcome.appName;
    switch (insertionOutcome.kind) {
    case InsertionOutcome::Kind::inserted:
        return m_autoCopyTranscript ? QStringLiteral("Transcript inserted into ") + name +
                                          QStringLiteral(" and copied to the clipboard.")
                                    : QStringLiteral("Transcript inserted into ") + name + QStringLiteral(".");
    case InsertionOutcome::Kind::failed:
        return m_autoCopyTranscript ? QStringLiteral("Typing into ") + name +
                                          QStringLiteral(" failed, but the transcript was copied to the clipboard.")
                                    : QStringLiteral("Typing into ") + name +
                                          QStringLiteral(" failed. The transcript is still available in the app.");
    case InsertionOutcome::Kind::notInserted:
        break;
    }
    return m_autoCopyTranscript ? QStringLiteral("Transcript ready and copied to the clipboard.")
                                : QStringLiteral("Transcript ready.");
}

// Translates unless both codes are known and equal. With target "de", a spoken " DE " is trimmed
// and lowered to a match and gives false, while "en" gives true. A spoken code that isn't two
// letters, such as "zh-hans", can't be compared and gives true; a target of that form gives false.
bool AppModel::shouldTranslateTranscript(const std::optional<TranslationLanguage> &to,
                                         const std::optional<InputLanguageHint> &from)
{
    static const QRegularExpression twoLetters(QStringLiteral("^[a-z]{2}$"));
    if (!to)
        return false;
    const QString target = to->code.trimmed().toLower();
    if (!twoLetters.match(target).hasMatch())
        return false;
    if (!from)
        return true;
    const QString spoken = from->code.trimmed().toLower();
    if (!twoLetters.match(spoken).hasMatch())
        return true;
    return target != spoken;
}
