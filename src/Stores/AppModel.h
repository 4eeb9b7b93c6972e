/*
 * Declares the state that screens observe and the operations that carry a dictation from the
 * trigger to another application. Screens read through getters and properties, write the key draft
 * and settings through public setters, and learn of changes from signals without arguments.
 * Private setters guard the rest, mostly through assign, which compares before it stores and
 * signals. A dictation travels as a DictationSession, is finished by transcribeAndDeliver, and its
 * InsertionOutcome feeds the final status text. Computed properties have no field of their own, so
 * the last announced results are kept beside the state for comparison.
 */
#pragma once

#include "Models/AppUpdate.h"
#include "Models/TranscriptionMode.h"
#include "Models/TranslationLanguage.h"
#include "Services/AudioRecorder.h"
#include "Services/InputLanguageHint.h"
#include "Services/TextInsertionTarget.h"

#include <QDateTime>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>
#include <exception>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

// Declarations are enough here because the header mentions these types only through shared_ptr and
// references. AudioRecorder is included instead, since its nested PermissionState is used by
// value.
class Accessibility;
class AppUpdateClient;
class Clock;
class GlobalPushToTalkMonitor;
class InputSourceLanguageDetector;
class InputSourceProvider;
class KeychainStore;
class KeyValueStore;
class MicrophoneAuthorization;
class OpenAIClient;
class Pasteboard;
class TextInsertionService;
class Workspace;

// The application's one observable object: settings, permission state, the
// dictation pipeline from trigger to inserted text, the custom dictionary,
// recent transcripts, typing statistics, and the status and error texts.
// Main thread only. Every NOTIFY signal fires only when the value changed
// (activeSession and inputSourceObserver: on every assignment).
class AppModel : public QObject {
    Q_OBJECT

public:
    // Equality covers the id and the time as well as the text, so two entries with the same words
    // but different ids are different entries.
    struct TranscriptEntry {
        QUuid id;
        QString text;
        QDateTime createdAt;

        // Needed by assign: comparing two QLists compares their elements.
        bool operator==(const TranscriptEntry &) const = default;
    };

    // Has two notions of sameness. The identity ignores case and accents, while operator== is
    // exact.
    struct CustomDictionaryEntry {
        QString term;
        // Absent means the term has no replacement, which differs from an empty one under
        // operator==.
        std::optional<QString> replacement;

        // The term folded case- and diacritic-insensitively, without any locale.
        QString id() const;
        // Static, so a term can be folded before an entry exists for it.
        static QString identity(const QString &term);

        // Changing a term from "qt" to "Qt" keeps its identity but makes the entry unequal, so
        // setCustomDictionaryEntries still stores and announces the new list.
        bool operator==(const CustomDictionaryEntry &) const = default;
    };

    // The constructor fills this by position, characters first and words second. Both are qint64,
    // so reordering the fields would swap the counts without a compile error.
    struct TypingStatistics {
        qint64 typedCharacterCount = 0;
        qint64 typedWordCount = 0;

        bool operator==(const TypingStatistics &) const = default;
    };

