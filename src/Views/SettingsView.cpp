/*
 * Builds the settings page once, then keeps its widgets and the AppModel in step. Data runs in a
 * loop: a user's change calls a setter or action on the model, the model's change signal calls one
 * of the refresh functions, and that function copies the model's value back into the widgets. The
 * make functions create the sections and fill the member pointers that the refresh functions
 * dereference, so all building has to come before the first refresh. The static content functions
 * turn a permission state into the texts, tone and flag of a row, and serve both the first build
 * and later updates.
 */
#include "Views/SettingsView.h"

#include "Stores/AppModel.h"
#include "Support/AppTheme.h"
#include "Views/CapsuleButton.h"
#include "Views/DetailPage.h"
#include "Views/InlineNotice.h"
#include "Views/OpenAIKeyHelpSheet.h"
#include "Views/SettingsDivider.h"
#include "Views/SettingsRow.h"
#include "Views/SettingsSection.h"
#include "Views/SettingsSurface.h"
#include "Views/ShortcutBadge.h"
#include "Views/ShortcutCombinationBadge.h"
#include "Views/StatusPill.h"
#include "Views/ThemedLabel.h"
#include "Views/ToggleSettingsRow.h"
#include "Views/TranscriptionModeSettingsRow.h"
#include "Views/TranslationSettingsRow.h"
#include "Views/ZorvanInputFieldStyle.h"
#include "Views/ZorvanPromptEditor.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace {

// Shared by the saved row and the entry form, so the API key block shows the same detail text in
// either state.
const QString keyringDetail = QStringLiteral("Stored securely in your system keyring.");
// The provider's key prefix followed by three full stops.
const QString apiKeyPlaceholder = QStringLiteral("sk-...");

// True for empty text and for text made of whitespace alone: three spaces trim to nothing, while "
// a " trims to "a" and counts as filled.
bool isBlank(const QString &text)
{
    return text.trimmed().isEmpty();
}

} // namespace

// Works from its argument alone, so the same state gives the same row. The values are positional:
// title, detail, status text, status tone, button label and a closing flag. That flag is false in
// both states here, because a missing grant only turns off auto-insert and is shown with the
// active tone, not as a warning.
PermissionSettingsRow::Content SettingsView::accessibilityRowContent(bool granted)
{
    if (granted)
        return {
            QStringLiteral("Accessibility"), QStringLiteral("Zorvan can type finished text back into the active app."),
            QStringLiteral("Ready"),         StatusPill::Tone::success,
            QStringLiteral("Open Settings"), false};
    return {
        QStringLiteral("Accessibility"),
        QStringLiteral("Optional for auto-insert. Recording still works; transcripts stay in Zorvan and are copied."),
        QStringLiteral("Insert off"),
        StatusPill::Tone::active,
        QStringLiteral("Grant Access"),
        false};
}

// The argument says whether registering the trigger failed; no separate permission value is
// consulted. With true the row takes the warning tone and sets the closing flag, as the denied
// microphone row does.
PermissionSettingsRow::Content SettingsView::keyboardMonitoringRowContent(bool hasRegistrationError)
{
    if (!hasRegistrationError)
        return {QStringLiteral("Keyboard monitoring"),
                QStringLiteral("Ready for Fn and Fn + Space shortcuts."),
                QStringLiteral("Ready"),
                StatusPill::Tone::success,
                QStringLiteral("Open Settings"),
                false};
    return {QStringLiteral("Keyboard monitoring"),
            QStringLiteral("Required so Zorvan can start and stop dictation from other apps."),
            QStringLiteral("Needs attention"),
            StatusPill::Tone::warning,
            QStringLiteral("Grant Access"),
            true};
}

