/*
 * Starts dictation from the global Fn and Fn + Space triggers and decides when it ends. Each
 * trigger handler first records its state in a flag and then tries to start, promote or stop a
 * recording. startRecording() gathers the key, language and target application, may wait for the
 * microphone prompt, then waits for the recorder; it consults the flags after these waits, because
 * triggers can change in between. A running hold session can turn into a toggle session, and a
 * change of input source soon after the start cancels a hold.
 */
#include "Stores/AppModel.h"

#include "Platform/Clock.h"
#include "Platform/Workspace.h"
#include "Services/GlobalPushToTalkMonitor.h"
#include "Services/InputSourceLanguageDetector.h"
#include "Services/OpenAIClient.h"
#include "Support/ZorvanError.h"

#include <QPointer>

namespace {

constexpr qint64 inputSourceChangeWindowMilliseconds = 500;

QString languagePart(const std::optional<InputLanguageHint> &hint)
{
    return hint ? QStringLiteral(" in ") + hint->displayName : QString();
}

// Whether `later` lies 0 to 0.5 s (both included) after `earlier`.
bool isWithinInputSourceChangeWindow(const std::optional<QDateTime> &earlier, const QDateTime &later)
{
    if (!earlier)
        return false;
    // An `earlier` that lies in the future, as after the clock was set back, gives a negative
    // value and counts as outside. 500 ms is still inside, 501 ms is not.
    const qint64 elapsed = earlier->msecsTo(later);
    return elapsed >= 0 && elapsed <= inputSourceChangeWindowMilliseconds;
}

} // namespace

QString AppModel::applicationName(const std::optional<TextInsertionTarget> &target)
{
    if (target && target->application) {
        if (const std::optional<QString> name = target->application->localizedName())
            return *name;
    }
    return QStringLiteral("the target app");
}

QCoro::Task<> AppModel::globalPressToTalkBegan()
{
    // Set even when no recording can start now, because startRecording() reads the flag after its
    // waits to learn whether Fn is still held.
    assign(m_isGlobalTriggerHeld, true, &AppModel::isGlobalTriggerHeldChanged);
    if (!m_isBusy && !m_isRecording)
        co_await startRecording(DictationSource::fnHold);
}

QCoro::Task<> AppModel::globalPressToTalkEnded()
{
    assign(m_isGlobalTriggerHeld, false, &AppModel::isGlobalTriggerHeldChanged);
    // A session promoted to a toggle no longer has the fnHold source, so letting go of Fn leaves
    // it recording.
    if (m_activeSession && m_activeSession->source == DictationSource::fnHold && m_isRecording)
        co_await stopRecordingAndTranscribe();
}

QCoro::Task<> AppModel::globalToggleRecordingBegan()
{
    assign(m_isToggleRecordingRequested, true, &AppModel::isToggleRecordingRequestedChanged);
    // Promotion comes first, so Space pressed during a hold keeps the running recording. While a
    // recorder is still starting, both this and the start below do nothing; the flag remains and
    // startRecording() acts on it afterwards.
    if (promoteActiveHoldSessionToToggle())
        co_return;
    if (!m_isBusy && !m_isRecording)
        co_await startRecording(DictationSource::fnToggle);
}

QCoro::Task<> AppModel::globalToggleRecordingEnded()
{
    assign(m_isToggleRecordingRequested, false, &AppModel::isToggleRecordingRequestedChanged);
    if (m_activeSession && m_activeSession->source == DictationSource::fnToggle && m_isRecording)
        co_await stopRecordingAndTranscribe();
}