    // The platform facilities the model itself reaches. All are shared with the
    // caller; the model keeps them for its lifetime.
    struct Environment {
        // Must not be null: the constructor and the destructor use it without a check.
        std::shared_ptr<KeyValueStore> keyValueStore;
        std::shared_ptr<Workspace> workspace;
        std::shared_ptr<Accessibility> accessibility;
        std::shared_ptr<MicrophoneAuthorization> microphoneAuthorization;
        std::shared_ptr<Pasteboard> pasteboard;
        std::shared_ptr<InputSourceProvider> inputSourceProvider;
        std::shared_ptr<Clock> clock;
        // The privacy help page; a pane is opened as this address + "?" + anchor.
        QUrl privacySettingsURLPrefix;
    };

private:
    // Properties without WRITE are read-only to the screens. The private section does not hide any
    // of them, because moc does not look at access. Nested types are spelled with AppModel:: since
    // moc records type names as text.
    Q_PROPERTY(QString apiKeyDraft READ apiKeyDraft WRITE setApiKeyDraft NOTIFY apiKeyDraftChanged)
    Q_PROPERTY(QList<AppModel::CustomDictionaryEntry> customDictionaryEntries READ customDictionaryEntries NOTIFY
                   customDictionaryEntriesChanged)
    Q_PROPERTY(
        QList<AppModel::TranscriptEntry> recentTranscripts READ recentTranscripts NOTIFY recentTranscriptsChanged)
    Q_PROPERTY(AppModel::TypingStatistics typingStatistics READ typingStatistics NOTIFY typingStatisticsChanged)
    Q_PROPERTY(std::optional<AppUpdate> availableAppUpdate READ availableAppUpdate NOTIFY availableAppUpdateChanged)
    Q_PROPERTY(QString statusMessage READ statusMessage NOTIFY statusMessageChanged)
    Q_PROPERTY(std::optional<QString> errorMessage READ errorMessage NOTIFY errorMessageChanged)
    Q_PROPERTY(bool isBusy READ isBusy NOTIFY isBusyChanged)
    Q_PROPERTY(bool isRecording READ isRecording NOTIFY isRecordingChanged)
    Q_PROPERTY(bool hasStoredAPIKey READ hasStoredAPIKey NOTIFY hasStoredAPIKeyChanged)
    Q_PROPERTY(std::optional<QString> triggerRegistrationError READ triggerRegistrationError NOTIFY
                   triggerRegistrationErrorChanged)
    Q_PROPERTY(bool accessibilityPermissionGranted READ accessibilityPermissionGranted NOTIFY
                   accessibilityPermissionGrantedChanged)
    Q_PROPERTY(AudioRecorder::PermissionState microphonePermissionState READ microphonePermissionState NOTIFY
                   microphonePermissionStateChanged)
    Q_PROPERTY(std::optional<InputLanguageHint> currentInputLanguageHint READ currentInputLanguageHint NOTIFY
                   currentInputLanguageHintChanged)
    Q_PROPERTY(bool shouldPolishTranscript READ shouldPolishTranscript WRITE setShouldPolishTranscript NOTIFY
                   shouldPolishTranscriptChanged)
    Q_PROPERTY(QString polishPrompt READ polishPrompt WRITE setPolishPrompt NOTIFY polishPromptChanged)
    Q_PROPERTY(TranscriptionMode transcriptionMode READ transcriptionMode WRITE setTranscriptionMode NOTIFY
                   transcriptionModeChanged)
    Q_PROPERTY(
        bool autoCopyTranscript READ autoCopyTranscript WRITE setAutoCopyTranscript NOTIFY autoCopyTranscriptChanged)
    Q_PROPERTY(bool showMenuBarIcon READ showMenuBarIcon WRITE setShowMenuBarIcon NOTIFY showMenuBarIconChanged)
    Q_PROPERTY(QString translationLanguageCode READ translationLanguageCode WRITE setTranslationLanguageCode NOTIFY
                   translationLanguageCodeChanged)
    Q_PROPERTY(QString triggerDisplay READ triggerDisplay CONSTANT)
    // Computed; their signals fire when the value they compute changes.
    Q_PROPERTY(bool requiresOnboarding READ requiresOnboarding NOTIFY requiresOnboardingChanged)
    Q_PROPERTY(bool hasAvailableAppUpdate READ hasAvailableAppUpdate NOTIFY hasAvailableAppUpdateChanged)
    Q_PROPERTY(
        QString translationLanguageSummary READ translationLanguageSummary NOTIFY translationLanguageSummaryChanged)

public:
    // The monitor is asked for its shortcut during construction, so it must not be null. Signals
    // raised while the settings load come before a caller can connect to the object; read the
    // getters for the starting state.
    AppModel(std::shared_ptr<AudioRecorder> audioRecorder, std::shared_ptr<OpenAIClient> openAIClient,
             std::shared_ptr<KeychainStore> keychainStore, std::shared_ptr<GlobalPushToTalkMonitor> pushToTalkMonitor,
             std::shared_ptr<TextInsertionService> textInsertionService,
             std::shared_ptr<InputSourceLanguageDetector> inputSourceLanguageDetector,
             std::shared_ptr<AppUpdateClient> appUpdateClient, Environment environment, QObject *parent = nullptr);
    // Detaches the save failure handler from the store, which other owners may keep alive after
    // the model.
    ~AppModel() override;

