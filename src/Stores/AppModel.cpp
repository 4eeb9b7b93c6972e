/*
 * Restores the saved settings, passes changes of the model's state through setters that compare,
 * store and signal, and turns exceptions into text for the user. The constructor loads through the
 * same setters that later edits use, so both follow one path: member first, then the key-value
 * store. Setters whose value may alter a computed property go on to notifyDerivedProperties, which
 * compares the result with the one last announced. The store is shared and calls back into the
 * model on a failed save, so construction and destruction install and remove that handler.
 */
#include "Stores/AppModel.h"

#include "Models/TranslationLanguageCatalog.h"
#include "Platform/KeyValueStore.h"
#include "Platform/PlatformError.h"
#include "Services/AppUpdateClient.h"
#include "Services/GlobalPushToTalkMonitor.h"
#include "Services/InputSourceLanguageDetector.h"
#include "Services/KeychainStore.h"
#include "Services/OpenAIClient.h"
#include "Services/TextInsertionService.h"
#include "Support/ZorvanError.h"

namespace {

// These strings are the names the values are stored under. After a rename the constructor would
// look for a name that an existing store lacks and use the fallback instead.
const QString shouldPolishTranscriptKey = QStringLiteral("shouldPolishTranscript");
const QString polishPromptKey = QStringLiteral("polishPrompt");
const QString transcriptionModeKey = QStringLiteral("transcriptionMode");
const QString autoCopyTranscriptKey = QStringLiteral("autoCopyTranscript");
const QString showMenuBarIconKey = QStringLiteral("showMenuBarIcon");
const QString translationLanguageCodeKey = QStringLiteral("translationLanguageCode");
const QString typedCharacterCountKey = QStringLiteral("typedCharacterCount");
const QString typedWordCountKey = QStringLiteral("typedWordCount");

} // namespace

AppModel::AppModel(std::shared_ptr<AudioRecorder> audioRecorder, std::shared_ptr<OpenAIClient> openAIClient,
                   std::shared_ptr<KeychainStore> keychainStore,
                   std::shared_ptr<GlobalPushToTalkMonitor> pushToTalkMonitor,
                   std::shared_ptr<TextInsertionService> textInsertionService,
                   std::shared_ptr<InputSourceLanguageDetector> inputSourceLanguageDetector,
                   std::shared_ptr<AppUpdateClient> appUpdateClient, Environment environment, QObject *parent)
    : QObject(parent), m_audioRecorder(std::move(audioRecorder)), m_openAIClient(std::move(openAIClient)),
      m_keychainStore(std::move(keychainStore)), m_pushToTalkMonitor(std::move(pushToTalkMonitor)),
      m_textInsertionService(std::move(textInsertionService)),
      m_inputSourceLanguageDetector(std::move(inputSourceLanguageDetector)),
      m_appUpdateClient(std::move(appUpdateClient)), m_environment(std::move(environment))
{
    // The baseline for notifyDerivedProperties must exist before the setters below run. It is
    // taken from the members' initial values, so a setting that changes a computed result counts
    // as a change.
    m_announcedRequiresOnboarding = requiresOnboarding();
    m_announcedTranslationLanguageSummary = translationLanguageSummary();

    // Read once here, because the property is declared CONSTANT and has no signal to report a
    // later shortcut.
    m_triggerDisplay = m_pushToTalkMonitor->shortcut().displayString;

    // A setting that only lives in memory is lost at quit; say so.
    m_environment.keyValueStore->setSaveFailureHandler([this](const QString &reason) {
        // Installed ahead of the load below, so a failure to save the settings written back there
        // is reported too.
        presentError(QStringLiteral("Couldn't save the settings (") + reason +
                     QStringLiteral("). Changes will be lost when Zorvan quits."));
    });

    // Assigning through the setters writes every setting back in its normal
    // form; the store saves all of it at most once, and not at all when
    // nothing changed.
    {
        // The group lasts until the closing brace, which ends it before permissions are refreshed.
        // Moving the later calls inside would put their work under the group as well.
        const KeyValueStore::WriteGroup writeGroup(*m_environment.keyValueStore);
        const KeyValueStore &defaults = *m_environment.keyValueStore;
        // A missing entry and the member's initial value agree here: false meets false, so no
        // signal fires, yet false is still written.
        setShouldPolishTranscript(defaults.boolValue(shouldPolishTranscriptKey).value_or(false));
        setPolishPrompt(defaults.stringValue(polishPromptKey).value_or(QString()));
        setTranscriptionMode(
            TranscriptionMode::fromRawValue(defaults.stringValue(transcriptionModeKey).value_or(QString()))
                .value_or(TranscriptionMode::fast));
        setTranslationLanguageCode(
            TranslationLanguageCatalog::normalizedCode(defaults.stringValue(translationLanguageCodeKey))
                .value_or(QString()));
        setAutoCopyTranscript(defaults.boolValue(autoCopyTranscriptKey).value_or(true));
        setShowMenuBarIcon(defaults.boolValue(showMenuBarIconKey).value_or(false));

        // This setter and the next one fill only the members; neither writes to the store.
        setCustomDictionaryEntries(loadCustomDictionaryEntries(defaults));
        setTypingStatistics({defaults.integerValue(typedCharacterCountKey).value_or(0),
                             defaults.integerValue(typedWordCountKey).value_or(0)});
        loadStoredAPIKeyMetadata();
    }
    refreshPermissions(true);
    setStatusMessage(defaultStatusMessage());
    startObservingInputSourceChanges();
}

