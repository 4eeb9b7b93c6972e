/*
 * Declares a widget that is complete once its constructor returns and then follows the model it
 * was given. The private make functions build the parts, and the refresh functions carry values
 * from the model to the widgets. The public accessors hand out those inner widgets, which stay
 * owned by the page's widget tree, so callers must not delete them or keep them beyond the page's
 * life.
 */
#pragma once

#include "Services/AudioRecorder.h"
#include "Views/OpenAIKeyHelpSheet.h"
#include "Views/PermissionSettingsRow.h"

#include <QPointer>
#include <QWidget>

class AppModel;
class CapsuleButton;
class DetailPage;
class InlineNotice;
class QLineEdit;
class SettingsDivider;
class ToggleSettingsRow;
class TranscriptionModeSettingsRow;
class TranslationSettingsRow;
class ZorvanPromptEditor;

// The Settings page: transcription priority and API key, the trigger
// shortcuts, the menu-bar icon, clean-up, translation, auto-copy and the three
// permissions. Every control is bound to the model; the page's only state is
// whether the API-key help sheet is shown.
class SettingsView : public QWidget {
    Q_OBJECT
public:
    // Keeps a reference to the model, which must therefore outlive the page.
    explicit SettingsView(AppModel &model, QWidget *parent = nullptr);

    // Derived from the sheet pointer, so there is no separate flag that could disagree with it.
    bool showsOpenAIKeyHelp() const { return helpSheet != nullptr; }
    void setShowsOpenAIKeyHelp(bool shows);
    // Null whenever no sheet is open.
    OpenAIKeyHelpSheet *openAIKeyHelpSheet() const { return helpSheet; }

    // The permission rows as drawn for a model state.
    static PermissionSettingsRow::Content accessibilityRowContent(bool granted);
    static PermissionSettingsRow::Content keyboardMonitoringRowContent(bool hasRegistrationError);
    static PermissionSettingsRow::Content microphoneRowContent(AudioRecorder::PermissionState state);

    DetailPage *page() const { return detailPage; }
    QLineEdit *apiKeyField() const { return keyField; }
    CapsuleButton *saveButton() const { return saveKeyButton; }
    CapsuleButton *clearSavedKeyButton() const { return clearKeyButton; }
    CapsuleButton *apiKeyHelpButton() const { return keyHelpButton; }
    QWidget *apiKeyEntryForm() const { return keyEntryForm; }
    QWidget *apiKeySavedRow() const { return keySavedRow; }
    InlineNotice *triggerRegistrationNotice() const { return triggerNotice; }
    ToggleSettingsRow *menuBarIconRow() const { return menuBarRow; }
    ToggleSettingsRow *cleanUpRow() const { return polishRow; }
    ZorvanPromptEditor *promptEditor() const { return polishEditor; }
    QWidget *cleanUpDetails() const { return polishDetails; }
    TranslationSettingsRow *translationRow() const { return translateRow; }
    ToggleSettingsRow *autoCopyRow() const { return copyRow; }
    TranscriptionModeSettingsRow *transcriptionModeRow() const { return modeRow; }
    PermissionSettingsRow *accessibilityRow() const { return accessibilityPermissionRow; }
    PermissionSettingsRow *keyboardMonitoringRow() const { return keyboardPermissionRow; }
    PermissionSettingsRow *microphoneRow() const { return microphonePermissionRow; }

Q_SIGNALS:
    // Sent after the state has changed, in both directions, and also when the user dismisses the
    // sheet.
    void showsOpenAIKeyHelpChanged(bool shows);

private:
    // Each of these runs once during construction and returns a widget without a parent; the
    // caller takes it over by adding it to a section, surface or layout.
    QWidget *makeOpenAISection();
    QWidget *makeGeneralSection();
    QWidget *makePermissionsSection();
    QWidget *makeAPIKeyEntryForm();
    QWidget *makeAPIKeySavedRow();
    QWidget *makeCleanUpBlock();

    // These only read the model and write to widgets, and need the member pointers below to be
    // set.
    void refreshAPIKeyBlock();
    void refreshAPIKeyDraft();
    void refreshTriggerNotice();
    void refreshPermissions();
    void refreshSettings();

    AppModel &model;
    // The widget pointers are null only until the constructor has built the sections; after that
    // they are not reassigned.
    DetailPage *detailPage = nullptr;
    TranscriptionModeSettingsRow *modeRow = nullptr;
    QWidget *keyEntryForm = nullptr;
    QWidget *keySavedRow = nullptr;
    QLineEdit *keyField = nullptr;
    CapsuleButton *saveKeyButton = nullptr;
    CapsuleButton *clearKeyButton = nullptr;
    CapsuleButton *keyHelpButton = nullptr;
    SettingsDivider *triggerNoticeDivider = nullptr;
    InlineNotice *triggerNotice = nullptr;
    ToggleSettingsRow *menuBarRow = nullptr;
    ToggleSettingsRow *polishRow = nullptr;
    QWidget *polishDetails = nullptr;
    ZorvanPromptEditor *polishEditor = nullptr;
    TranslationSettingsRow *translateRow = nullptr;
    ToggleSettingsRow *copyRow = nullptr;
    PermissionSettingsRow *accessibilityPermissionRow = nullptr;
    PermissionSettingsRow *keyboardPermissionRow = nullptr;
    PermissionSettingsRow *microphonePermissionRow = nullptr;
    // Becomes null by itself if the sheet is destroyed without finishing, for example together
    // with its parent window.
    QPointer<OpenAIKeyHelpSheet> helpSheet;
};