    // Readable state.
    const QString &apiKeyDraft() const { return m_apiKeyDraft; }
    // Getters that return a reference give access to the member itself. Copy the value to keep it
    // across a co_await or a call that may change the model, because an assignment in between
    // shows through the reference.
    const QList<CustomDictionaryEntry> &customDictionaryEntries() const { return m_customDictionaryEntries; }
    const QList<TranscriptEntry> &recentTranscripts() const { return m_recentTranscripts; }
    const TypingStatistics &typingStatistics() const { return m_typingStatistics; }
    const std::optional<AppUpdate> &availableAppUpdate() const { return m_availableAppUpdate; }
    const QString &statusMessage() const { return m_statusMessage; }
    // None means there is no error to show; an empty string would be a different value.
    const std::optional<QString> &errorMessage() const { return m_errorMessage; }
    bool isBusy() const { return m_isBusy; }
    bool isRecording() const { return m_isRecording; }
    bool hasStoredAPIKey() const { return m_hasStoredAPIKey; }
    const std::optional<QString> &triggerRegistrationError() const { return m_triggerRegistrationError; }
    bool accessibilityPermissionGranted() const { return m_accessibilityPermissionGranted; }
    AudioRecorder::PermissionState microphonePermissionState() const { return m_microphonePermissionState; }
    const std::optional<InputLanguageHint> &currentInputLanguageHint() const { return m_currentInputLanguageHint; }
    const QString &triggerDisplay() const { return m_triggerDisplay; }

    // Written by the screens. The six settings persist on every assignment.
    void setApiKeyDraft(const QString &value);
    bool shouldPolishTranscript() const { return m_shouldPolishTranscript; }
    void setShouldPolishTranscript(bool value);
    const QString &polishPrompt() const { return m_polishPrompt; }
    void setPolishPrompt(const QString &value);
    TranscriptionMode transcriptionMode() const { return m_transcriptionMode; }
    void setTranscriptionMode(TranscriptionMode value);
    bool autoCopyTranscript() const { return m_autoCopyTranscript; }
    void setAutoCopyTranscript(bool value);
    bool showMenuBarIcon() const { return m_showMenuBarIcon; }
    void setShowMenuBarIcon(bool value);
    const QString &translationLanguageCode() const { return m_translationLanguageCode; }
    // The getter may return something other than what was passed, since the code is normalized. An
    // observer can then be signalled twice, first for the raw code and then for the normalized
    // one.
    void setTranslationLanguageCode(const QString &value);

    // Start-up and permissions.
    void startAppServices();
    void refreshPermissions(bool refreshInputLanguage);
    void requestAccessibilityAccess();
    void openSettingsPane(const QString &anchor);
    // Computed on each call. If it comes to depend on another field, that field's setter must call
    // notifyDerivedProperties, or observers keep the old answer.
    bool requiresOnboarding() const;

    // API key.
    void saveAPIKey();
    void clearAPIKey();

    // Custom dictionary.
    static std::optional<QString> normalizedCustomDictionaryText(const QString &text);
    // Returns a new list and cannot touch the model, being static. A result takes effect once it
    // is passed to setCustomDictionaryEntries.
    static QList<CustomDictionaryEntry> updatedCustomDictionaryEntries(const QList<CustomDictionaryEntry> &entries,
                                                                       const CustomDictionaryEntry &adding);
    bool addCustomDictionaryEntry(const QString &term, const std::optional<QString> &replacement,
                                  bool replacementEnabled);
    void removeCustomDictionaryEntry(const CustomDictionaryEntry &entry);
    void clearCustomDictionary();
    static std::optional<QString> customDictionaryGuidance(const QList<CustomDictionaryEntry> &entries);

    // Updates and small queries.
    QCoro::Task<> checkForAppUpdate();
    // Follows directly from the optional, so there is no second flag to keep in step.
    // setAvailableAppUpdate announces it when presence changes.
    bool hasAvailableAppUpdate() const { return m_availableAppUpdate.has_value(); }
    static std::optional<TranslationLanguage> translationLanguage(const std::optional<QString> &code);
    QString translationLanguageSummary() const;
    // The version reported to the update feed: the marketing version, else the
    // build version, else "0.0.0".
    static QString currentAppVersion(const std::optional<QString> &shortVersion,
                                     const std::optional<QString> &buildVersion);

    // Recent transcripts and statistics.
    static QList<TranscriptEntry> updatedTranscriptHistory(const QList<TranscriptEntry> &history, const QString &text,
                                                           const QDateTime &now);
    // Works on the statistics it is given and returns new ones, so the caller decides when they
    // reach the model.
    static TypingStatistics updatedTypingStatistics(const TypingStatistics &statistics,
                                                    const QString &withInsertedTranscript);
    void copyTranscript(const TranscriptEntry &entry);
    void clearTranscript();