// Of the three states only denied gives a warning with the closing flag set. A permission that has
// not been asked for yet is treated as normal, since the request comes with the first recording.
PermissionSettingsRow::Content SettingsView::microphoneRowContent(AudioRecorder::PermissionState state)
{
    switch (state) {
    case AudioRecorder::PermissionState::authorized:
        return {
            QStringLiteral("Microphone"),    QStringLiteral("Ready to record when you hold Fn or press Fn + Space."),
            QStringLiteral("Ready"),         StatusPill::Tone::success,
            QStringLiteral("Open Settings"), false};
    case AudioRecorder::PermissionState::denied:
        return {QStringLiteral("Microphone"),      QStringLiteral("Enable microphone access in your sound settings."),
                QStringLiteral("Needs attention"), StatusPill::Tone::warning,
                QStringLiteral("Open Settings"),   true};
    // Leaves the switch for the return below it, which also gives a valid row for a value outside
    // the listed enumerators.
    case AudioRecorder::PermissionState::notDetermined:
        break;
    }
    return {QStringLiteral("Microphone"),      QStringLiteral("Zorvan will check the first time you record."),
            QStringLiteral("Asked on record"), StatusPill::Tone::active,
            QStringLiteral("Open Settings"),   false};
}

// The parameter hides the member of the same name, but both refer to the same object. The page
// keeps only this reference, so the model has to outlive it.
SettingsView::SettingsView(AppModel &model, QWidget *parent) : QWidget(parent), model(model)
{
    setObjectName(QStringLiteral("SettingsView"));
    // Created without a parent; adding it to the layout further down makes this widget its owner.
    detailPage = new DetailPage(QStringLiteral("Settings"), QStringLiteral("Shortcut, permissions, and text defaults."),
                                false, 760);
    setWindowTitle(detailPage->title());

    auto *openAI =
        new SettingsSection(QStringLiteral("OpenAI"),
                            QStringLiteral("Use your own key for transcription, translation, and cleanup."), true);
    openAI->addContent(makeOpenAISection());
    detailPage->addContent(openAI);

    auto *general = new SettingsSection(QStringLiteral("Zorvan"), std::nullopt, false);
    general->addContent(makeGeneralSection());
    detailPage->addContent(general);

    auto *permissions = new SettingsSection(QStringLiteral("Permissions"), std::nullopt, true);
    permissions->addContent(makePermissionsSection());
    detailPage->addContent(permissions);

    // Zero margins let the detail page fill the whole widget, leaving the spacing to the page
    // itself.
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(detailPage);

    // Seven signals share one slot that rewrites all the plain settings, so a new setting of this
    // kind needs both a connection here and a line in refreshSettings().
    connect(&model, &AppModel::transcriptionModeChanged, this, &SettingsView::refreshSettings);
    connect(&model, &AppModel::showMenuBarIconChanged, this, &SettingsView::refreshSettings);
    connect(&model, &AppModel::shouldPolishTranscriptChanged, this, &SettingsView::refreshSettings);
    connect(&model, &AppModel::polishPromptChanged, this, &SettingsView::refreshSettings);
    connect(&model, &AppModel::translationLanguageCodeChanged, this, &SettingsView::refreshSettings);
    connect(&model, &AppModel::translationLanguageSummaryChanged, this, &SettingsView::refreshSettings);
    connect(&model, &AppModel::autoCopyTranscriptChanged, this, &SettingsView::refreshSettings);
    connect(&model, &AppModel::hasStoredAPIKeyChanged, this, &SettingsView::refreshAPIKeyBlock);
    connect(&model, &AppModel::apiKeyDraftChanged, this, &SettingsView::refreshAPIKeyDraft);
    // A registration error shows in two places, as the notice under the shortcuts and as the state
    // of the keyboard monitoring row, so this signal drives two slots.
    connect(&model, &AppModel::triggerRegistrationErrorChanged, this, &SettingsView::refreshTriggerNotice);
    connect(&model, &AppModel::triggerRegistrationErrorChanged, this, &SettingsView::refreshPermissions);
    connect(&model, &AppModel::accessibilityPermissionGrantedChanged, this, &SettingsView::refreshPermissions);
    connect(&model, &AppModel::microphonePermissionStateChanged, this, &SettingsView::refreshPermissions);

    // The signals report later changes only, so the starting values are copied in by hand. This
    // must stay after the make calls above, because the refresh functions use the widgets those
    // calls create.
    refreshSettings();
    refreshAPIKeyBlock();
    refreshAPIKeyDraft();
    refreshTriggerNotice();
    refreshPermissions();
}