// The input-source observer is a connection with this object as context, so it
// goes away with the model; the monitors stay installed.
AppModel::~AppModel()
{
    // The handler holds a bare pointer to this object, while the shared store may live on and fail
    // a save later.
    m_environment.keyValueStore->setSaveFailureHandler({});
}

void AppModel::setApiKeyDraft(const QString &value)
{
    assign(m_apiKeyDraft, value, &AppModel::apiKeyDraftChanged);
}

void AppModel::setShouldPolishTranscript(bool value)
{
    assign(m_shouldPolishTranscript, value, &AppModel::shouldPolishTranscriptChanged);
    // Outside any test of assign's result, so a value equal to the current one is written too.
    m_environment.keyValueStore->setBool(shouldPolishTranscriptKey, value);
}

void AppModel::setPolishPrompt(const QString &value)
{
    assign(m_polishPrompt, value, &AppModel::polishPromptChanged);
    // A prompt of spaces alone stays in the member as typed but has its entry removed, so the next
    // start loads an empty prompt. Any other prompt is stored untrimmed.
    if (value.trimmed().isEmpty())
        m_environment.keyValueStore->remove(polishPromptKey);
    else
        m_environment.keyValueStore->setString(polishPromptKey, value);
}

void AppModel::setTranscriptionMode(TranscriptionMode value)
{
    assign(m_transcriptionMode, value, &AppModel::transcriptionModeChanged);
    m_environment.keyValueStore->setString(transcriptionModeKey, value.rawValue());
}

void AppModel::setAutoCopyTranscript(bool value)
{
    assign(m_autoCopyTranscript, value, &AppModel::autoCopyTranscriptChanged);
    m_environment.keyValueStore->setBool(autoCopyTranscriptKey, value);
}

void AppModel::setShowMenuBarIcon(bool value)
{
    assign(m_showMenuBarIcon, value, &AppModel::showMenuBarIconChanged);
    m_environment.keyValueStore->setBool(showMenuBarIconKey, value);
}

void AppModel::setTranslationLanguageCode(const QString &value)
{
    // The raw value is stored and announced before it is normalized, so an observer can briefly
    // see a code that is about to be replaced.
    if (assign(m_translationLanguageCode, value, &AppModel::translationLanguageCodeChanged))
        notifyDerivedProperties();
    const QString normalized = TranslationLanguageCatalog::normalizedCode(value).value_or(QString());
    // The nested call stores the normalized code and does the persisting; returning here keeps the
    // raw one out of the store. A code without a normal form becomes empty, and the nested call
    // then removes the entry. The recursion ends because a normalized code must normalize to
    // itself.
    if (normalized != value) {
        setTranslationLanguageCode(normalized);
        return;
    }
    if (value.isEmpty())
        m_environment.keyValueStore->remove(translationLanguageCodeKey);
    else
        m_environment.keyValueStore->setString(translationLanguageCodeKey, value);
}

void AppModel::setStatusMessage(const QString &value)
{
    assign(m_statusMessage, value, &AppModel::statusMessageChanged);
}