QCoro::Task<> AppModel::startRecording(DictationSource source)
{
    if (m_isBusy || m_isStartingRecorder)
        co_return;

    const QPointer<AppModel> self(this);
    // Touches members through `this`, so after a wait it may be called only once `self` has been
    // tested.
    auto fail = [this, source](const std::exception_ptr &error) {
        setActiveSession(std::nullopt);
        assign(m_lastRecordingStartedAt, std::optional<QDateTime>(), &AppModel::lastRecordingStartedAtChanged);
        presentError(localizedMessage(error));
        setStatusMessage(source == DictationSource::fnHold
                             ? QStringLiteral("Couldn't start dictation from Fn.")
                             : QStringLiteral("Couldn't start dictation from Fn + Space."));
    };

    // The key is checked before anything else, so a missing key ends the start without a
    // microphone prompt or a recorder.
    QString apiKey;
    try {
        apiKey = validatedAPIKey();
    } catch (...) {
        fail(std::current_exception());
        co_return;
    }
    setErrorMessage(std::nullopt);
    refreshPermissions(true);
    // Taken before the waits and stored in the session, so the language sent with the
    // transcription is the one active when the trigger came.
    const std::optional<InputLanguageHint> hint = m_inputSourceLanguageDetector->currentLanguageHint();
    const QString inLanguage = languagePart(hint);

    // An empty target doesn't stop the recording; insertTranscriptIfNeeded() later skips the
    // typing and the text stays available in the history.
    std::optional<TextInsertionTarget> target;
    if (!m_accessibilityPermissionGranted) {
        setStatusMessage(QStringLiteral("Recording") + inLanguage +
                         QStringLiteral("... Accessibility is missing, so the transcript will stay in Zorvan and be "
                                        "copied."));
    } else {
        // The application captured by the trigger monitor takes precedence over the one in front
        // now; the latter is just the fallback.
        std::shared_ptr<RunningApplication> application = m_pushToTalkMonitor->capturedTargetApplication();
        if (!application)
            application = m_environment.workspace->frontmostApplication();
        if (!application) {
            setStatusMessage(QStringLiteral("Recording") + inLanguage +
                             QStringLiteral("... focus a text field before starting if you want Zorvan to insert "
                                            "text."));
        } else {
            target = TextInsertionTarget{application};
            setStatusMessage(QStringLiteral("Dictation armed for ") + applicationName(target) + inLanguage +
                             QStringLiteral(". Waiting for microphone..."));
        }
    }

    // Remembered from before the prompt, so that the code below can tell access granted just now
    // from access that was there already.
    const bool wasAuthorized = m_microphonePermissionState == AudioRecorder::PermissionState::authorized;
    if (!wasAuthorized) {
        const std::shared_ptr<AudioRecorder> recorder = m_audioRecorder;
        const bool granted = co_await recorder->requestPermission();
        if (!self)
            co_return;
        refreshPermissions(true);
        if (!granted) {
            fail(std::make_exception_ptr(ZorvanError::microphonePermissionDenied()));
            co_return;
        }
        // Another start may have begun recording while the prompt waited; one
        // recorder at a time.
        if (m_isRecording || m_isBusy || m_isStartingRecorder)
            co_return;
    }

    // The flags may have changed while the prompt waited.
    std::optional<DictationSource> decided;
    // The source says what asked for the start, the flags what is wanted now. A hold becomes a
    // toggle if one was requested meanwhile, stays a hold while Fn is down, and otherwise leaves
    // nothing decided. A toggle start goes on only while the toggle is still requested.
    if (source == DictationSource::fnHold) {
        if (m_isToggleRecordingRequested) {
            decided = DictationSource::fnToggle;
        } else if (m_isGlobalTriggerHeld) {
            // With an input source change at 10.0 s, a hold that gets here at 10.3 s is dropped
            // and one at 10.6 s goes ahead. handleInputSourceChange() covers the opposite order,
            // where the change follows the start.
            if (isWithinInputSourceChangeWindow(m_lastInputSourceChangeAt, m_environment.clock->now())) {
                setStatusMessage(QStringLiteral("Input language changed. Hold Fn again to dictate."));
                co_return;
            }
            decided = DictationSource::fnHold;
        }
    } else if (m_isToggleRecordingRequested) {
        decided = DictationSource::fnToggle;
    }

    // The trigger ended during the wait. No session has been set yet, so there is only a status to
    // show.
    if (!decided) {
        const bool becameAuthorized =
            !wasAuthorized && m_microphonePermissionState == AudioRecorder::PermissionState::authorized;
        if (becameAuthorized)
            setStatusMessage(QStringLiteral("Microphone access is ready. Use ") + m_triggerDisplay +
                             QStringLiteral(" again to start dictating."));
        else
            setStatusMessage(defaultStatusMessage());
        co_return;
    }

    // A snapshot for the rest of the dictation: key, target and language used after the release
    // are the ones found here, even if the model's settings change while the user speaks.
    const DictationSession session{*decided, target, hint, *decided == DictationSource::fnToggle, apiKey};
    // The connection to the API opens while the user speaks, so the request
    // after the release does not wait for it.
    m_openAIClient->preconnect();
    const std::shared_ptr<AudioRecorder> recorder = m_audioRecorder;
    // Covers the gap in which the recorder is starting but m_isRecording is still false. Both
    // outcomes below must reset it, since a flag left true would make every later start return at
    // once.
    m_isStartingRecorder = true;
    try {
        // Named apart from the co_await: g++ 12 can destroy a temporary inside
        // a co_await expression twice.
        QCoro::Task<> starting = recorder->startRecording();
        co_await std::move(starting);
    } catch (...) {
        if (!self)
            co_return;
        m_isStartingRecorder = false;
        fail(std::current_exception());
        co_return;
    }
    if (!self)
        co_return;
    m_isStartingRecorder = false;
    // Published only after the recorder has started, so the ended handlers, which require both a
    // session and m_isRecording, can't stop a recorder that isn't running yet.
    setActiveSession(session);
    setIsRecording(true);
    assign(m_lastRecordingStartedAt, std::optional<QDateTime>(m_environment.clock->now()),
           &AppModel::lastRecordingStartedAtChanged);
    setStatusMessage(recordingStatusMessage(session));

    // Trigger events that came while the recorder started found no session
    // and only set their flags; act on them now.
    if (m_isToggleRecordingRequested)
        promoteActiveHoldSessionToToggle();
    // The source is read from the model again because the promotion above may have changed it. If
    // Fn went down and up while the recorder started, the release handler found no session, so the
    // stop happens here.
    const bool ended =
        m_activeSession->source == DictationSource::fnHold ? !m_isGlobalTriggerHeld : !m_isToggleRecordingRequested;
    if (ended)
        co_await stopRecordingAndTranscribe();
}