// Puts both forms of the API key block into the surface, one after the other. refreshAPIKeyBlock()
// then hides one of them, so switching between them needs no rebuilding.
QWidget *SettingsView::makeOpenAISection()
{
    auto *surface = new SettingsSurface;
    modeRow = new TranscriptionModeSettingsRow(QStringLiteral("Transcription priority"),
                                               QStringLiteral("Choose faster results or better transcript quality."));
    // Passes the choice on to the model; the row's selection is set from the model's value in
    // refreshSettings().
    connect(modeRow, &TranscriptionModeSettingsRow::selectionChanged, this,
            [this](TranscriptionMode mode) { model.setTranscriptionMode(mode); });
    surface->addContent(modeRow);
    surface->addContent(new SettingsDivider);
    keySavedRow = makeAPIKeySavedRow();
    keyEntryForm = makeAPIKeyEntryForm();
    surface->addContent(keySavedRow);
    surface->addContent(keyEntryForm);
    return surface;
}

// Shown while a key is stored. The accessory stacks the status pill above the clear button, both
// aligned right.
QWidget *SettingsView::makeAPIKeySavedRow()
{
    auto *accessory = new QWidget;
    auto *stack = new QVBoxLayout(accessory);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(8);
    stack->addWidget(new StatusPill(QStringLiteral("Saved"), StatusPill::Tone::success), 0, Qt::AlignRight);
    clearKeyButton = new CapsuleButton(QStringLiteral("Clear Saved Key"), CapsuleButton::Kind::bordered);
    clearKeyButton->setDestructive(true);
    // Only asks the model to clear the key. The row gives way to the entry form when
    // hasStoredAPIKeyChanged arrives, so nothing here changes visibility.
    connect(clearKeyButton, &QPushButton::clicked, this, [this] { model.clearAPIKey(); });
    stack->addWidget(clearKeyButton, 0, Qt::AlignRight);
    return new SettingsRow(QStringLiteral("API key"), keyringDetail, Qt::AlignTop, accessory);
}

// Shown while no key is stored. Typing updates the model's draft, and the Save button asks the
// model to store that draft, so the button's handler never reads the field itself.
QWidget *SettingsView::makeAPIKeyEntryForm()
{
    auto *form = new QWidget;
    auto *stack = new QVBoxLayout(form);
    stack->setContentsMargins(16, 16, 16, 16);
    stack->setSpacing(12);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    texts->addWidget(new ThemedLabel(QStringLiteral("API key"), AppTheme::rowTitle()));
    texts->addWidget(new ThemedLabel(keyringDetail, AppTheme::rowDetail(), ThemedLabel::Foreground::secondary, true));
    stack->addLayout(texts);

    auto *entry = new QHBoxLayout;
    entry->setSpacing(10);
    keyField = new QLineEdit;
    // Masks the characters on screen only; text() still returns what was typed, which the
    // comparison in refreshAPIKeyDraft() depends on.
    keyField->setEchoMode(QLineEdit::Password);
    keyField->setPlaceholderText(apiKeyPlaceholder);
    keyField->setAccessibleName(QStringLiteral("API key"));
    zorvanInputFieldStyle(keyField);
    // The field only edits the draft: Return saves nothing.
    connect(keyField, &QLineEdit::textEdited, this, [this](const QString &text) { model.setApiKeyDraft(text); });
    // The stretch of 1 gives the field the spare width, while the Save button keeps its own size.
    entry->addWidget(keyField, 1);
    saveKeyButton = new CapsuleButton(QStringLiteral("Save"), CapsuleButton::Kind::borderedProminent);
    connect(saveKeyButton, &QPushButton::clicked, this, [this] { model.saveAPIKey(); });
    entry->addWidget(saveKeyButton);
    stack->addLayout(entry);

    keyHelpButton = new CapsuleButton(QStringLiteral("How to get an API key"), CapsuleButton::Kind::bordered);
    keyHelpButton->setSymbol(QStringLiteral("questionmark.circle"));
    // Goes through the setter, so pressing the button while the sheet is open does not create a
    // second one.
    connect(keyHelpButton, &QPushButton::clicked, this, [this] { setShowsOpenAIKeyHelp(true); });
    stack->addWidget(keyHelpButton, 0, Qt::AlignLeft);
    return form;
}