    // The trigger operations; the monitor's handlers run them as queued tasks.
    QCoro::Task<> globalPressToTalkBegan();
    // Like the other member coroutines, this keeps a plain pointer to the model while suspended,
    // so the model must outlive the running task.
    QCoro::Task<> globalPressToTalkEnded();
    QCoro::Task<> globalToggleRecordingBegan();
    QCoro::Task<> globalToggleRecordingEnded();

    static bool shouldTranslateTranscript(const std::optional<TranslationLanguage> &to,
                                          const std::optional<InputLanguageHint> &from);

Q_SIGNALS:
    // Signals passed to assign must take no arguments, because it expects a pointer of type void
    // (AppModel::*)(). Listeners fetch the new value through the getter.
    void apiKeyDraftChanged();
    void customDictionaryEntriesChanged();
    void recentTranscriptsChanged();
    void typingStatisticsChanged();
    void availableAppUpdateChanged();
    void statusMessageChanged();
    void errorMessageChanged();
    void isBusyChanged();
    void isRecordingChanged();
    void hasStoredAPIKeyChanged();
    void triggerRegistrationErrorChanged();
    void accessibilityPermissionGrantedChanged();
    void microphonePermissionStateChanged();
    void currentInputLanguageHintChanged();
    void shouldPolishTranscriptChanged();
    void polishPromptChanged();
    void transcriptionModeChanged();
    void autoCopyTranscriptChanged();
    void showMenuBarIconChanged();
    void translationLanguageCodeChanged();
    // Raised by notifyDerivedProperties, not by the setters directly; the same holds for
    // translationLanguageSummaryChanged.
    void requiresOnboardingChanged();
    void hasAvailableAppUpdateChanged();
    void translationLanguageSummaryChanged();
    // Private state, observed as well.
    void hasStartedServicesChanged();
    // Tells a listener that the session was assigned but nothing of its content, which includes
    // the API key.
    void activeSessionChanged();
    void isGlobalTriggerHeldChanged();
    void isToggleRecordingRequestedChanged();
    void inputSourceObserverChanged();
    void lastInputSourceChangeAtChanged();
    void lastRecordingStartedAtChanged();
    void cachedAPIKeyChanged();

private:
    // Kept in the session so that the finishing steps can tell how the recording was started;
    // finishFailureMessage takes it as an optional for the case without a session.
    enum class DictationSource { fnHold, fnToggle };

    // Gathers what one dictation needs by value, so it does not shift with the model's state. It
    // has no operator==, which rules out assign; setActiveSession therefore stores and signals
    // unconditionally.
    struct DictationSession {
        DictationSource source = DictationSource::fnHold;
        // Holds the application through a shared pointer, so that object lives at least as long as
        // the session. Check for none before use.
        std::optional<TextInsertionTarget> insertionTarget;
        // A copy: a later change of m_currentInputLanguageHint leaves it as it is.
        std::optional<InputLanguageHint> transcriptionLanguage;
        bool replaceTriggerSpace = false;
        // Separate from m_cachedAPIKey, so resetting the cache does not alter a session already
        // under way. Keep it out of properties and messages.
        QString apiKey;
    };

    // Build it through the three functions below, which keep the kind and the name consistent:
    // inserted("Editor") gives Kind::inserted with "Editor", while notInserted() leaves the name
    // empty.
    struct InsertionOutcome {
        enum class Kind { inserted, failed, notInserted };
        Kind kind = Kind::notInserted;
        QString appName;

        static InsertionOutcome inserted(QString appName) { return {Kind::inserted, std::move(appName)}; }
        static InsertionOutcome failed(QString appName) { return {Kind::failed, std::move(appName)}; }
        // Relies on the initial value of kind; changing that default would change what this
        // returns.
        static InsertionOutcome notInserted() { return {}; }
    };