bool AppModel::promoteActiveHoldSessionToToggle()
{
    if (!m_isRecording || !m_activeSession || m_activeSession->source != DictationSource::fnHold)
        return false;
    // Key, target and language carry over; only the source and the space replacement change, and
    // the recorder runs on undisturbed.
    DictationSession toggle = *m_activeSession;
    toggle.source = DictationSource::fnToggle;
    toggle.replaceTriggerSpace = true;
    setActiveSession(toggle);
    setStatusMessage(recordingStatusMessage(toggle));
    return true;
}

QString AppModel::recordingStatusMessage(const DictationSession &session) const
{
    const QString inLanguage = languagePart(session.transcriptionLanguage);
    const bool hold = session.source == DictationSource::fnHold;
    if (session.insertionTarget) {
        return QStringLiteral("Recording for ") + applicationName(session.insertionTarget) + inLanguage +
               (hold ? QStringLiteral(". Release Fn to transcribe.")
                     : QStringLiteral(". Press Space or Fn to transcribe."));
    }
    return QStringLiteral("Recording") + inLanguage +
           (hold ? QStringLiteral("... release Fn to transcribe.")
                 : QStringLiteral("... press Space or Fn to transcribe."));
}

void AppModel::refreshCurrentInputLanguageHint()
{
    assign(m_currentInputLanguageHint, m_inputSourceLanguageDetector->currentLanguageHint(),
           &AppModel::currentInputLanguageHintChanged);
}

void AppModel::handleInputSourceChange(const QDateTime &now)
{
    assign(m_lastInputSourceChangeAt, std::optional<QDateTime>(now), &AppModel::lastInputSourceChangeAtChanged);
    refreshCurrentInputLanguageHint();
    // A recording started at 10.0 s is cancelled by a change at 10.4 s but survives one at 10.7 s.
    // Toggle sessions are left alone. The recording is cancelled rather than stopped, so nothing
    // is transcribed.
    if (m_isRecording && m_activeSession && m_activeSession->source == DictationSource::fnHold &&
        isWithinInputSourceChangeWindow(m_lastRecordingStartedAt, now)) {
        m_audioRecorder->cancelRecording();
        setActiveSession(std::nullopt);
        setIsRecording(false);
        assign(m_lastRecordingStartedAt, std::optional<QDateTime>(), &AppModel::lastRecordingStartedAtChanged);
        setStatusMessage(QStringLiteral("Input language changed. Hold Fn again to dictate."));
    }
}