// Builds the shortcut rows, the trigger notice, and the menu bar, clean-up, translation and copy
// rows. Rows whose state changes later are kept in members; the two shortcut rows are not.
QWidget *SettingsView::makeGeneralSection()
{
    // Read once while building, so the shortcut texts keep this value for the life of the page.
    // With "Fn" the first row reads "Hold Fn to record. Release Fn to insert." and its badge "Hold
    // Fn".
    const QString t = model.triggerDisplay();
    auto *surface = new SettingsSurface;

    surface->addContent(new SettingsRow(QStringLiteral("Hold dictation"),
                                        QStringLiteral("Hold ") + t + QStringLiteral(" to record. Release ") + t +
                                            QStringLiteral(" to insert."),
                                        Qt::AlignVCenter, new ShortcutBadge(QStringLiteral("Hold ") + t)));
    surface->addContent(new SettingsDivider);
    surface->addContent(new SettingsRow(QStringLiteral("Toggle dictation"),
                                        QStringLiteral("Press ") + t +
                                            QStringLiteral(" + Space to start. Press Space or ") + t +
                                            QStringLiteral(" again to insert."),
                                        Qt::AlignVCenter, new ShortcutCombinationBadge(t, QStringLiteral("Space"))));
    // The notice has a divider of its own that is shown and hidden with it. The divider added
    // after the notice stays visible, so exactly one line separates the neighbouring rows when
    // there is no error.
    triggerNoticeDivider = new SettingsDivider;
    triggerNotice = new InlineNotice(QString());
    surface->addContent(triggerNoticeDivider);
    surface->addContent(triggerNotice);
    surface->addContent(new SettingsDivider);

    menuBarRow =
        new ToggleSettingsRow(QStringLiteral("Menu bar icon"),
                              QStringLiteral("Keep Zorvan running in the menu bar after you close the window."));
    connect(menuBarRow, &ToggleSettingsRow::toggled, this, [this](bool on) { model.setShowMenuBarIcon(on); });
    surface->addContent(menuBarRow);
    surface->addContent(new SettingsDivider);
    surface->addContent(makeCleanUpBlock());
    surface->addContent(new SettingsDivider);

    // Starts with the current summary as its detail text; the selected language itself is first
    // set by refreshSettings() at the end of the constructor.
    translateRow =
        new TranslationSettingsRow(QStringLiteral("Translate transcript"), model.translationLanguageSummary());
    connect(translateRow, &TranslationSettingsRow::selectionChanged, this,
            [this](const QString &code) { model.setTranslationLanguageCode(code); });
    surface->addContent(translateRow);
    surface->addContent(new SettingsDivider);

    copyRow = new ToggleSettingsRow(QStringLiteral("Auto-copy final text"),
                                    QStringLiteral("Copy each finished insert to the clipboard."));
    connect(copyRow, &ToggleSettingsRow::toggled, this, [this](bool on) { model.setAutoCopyTranscript(on); });
    surface->addContent(copyRow);
    return surface;
}