    // Assignment with change notification: stores and notifies only a different value.
    template <typename T> bool assign(T &field, const T &value, void (AppModel::*changed)())
    {
        // T is deduced from both arguments, so the value must have exactly the field's type, and
        // that type needs operator==. With m_isBusy false, assigning false ends here without a
        // signal.
        if (field == value)
            return false;
        field = value;
        // Directly connected slots run inside this call and may call back into the model. The
        // field already holds the new value, so their getters agree with the signal.
        Q_EMIT(this->*changed)();
        // Lets a setter do follow-up work, such as notifyDerivedProperties, just when something
        // changed.
        return true;
    }
    void setStatusMessage(const QString &value);
    void setErrorMessage(const std::optional<QString> &value);
    void setIsBusy(bool value);
    void setIsRecording(bool value);
    void setHasStoredAPIKey(bool value);
    void setTriggerRegistrationError(const std::optional<QString> &value);
    void setAccessibilityPermissionGranted(bool value);
    void setMicrophonePermissionState(AudioRecorder::PermissionState value);
    // Changes memory and signals, nothing more. Keeping the dictionary or the statistics across a
    // restart takes a separate write to the store.
    void setCustomDictionaryEntries(const QList<CustomDictionaryEntry> &value);
    void setRecentTranscripts(const QList<TranscriptEntry> &value);
    void setTypingStatistics(const TypingStatistics &value);
    void setAvailableAppUpdate(const std::optional<AppUpdate> &value);
    void setActiveSession(const std::optional<DictationSession> &value);
    // Replacing or clearing the handle does not disconnect it, as a QMetaObject::Connection does
    // not end its connection when destroyed.
    void setInputSourceObserver(const std::optional<QMetaObject::Connection> &value);
    // Call this after changing anything the computed properties depend on. The setters for the
    // translation code, the stored-key flag, the trigger error and the microphone state do so. A
    // superfluous call costs two computations and signals nothing.
    void notifyDerivedProperties();

    void presentError(const QString &message);
    // Takes an exception_ptr so that a catch block can pass on whatever it caught without naming
    // the type.
    static QString localizedMessage(const std::exception_ptr &error);

    // Start-up and permissions.
    QString defaultStatusMessage() const;
    void startObservingInputSourceChanges();

    // Dictation start.
    QCoro::Task<> startRecording(DictationSource source);
    bool promoteActiveHoldSessionToToggle();
    QString recordingStatusMessage(const DictationSession &session) const;
    void refreshCurrentInputLanguageHint();
    void handleInputSourceChange(const QDateTime &now);

    // Dictation finish.
    QCoro::Task<> stopRecordingAndTranscribe();
    // Everything after the stop; throws what ends the pipeline with the failure text.
    // Both are awaited at once by their callers, so references stay valid.
    QCoro::Task<> transcribeAndDeliver(const std::optional<DictationSession> &session,
                                       const AudioRecorder::FinishedRecording &finished);
    static QString finishFailureMessage(const std::optional<DictationSource> &source);
    QCoro::Task<InsertionOutcome> insertTranscriptIfNeeded(const std::optional<DictationSession> &session,
                                                           const QString &transcript);
    // Takes the insertion result as a value, so the wording can depend on its kind and application
    // name without asking the target again.
    QString finalStatusMessage(const std::optional<DictationSession> &session,
                               const InsertionOutcome &insertionOutcome) const;
    static QString transcriptionPrompt(const QString &guidance);
    static QString applicationName(const std::optional<TextInsertionTarget> &target);

    // API key.
    void loadStoredAPIKeyMetadata();
    QString validatedAPIKey();
    // Distinct from setHasStoredAPIKey, which changes the member and signals but does not touch
    // the store.
    void storeHasStoredAPIKey(bool value);

    // Custom dictionary.
    static QList<CustomDictionaryEntry> normalizedCustomDictionaryEntries(const QList<CustomDictionaryEntry> &entries);
    // Receives the store as const and has no model to change; the constructor passes the result to
    // setCustomDictionaryEntries.
    static QList<CustomDictionaryEntry> loadCustomDictionaryEntries(const KeyValueStore &defaults);
    void persistCustomDictionaryEntries();

    // Updates.
    static QString currentAppVersion();

    // Transcripts and statistics.
    static qint64 wordCount(const QString &text);
    // Line feed, carriage return, vertical tab, form feed, next line, line and paragraph separators.
    static bool isLineBreak(QChar character);
    void recordInsertedTranscript(const QString &text);
    void persistTypingStatistics();