void AppModel::setErrorMessage(const std::optional<QString> &value)
{
    assign(m_errorMessage, value, &AppModel::errorMessageChanged);
}

void AppModel::setIsBusy(bool value)
{
    assign(m_isBusy, value, &AppModel::isBusyChanged);
}

void AppModel::setIsRecording(bool value)
{
    assign(m_isRecording, value, &AppModel::isRecordingChanged);
}

void AppModel::setHasStoredAPIKey(bool value)
{
    if (assign(m_hasStoredAPIKey, value, &AppModel::hasStoredAPIKeyChanged))
        notifyDerivedProperties();
}

void AppModel::setTriggerRegistrationError(const std::optional<QString> &value)
{
    if (assign(m_triggerRegistrationError, value, &AppModel::triggerRegistrationErrorChanged))
        notifyDerivedProperties();
}

void AppModel::setAccessibilityPermissionGranted(bool value)
{
    assign(m_accessibilityPermissionGranted, value, &AppModel::accessibilityPermissionGrantedChanged);
}

void AppModel::setMicrophonePermissionState(AudioRecorder::PermissionState value)
{
    if (assign(m_microphonePermissionState, value, &AppModel::microphonePermissionStateChanged))
        notifyDerivedProperties();
}

void AppModel::setCustomDictionaryEntries(const QList<CustomDictionaryEntry> &value)
{
    assign(m_customDictionaryEntries, value, &AppModel::customDictionaryEntriesChanged);
}

void AppModel::setRecentTranscripts(const QList<TranscriptEntry> &value)
{
    assign(m_recentTranscripts, value, &AppModel::recentTranscriptsChanged);
}

void AppModel::setTypingStatistics(const TypingStatistics &value)
{
    assign(m_typingStatistics, value, &AppModel::typingStatisticsChanged);
}

void AppModel::setAvailableAppUpdate(const std::optional<AppUpdate> &value)
{
    // Taken before the assignment to detect a change of presence. Replacing one update with
    // another signals availableAppUpdateChanged alone; going from none to one signals both.
    const bool hadUpdate = hasAvailableAppUpdate();
    assign(m_availableAppUpdate, value, &AppModel::availableAppUpdateChanged);
    if (hadUpdate != hasAvailableAppUpdate())
        Q_EMIT hasAvailableAppUpdateChanged();
}

void AppModel::setActiveSession(const std::optional<DictationSession> &value)
{
    // No comparison here: clearing a session that is already empty still signals.
    m_activeSession = value;
    Q_EMIT activeSessionChanged();
}

void AppModel::setInputSourceObserver(const std::optional<QMetaObject::Connection> &value)
{
    m_inputSourceObserver = value;
    Q_EMIT inputSourceObserverChanged();
}

void AppModel::notifyDerivedProperties()
{
    const bool onboarding = requiresOnboarding();
    if (onboarding != m_announcedRequiresOnboarding) {
        // Updated before the signal, so a slot that leads back into this method finds the new
        // value and does not announce it twice.
        m_announcedRequiresOnboarding = onboarding;
        Q_EMIT requiresOnboardingChanged();
    }
    const QString summary = translationLanguageSummary();
    if (summary != m_announcedTranslationLanguageSummary) {
        m_announcedTranslationLanguageSummary = summary;
        Q_EMIT translationLanguageSummaryChanged();
    }
}

void AppModel::presentError(const QString &message)
{
    // An identical message shown twice in a row signals once, since assign sees no difference.
    setErrorMessage(message);
}

QString AppModel::localizedMessage(const std::exception_ptr &error)
{
    // Rethrowing is the way to reach the type behind an exception_ptr. The pointer must not be
    // null. The specific handlers come before std::exception, because the first matching handler
    // wins.
    try {
        std::rethrow_exception(error);
    } catch (const ZorvanError &zorvanError) {
        return zorvanError.errorDescription();
    } catch (const PlatformError &platformError) {
        return platformError.message();
    } catch (const std::exception &other) {
        const QString description = QString::fromLocal8Bit(other.what());
        if (!description.isEmpty())
            return description;
    } catch (...) {
    }
    // Reached by an exception with an empty what() text and by one that is not a std::exception,
    // so the user gets a sentence in either case.
    return QStringLiteral("The operation couldn't be completed.");
}