// Groups the switch with the details that depend on it. The editor and the note share one
// container, so refreshSettings() can hide both with a single call when clean-up is off.
QWidget *SettingsView::makeCleanUpBlock()
{
    auto *block = new QWidget;
    auto *stack = new QVBoxLayout(block);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    polishRow = new ToggleSettingsRow(QStringLiteral("Clean up text"),
                                      QStringLiteral("Fix punctuation and smooth out rough dictation."));
    connect(polishRow, &ToggleSettingsRow::toggled, this, [this](bool on) { model.setShouldPolishTranscript(on); });
    stack->addWidget(polishRow);

    polishDetails = new QWidget;
    auto *details = new QVBoxLayout(polishDetails);
    // No top margin, because the details continue the switch row directly above them.
    details->setContentsMargins(16, 0, 16, 16);
    details->setSpacing(0);
    polishEditor =
        new ZorvanPromptEditor(QStringLiteral("Example: Keep it concise. Remove filler words. Preserve my tone."));
    connect(polishEditor, &ZorvanPromptEditor::textEdited, this,
            [this](const QString &text) { model.setPolishPrompt(text); });
    details->addWidget(polishEditor);

    auto *note = new QHBoxLayout;
    note->setContentsMargins(0, 12, 0, 0);
    note->setSpacing(8);
    auto *symbol = new QLabel;
    symbol->setContentsMargins(0, 1, 0, 0);
    // The pixmap has its colour and pixel ratio fixed when it is drawn, so it must be drawn again
    // after a theme change. The label is captured by pointer value, since the lambda runs again
    // long after this function has returned.
    auto paintSymbol = [symbol] {
        // Follows the height of the note's font: a height of 16 gives a symbol of 14.
        const int size = QFontMetrics(AppTheme::rowDetail()).height() - 2;
        symbol->setPixmap(AppTheme::symbol(QStringLiteral("exclamationmark.triangle.fill"), AppTheme::orange(), size,
                                           symbol->devicePixelRatioF()));
    };
    paintSymbol();
    AppTheme::onChange(symbol, paintSymbol);
    note->addWidget(symbol, 0, Qt::AlignTop);
    auto *noteText =
        new ThemedLabel(QStringLiteral("Runs an extra cleanup pass after transcription, so it takes a bit longer."),
                        AppTheme::rowDetail(), ThemedLabel::Foreground::secondary, true);
    noteText->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    note->addWidget(noteText, 1, Qt::AlignTop);
    details->addLayout(note);
    stack->addWidget(polishDetails);
    return block;
}

// Builds each row from the model's present state with the same content functions that
// refreshPermissions() uses, so first and later states cannot differ in wording. Only the
// accessibility button chooses between two actions; the other two open their settings pane in
// every state.
QWidget *SettingsView::makePermissionsSection()
{
    auto *surface = new SettingsSurface;
    accessibilityPermissionRow =
        new PermissionSettingsRow(accessibilityRowContent(model.accessibilityPermissionGranted()), [this] {
            // Decided when pressed, from the model's value at that moment.
            if (model.accessibilityPermissionGranted())
                model.openSettingsPane(QStringLiteral("Privacy_Accessibility"));
            else
                model.requestAccessibilityAccess();
        });
    keyboardPermissionRow =
        new PermissionSettingsRow(keyboardMonitoringRowContent(model.triggerRegistrationError().has_value()),
                                  [this] { model.openSettingsPane(QStringLiteral("Privacy_ListenEvent")); });
    microphonePermissionRow =
        new PermissionSettingsRow(microphoneRowContent(model.microphonePermissionState()),
                                  [this] { model.openSettingsPane(QStringLiteral("Privacy_Microphone")); });
    surface->addContent(accessibilityPermissionRow);
    surface->addContent(new SettingsDivider);
    surface->addContent(keyboardPermissionRow);
    surface->addContent(new SettingsDivider);
    surface->addContent(microphonePermissionRow);
    return surface;
}

// Copies all the plain settings whichever signal called it. A prompt typed into the editor goes to
// the model first and can come back here through polishPromptChanged.
void SettingsView::refreshSettings()
{
    modeRow->setSelection(model.transcriptionMode());
    menuBarRow->setIsOn(model.showMenuBarIcon());
    polishRow->setIsOn(model.shouldPolishTranscript());
    // Uses the same model value as the switch above, so the details are open exactly when clean-up
    // is on.
    polishDetails->setVisible(model.shouldPolishTranscript());
    polishEditor->setText(model.polishPrompt());
    translateRow->setSelection(model.translationLanguageCode());
    translateRow->setDetail(model.translationLanguageSummary());
    copyRow->setIsOn(model.autoCopyTranscript());
}