    // Observed private state. The session and the cached key hold the API key
    // and stay off the meta-object; their signals still follow the rules.
    Q_PROPERTY(bool hasStartedServices READ hasStartedServices NOTIFY hasStartedServicesChanged)
    Q_PROPERTY(bool isGlobalTriggerHeld READ isGlobalTriggerHeld NOTIFY isGlobalTriggerHeldChanged)
    Q_PROPERTY(bool isToggleRecordingRequested READ isToggleRecordingRequested NOTIFY isToggleRecordingRequestedChanged)
    Q_PROPERTY(bool hasInputSourceObserver READ hasInputSourceObserver NOTIFY inputSourceObserverChanged)
    Q_PROPERTY(std::optional<QDateTime> lastInputSourceChangeAt READ lastInputSourceChangeAt NOTIFY
                   lastInputSourceChangeAtChanged)
    Q_PROPERTY(std::optional<QDateTime> lastRecordingStartedAt READ lastRecordingStartedAt NOTIFY
                   lastRecordingStartedAtChanged)
    bool hasStartedServices() const { return m_hasStartedServices; }
    // Private to C++ callers, yet readable by name through the meta-object because of the property
    // above.
    bool isGlobalTriggerHeld() const { return m_isGlobalTriggerHeld; }
    bool isToggleRecordingRequested() const { return m_isToggleRecordingRequested; }
    // Exposes whether an observer is held, not the connection handle itself.
    bool hasInputSourceObserver() const { return m_inputSourceObserver.has_value(); }
    const std::optional<QDateTime> &lastInputSourceChangeAt() const { return m_lastInputSourceChangeAt; }
    const std::optional<QDateTime> &lastRecordingStartedAt() const { return m_lastRecordingStartedAt; }

    // Stored properties, in declaration order.
    QString m_apiKeyDraft;
    QList<CustomDictionaryEntry> m_customDictionaryEntries;
    QList<TranscriptEntry> m_recentTranscripts;
    TypingStatistics m_typingStatistics;
    std::optional<AppUpdate> m_availableAppUpdate;
    QString m_statusMessage;
    std::optional<QString> m_errorMessage;
    bool m_isBusy = false;
    bool m_isRecording = false;
    bool m_hasStoredAPIKey = false;
    std::optional<QString> m_triggerRegistrationError;
    bool m_accessibilityPermissionGranted = false;
    AudioRecorder::PermissionState m_microphonePermissionState = AudioRecorder::PermissionState::notDetermined;
    std::optional<InputLanguageHint> m_currentInputLanguageHint;
    // The initial values of the polish, mode, auto-copy and menu bar settings match the
    // constructor's fallbacks. Change them together, or a first start without stored settings
    // would signal a change.
    bool m_shouldPolishTranscript = false;
    QString m_polishPrompt;
    TranscriptionMode m_transcriptionMode = TranscriptionMode::fast;
    bool m_autoCopyTranscript = true;
    bool m_showMenuBarIcon = false;
    QString m_translationLanguageCode;
    // Set in the constructor and left alone, as CONSTANT promises to bindings that read it once.
    QString m_triggerDisplay;
    std::shared_ptr<AudioRecorder> m_audioRecorder;
    std::shared_ptr<OpenAIClient> m_openAIClient;
    std::shared_ptr<KeychainStore> m_keychainStore;
    std::shared_ptr<GlobalPushToTalkMonitor> m_pushToTalkMonitor;
    std::shared_ptr<TextInsertionService> m_textInsertionService;
    std::shared_ptr<InputSourceLanguageDetector> m_inputSourceLanguageDetector;
    std::shared_ptr<AppUpdateClient> m_appUpdateClient;
    bool m_hasStartedServices = false;
    // Assign through setActiveSession; writing the member directly would skip the signal.
    std::optional<DictationSession> m_activeSession;
    bool m_isGlobalTriggerHeld = false;
    bool m_isToggleRecordingRequested = false;
    std::optional<QMetaObject::Connection> m_inputSourceObserver;
    std::optional<QDateTime> m_lastInputSourceChangeAt;
    std::optional<QDateTime> m_lastRecordingStartedAt;
    // While the recorder starts (it suspends), no second start may begin.
    bool m_isStartingRecorder = false;
    // Holds the key itself, unlike m_hasStoredAPIKey, which is a bare flag and can therefore be a
    // property.
    std::optional<QString> m_cachedAPIKey;

    // Declared after the services, so it is released before them. The destructor's body runs ahead
    // of both and can still reach the store.
    Environment m_environment;
    // The last values the computed properties were announced with.
    bool m_announcedRequiresOnboarding = false;
    // Compared as text: switching to a code that yields the same summary signals the code but not
    // the summary.
    QString m_announcedTranslationLanguageSummary;
};
