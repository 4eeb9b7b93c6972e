/*
 * Brings up the global shortcuts and derives the model's status text and onboarding flag from its
 * permission state. Startup reads the permissions, wires four shortcut callbacks to the model's
 * recording coroutines, starts the monitor and then picks a message. The stored-key flag, trigger
 * error, microphone state and accessibility state are shared: defaultStatusMessage and
 * requiresOnboarding work out their answers from them on each call, so these fields have to be up
 * to date before a message is chosen.
 */
#include "Stores/AppModel.h"

#include "Platform/Accessibility.h"
#include "Platform/Clock.h"
#include "Platform/InputSourceProvider.h"
#include "Platform/MicrophoneAuthorization.h"
#include "Platform/Workspace.h"
#include "Services/GlobalPushToTalkMonitor.h"

#include <QPointer>

void AppModel::startAppServices()
{
    // The flag is set only after the monitor has started, so a call after a failed start runs the
    // whole sequence again, while a call after a successful one does nothing.
    if (m_hasStartedServices)
        return;
    refreshPermissions(true);

    // Each handler returns at once; the model's work runs later as a task of
    // its own on the main thread, and not at all once the model is gone.
    const QPointer<AppModel> model(this);
    // Wraps a coroutine member in a plain callback. The first check is needed because invokeMethod
    // must be given a live object, the second covers the time spent in the queue. QCoro tasks
    // start eagerly, so dropping the returned task does not stop the coroutine.
    auto deferred = [model](QCoro::Task<> (AppModel::*operation)()) {
        return [model, operation] {
            if (!model)
                return;
            QMetaObject::invokeMethod(
                model.data(),
                [model, operation] {
                    if (model)
                        (model.data()->*operation)();
                },
                Qt::QueuedConnection);
        };
    };
    // The handlers are in place before start(), so a shortcut pressed right after it finds its
    // callback set.
    m_pushToTalkMonitor->holdStartedHandler = deferred(&AppModel::globalPressToTalkBegan);
    m_pushToTalkMonitor->holdEndedHandler = deferred(&AppModel::globalPressToTalkEnded);
    m_pushToTalkMonitor->toggleStartedHandler = deferred(&AppModel::globalToggleRecordingBegan);
    m_pushToTalkMonitor->toggleEndedHandler = deferred(&AppModel::globalToggleRecordingEnded);

    try {
        m_pushToTalkMonitor->start();
        assign(m_hasStartedServices, true, &AppModel::hasStartedServicesChanged);
        // Cleared before the status text is chosen below, since defaultStatusMessage reports a
        // remaining error.
        setTriggerRegistrationError(std::nullopt);
    } catch (...) {
        assign(m_hasStartedServices, false, &AppModel::hasStartedServicesChanged);
        setTriggerRegistrationError(localizedMessage(std::current_exception()));
    }

    // A message about a running recording or other work is left standing.
    if (!m_isRecording && !m_isBusy)
        setStatusMessage(defaultStatusMessage());
}

void AppModel::refreshPermissions(bool refreshInputLanguage)
{
    switch (m_environment.microphoneAuthorization->authorizationStatus()) {
    case MicrophoneAuthorization::Status::authorized:
        setMicrophonePermissionState(AudioRecorder::PermissionState::authorized);
        break;
    case MicrophoneAuthorization::Status::notDetermined:
        setMicrophonePermissionState(AudioRecorder::PermissionState::notDetermined);
        break;
    // Any other status counts as denied, which in turn makes requiresOnboarding return true.
    default:
        setMicrophonePermissionState(AudioRecorder::PermissionState::denied);
        break;
    }
    if (refreshInputLanguage)
        refreshCurrentInputLanguageHint();
    setAccessibilityPermissionGranted(m_environment.accessibility->isProcessTrusted(false));
}

void AppModel::requestAccessibilityAccess()
{
    const bool trusted = m_environment.accessibility->isProcessTrusted(true);
    // Stored first, because defaultStatusMessage reads this state when access was granted.
    setAccessibilityPermissionGranted(trusted);
    setErrorMessage(std::nullopt);
    setStatusMessage(
        trusted ? defaultStatusMessage()
                : QStringLiteral(
                      "Enable Accessibility for Zorvan, then quit and reopen the app if access does not update."));
}

void AppModel::openSettingsPane(const QString &anchor)
{
    const QString prefix = m_environment.privacySettingsURLPrefix.toString();
    if (prefix.isEmpty())
        return;
    // The anchor becomes the URL's query. Strict parsing makes a malformed address invalid instead
    // of repairing it, so nothing is opened then.
    const QUrl address(prefix + QLatin1Char('?') + anchor, QUrl::StrictMode);
    if (address.isValid())
        m_environment.workspace->openURL(address);
}

// An undetermined microphone permission does not ask for onboarding, nor does missing
// accessibility access, which only turns auto-insert off.
bool AppModel::requiresOnboarding() const
{
    return !m_hasStoredAPIKey || m_microphonePermissionState == AudioRecorder::PermissionState::denied ||
           m_triggerRegistrationError.has_value();
}

// The first unmet condition wins, in the order key, shortcut, microphone, accessibility. With no
// key and a denied microphone, for example, only the key is mentioned. An empty string means that
// nothing needs attention.
QString AppModel::defaultStatusMessage() const
{
    if (!m_hasStoredAPIKey)
        return QStringLiteral("Save your OpenAI API key, then focus a text field and hold Fn or press Fn + Space.");
    if (m_triggerRegistrationError && !m_triggerRegistrationError->isEmpty())
        return QStringLiteral("Fn shortcut detection isn't available right now. Fix keyboard input monitoring and "
                              "relaunch the app.");
    if (m_microphonePermissionState == AudioRecorder::PermissionState::denied)
        return QStringLiteral("Enable microphone access in your sound settings, then try Fn or Fn + Space again.");
    if (m_accessibilityPermissionGranted)
        return QString();
    return QStringLiteral("Ready to record. Auto-insert is off until Accessibility is available, so transcripts will "
                          "be copied instead.");
}

void AppModel::startObservingInputSourceChanges()
{
    // A second connection would handle each change twice.
    if (m_inputSourceObserver)
        return;
    // The connection's context is the model, so a change that arrives after it
    // is gone does nothing; the handling itself runs as a later main-thread call.
    const QMetaObject::Connection connection = connect(
        m_environment.inputSourceProvider.get(), &InputSourceProvider::selectedInputSourceChanged, this, [this] {
            // The clock is read when the queued call runs, not when the signal arrives.
            QMetaObject::invokeMethod(
                this, [this] { handleInputSourceChange(m_environment.clock->now()); }, Qt::QueuedConnection);
        });
    setInputSourceObserver(connection);
}