// Shows the saved row or the entry form, never both. The focus has to move before the visibility
// changes, because Qt passes the focus on by itself once the focused widget is hidden.
void SettingsView::refreshAPIKeyBlock()
{
    const bool stored = model.hasStoredAPIKey();
    // The control that saved or cleared the key goes away; the focus goes to
    // the page rather than on to the next control, which Space would then press.
    QWidget *leaving = stored ? keyEntryForm : keySavedRow;
    // focusWidget() can be null when nothing in the window has had the focus. Focus outside the
    // part that is about to vanish is left where it is.
    if (QWidget *focused = window()->focusWidget(); focused && leaving->isAncestorOf(focused))
        detailPage->setFocus(Qt::OtherFocusReason);
    keySavedRow->setVisible(stored);
    keyEntryForm->setVisible(!stored);
}

// Brings the field and the Save button in line with the model's draft, whether the draft was
// changed by typing or by the model.
void SettingsView::refreshAPIKeyDraft()
{
    const QString &draft = model.apiKeyDraft();
    // setText() moves the cursor to the end, so it is skipped when the text already matches.
    // Typing "x" into the middle of "ab" makes the draft "axb", which the field already holds, and
    // the cursor stays after the "x". When setText() does run it does not emit textEdited, so the
    // draft is not sent back to the model.
    if (keyField->text() != draft)
        keyField->setText(draft);
    // A draft of only spaces keeps the button disabled, just as an empty one does.
    saveKeyButton->setEnabled(!isBlank(draft));
}

// Visibility depends on whether an error is present, not on its text, so an error with an empty
// message would still show the notice and its divider.
void SettingsView::refreshTriggerNotice()
{
    const std::optional<QString> &error = model.triggerRegistrationError();
    triggerNotice->setText(error.value_or(QString()));
    triggerNotice->setVisible(error.has_value());
    triggerNoticeDivider->setVisible(error.has_value());
}

// Rebuilds all three rows on any permission signal, so the order in which the signals arrive does
// not matter.
void SettingsView::refreshPermissions()
{
    accessibilityPermissionRow->setContent(accessibilityRowContent(model.accessibilityPermissionGranted()));
    keyboardPermissionRow->setContent(keyboardMonitoringRowContent(model.triggerRegistrationError().has_value()));
    microphonePermissionRow->setContent(microphoneRowContent(model.microphonePermissionState()));
}

// Opens or closes the help sheet, with the sheet pointer as the only record of the state. The
// signal for closing comes from the finished handler, so closing from the page and dismissal by
// the user take the same path.
void SettingsView::setShowsOpenAIKeyHelp(bool shows)
{
    // Prevents a second sheet from opening, and guarantees that the closing branch below has a
    // sheet to reject.
    if (shows == showsOpenAIKeyHelp())
        return;
    if (shows) {
        helpSheet = new OpenAIKeyHelpSheet(window());
        // The dialog deletes itself once it is done, so nothing here has to delete it.
        helpSheet->setAttribute(Qt::WA_DeleteOnClose);
        connect(helpSheet, &QDialog::finished, this, [this] {
            // Cleared by hand rather than left to the deletion, so showsOpenAIKeyHelp() already
            // answers false when the signal goes out.
            helpSheet = nullptr;
            Q_EMIT showsOpenAIKeyHelpChanged(false);
        });
        // open() returns at once, unlike exec(), so the signal below is sent while the sheet is
        // showing.
        helpSheet->open();
        Q_EMIT showsOpenAIKeyHelpChanged(true);
    } else {
        // Rejecting leads to finished, whose handler clears the pointer and emits the signal, so
        // neither is done here.
        helpSheet->reject();
    }
}
