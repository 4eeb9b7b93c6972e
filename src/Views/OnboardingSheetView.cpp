/*
 * Builds the setup dialog for the API key and the permissions, and keeps it in step with the
 * model. Control goes one way: buttons and the key field call the model, the model emits change
 * signals, and the refresh functions copy its values back into the widgets. The permission rows
 * are computed afresh from the model each time, so the dialog holds no copy of their state. The
 * widgets must all exist before the first refresh, because the refresh functions use them without
 * a null check.
 */
#include "Views/OnboardingSheetView.h"

#include "Stores/AppModel.h"
#include "Support/AppTheme.h"
#include "Views/CapsuleButton.h"
#include "Views/InlineNotice.h"
#include "Views/OpenAIKeyHelpSheet.h"
#include "Views/SettingsDivider.h"
#include "Views/SettingsSurface.h"
#include "Views/ThemedLabel.h"
#include "Views/ZorvanInputFieldStyle.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QScrollArea>
#include <QShowEvent>
#include <QVBoxLayout>

namespace {

const QString closeForNowText =
    QStringLiteral("You can close this for now. If setup is still incomplete, Zorvan will show this again the next "
                   "time you open the app.");
// The provider's key prefix followed by three full stops.
const QString apiKeyPlaceholder = QStringLiteral("sk-...");

} // namespace

// The order matters: build the widgets, connect the signals, refresh everything once by hand, and
// measure last. The height depends on which parts the refreshes have shown or hidden.
OnboardingSheetView::OnboardingSheetView(AppModel &model, QWidget *parent) : QDialog(parent), model(model)
{
    setObjectName(QStringLiteral("OnboardingSheetView"));
    setWindowTitle(QStringLiteral("Before you start dictating"));
    setWindowModality(Qt::WindowModal);
    setFixedWidth(sheetWidth);

    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollContent = new QWidget;
    // Let the scroll area size the content by its height for the sheet's width,
    // not by the taller minimum that narrow wrapping would need.
    scrollContent->setMinimumHeight(1);
    auto *stack = new QVBoxLayout(scrollContent);
    stack->setContentsMargins(34, 28, 34, 34);
    stack->setSpacing(30);
    stack->setAlignment(Qt::AlignTop);
    stack->addWidget(makeHeader());
    stack->addWidget(makeSetupCard());
    // Starts without text; refreshFooter() gives it one or hides it.
    footer = new InlineNotice(QString());
    stack->addWidget(footer);
    scroll->setWidget(scrollContent);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll);

    connect(&model, &AppModel::hasStoredAPIKeyChanged, this, &OnboardingSheetView::refreshCredentials);
    connect(&model, &AppModel::apiKeyDraftChanged, this, &OnboardingSheetView::refreshDraft);
    connect(&model, &AppModel::accessibilityPermissionGrantedChanged, this, &OnboardingSheetView::refreshPermissions);
    // The trigger error stands in for the keyboard permission, so its change refreshes the
    // permission rows as well.
    connect(&model, &AppModel::triggerRegistrationErrorChanged, this, &OnboardingSheetView::refreshPermissions);
    connect(&model, &AppModel::microphonePermissionStateChanged, this, &OnboardingSheetView::refreshPermissions);
    connect(&model, &AppModel::errorMessageChanged, this, &OnboardingSheetView::refreshFooter);
    connect(&model, &AppModel::requiresOnboardingChanged, this, &OnboardingSheetView::refreshFooter);

    refreshCredentials();
    refreshDraft();
    refreshPermissions();
    refreshFooter();
    applyTheme();
    AppTheme::onChange(this, [this] { applyTheme(); });

    fitHeightToContent();
}

// Runs at construction and again on each show from the application, when the text or the parent
// window may have changed. The cap is the parent window's height less 40, but at least 420: under
// a window of 800 the sheet gets at most 760, under one of 400 at most 420. Taller content
// scrolls. Without a parent there is no cap.
void OnboardingSheetView::fitHeightToContent()
{
    // As tall as the content, within the window it covers.
    ensurePolished();
    // The labels wrap, so their height has a meaning only for a given width.
    int height = scrollContent->layout()->totalHeightForWidth(sheetWidth);
    if (QWidget *presenter = parentWidget() ? parentWidget()->window() : nullptr)
        height = std::min(height, std::max(420, presenter->height() - 40));
    resize(sheetWidth, height);
}

QWidget *OnboardingSheetView::makeHeader()
{
    auto *header = new QWidget;
    auto *outer = new QVBoxLayout(header);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(14);
    auto *row = new QHBoxLayout;
    row->setSpacing(16);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(8);
    titles->addWidget(
        new ThemedLabel(QStringLiteral("Before you start dictating"), AppTheme::systemFont(28, QFont::DemiBold)));
    titles->addWidget(new ThemedLabel(
        QStringLiteral("Add your OpenAI key and confirm the permissions Zorvan uses to listen and type for you."),
        AppTheme::systemFont(15, QFont::Medium), ThemedLabel::Foreground::secondary, true));
    row->addLayout(titles, 1);
    row->addSpacing(12);
    closeSheetButton =
        new CapsuleButton(QStringLiteral("Close"), CapsuleButton::Kind::bordered, CapsuleButton::Size::regular);
    // In a QDialog, Return presses an auto-default button. Each button here turns that off, so
    // Return in the key field does not close the sheet or save the key.
    closeSheetButton->setAutoDefault(false);
    connect(closeSheetButton, &QPushButton::clicked, this, &OnboardingSheetView::reject);
    row->addWidget(closeSheetButton, 0, Qt::AlignTop);
    outer->addLayout(row);
    return header;
}

QWidget *OnboardingSheetView::makeSetupCard()
{
    auto *card = new SettingsSurface;
    card->addContent(makeCredentialsRow());
    card->addContent(new SettingsDivider);
    // The text is a snapshot that refreshPermissions() replaces later. The press handler calls
    // accessibilityRow() again and runs the action of that new row, so it does not depend on the
    // state at construction. The two rows below work the same way.
    accessibilityView = new PermissionSettingsRow(
        accessibilityRow().content(), [this] { accessibilityRow().action(); }, 10);
    card->addContent(accessibilityView);
    card->addContent(new SettingsDivider);
    keyboardView = new PermissionSettingsRow(
        keyboardMonitoringRow().content(), [this] { keyboardMonitoringRow().action(); }, 10);
    card->addContent(keyboardView);
    card->addContent(new SettingsDivider);
    microphoneView = new PermissionSettingsRow(
        microphoneRow().content(), [this] { microphoneRow().action(); }, 10);
    card->addContent(microphoneView);
    return card;
}

QWidget *OnboardingSheetView::makeCredentialsRow()
{
    auto *credentials = new QWidget;
    auto *stack = new QVBoxLayout(credentials);
    stack->setContentsMargins(22, 22, 22, 22);
    stack->setSpacing(18);

    auto *top = new QHBoxLayout;
    top->setSpacing(18);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(6);
    texts->addWidget(new ThemedLabel(QStringLiteral("OpenAI key"), AppTheme::rowTitle()));
    texts->addWidget(new ThemedLabel(QStringLiteral("Stored securely in your system keyring."), AppTheme::rowDetail(),
                                     ThemedLabel::Foreground::secondary, true));
    top->addLayout(texts, 1);
    // A starting text and tone only; refreshCredentials() sets both from the model before the
    // constructor ends.
    keyPill = new StatusPill(QStringLiteral("Needs attention"), StatusPill::Tone::warning);
    top->addWidget(keyPill, 0, Qt::AlignTop);
    stack->addLayout(top);

    // One container for the field and its two buttons, so that a single call hides or shows them
    // together.
    keyEntry = new QWidget;
    auto *entry = new QHBoxLayout(keyEntry);
    entry->setContentsMargins(0, 0, 0, 0);
    entry->setSpacing(12);
    keyField = new QLineEdit;
    keyField->setEchoMode(QLineEdit::Password);
    keyField->setPlaceholderText(apiKeyPlaceholder);
    keyField->setAccessibleName(QStringLiteral("OpenAI key"));
    zorvanInputFieldStyle(keyField);
    // The field only edits the draft: Return saves nothing.
    connect(keyField, &QLineEdit::textEdited, this, [this](const QString &text) { this->model.setApiKeyDraft(text); });
    entry->addWidget(keyField, 1);
    saveKeyButton = new CapsuleButton(QStringLiteral("Save"), CapsuleButton::Kind::borderedProminent);
    saveKeyButton->setAutoDefault(false);
    connect(saveKeyButton, &QPushButton::clicked, this, [this] { this->model.saveAPIKey(); });
    entry->addWidget(saveKeyButton);
    keyHelpButton = new CapsuleButton(QStringLiteral("How to get an API key"), CapsuleButton::Kind::bordered);
    keyHelpButton->setSymbol(QStringLiteral("questionmark.circle"));
    keyHelpButton->setAutoDefault(false);
    // Goes through the setter, which ignores the press if the help is already open.
    connect(keyHelpButton, &QPushButton::clicked, this, [this] { setShowsOpenAIKeyHelp(true); });
    entry->addWidget(keyHelpButton);
    stack->addWidget(keyEntry);

    keyReplaceLater = new ThemedLabel(QStringLiteral("You can replace or remove it later from Settings."),
                                      AppTheme::rowDetail(), ThemedLabel::Foreground::secondary, true);
    stack->addWidget(keyReplaceLater);
    return credentials;
}

// A missing grant gets the active tone and not the warning one, since recording works without it.
// In all three row functions the boolean is true exactly where the tone is warning, so keep the
// two together when adding a case.
OnboardingSheetView::OnboardingPermissionRow OnboardingSheetView::accessibilityRow() const
{
    // Decided when pressed, from the model's value at that moment.
    auto action = [this] {
        if (model.accessibilityPermissionGranted())
            model.openSettingsPane(QStringLiteral("Privacy_Accessibility"));
        else
            model.requestAccessibilityAccess();
    };
    if (model.accessibilityPermissionGranted())
        return {
            QStringLiteral("Accessibility"),
            QStringLiteral("Granted. Zorvan can insert the finished transcript back into the app you started from."),
            QStringLiteral("Ready"),
            StatusPill::Tone::success,
            QStringLiteral("Open Settings"),
            false,
            action};
    return {
        QStringLiteral("Accessibility"),
        QStringLiteral("Optional for auto-insert. Recording still works; transcripts stay in Zorvan and are copied."),
        QStringLiteral("Insert off"),
        StatusPill::Tone::active,
        QStringLiteral("Grant Access"),
        false,
        action};
}

// There is no separate permission value to read here: the row counts as granted while the model
// reports no trigger registration error. The action is the same in both cases, as the settings
// pane is the only way offered.
OnboardingSheetView::OnboardingPermissionRow OnboardingSheetView::keyboardMonitoringRow() const
{
    auto action = [this] { model.openSettingsPane(QStringLiteral("Privacy_ListenEvent")); };
    if (!model.triggerRegistrationError())
        return {QStringLiteral("Keyboard monitoring"),
                QStringLiteral("Granted. Zorvan can detect Fn and Fn + Space while you work in other apps."),
                QStringLiteral("Ready"),
                StatusPill::Tone::success,
                QStringLiteral("Open Settings"),
                false,
                action};
    return {QStringLiteral("Keyboard monitoring"),
            QStringLiteral("Required so Zorvan can detect Fn and Fn + Space while you work in other apps."),
            QStringLiteral("Needs attention"),
            StatusPill::Tone::warning,
            QStringLiteral("Open Settings"),
            true,
            action};
}

// Each state has its own case and there is no default, so a compiler can point out a state added
// later. The undecided state leaves the switch and takes the return at the end, which also gives
// the function a result on every path.
OnboardingSheetView::OnboardingPermissionRow OnboardingSheetView::microphoneRow() const
{
    auto action = [this] { model.openSettingsPane(QStringLiteral("Privacy_Microphone")); };
    switch (model.microphonePermissionState()) {
    case AudioRecorder::PermissionState::authorized:
        return {QStringLiteral("Microphone"),
                QStringLiteral("Granted. Zorvan can record audio when you hold Fn or press Fn + Space."),
                QStringLiteral("Ready"),
                StatusPill::Tone::success,
                QStringLiteral("Open Settings"),
                false,
                action};
    case AudioRecorder::PermissionState::denied:
        return {QStringLiteral("Microphone"),
                QStringLiteral("Enable microphone access in your sound settings before recording dictation."),
                QStringLiteral("Needs attention"),
                StatusPill::Tone::warning,
                QStringLiteral("Open Settings"),
                true,
                action};
    case AudioRecorder::PermissionState::notDetermined:
        break;
    }
    return {QStringLiteral("Microphone"),
            QStringLiteral("Zorvan will check the first time you start recording, or you can allow it now in your "
                           "sound settings."),
            QStringLiteral("Asked on first record"),
            StatusPill::Tone::active,
            QStringLiteral("Open Settings"),
            false,
            action};
}

// An error wins over the reminder, so with both present only the error is shown. With neither the
// result is empty, which refreshFooter() takes as the order to hide the notice.
std::optional<QString> OnboardingSheetView::footerText() const
{
    if (model.errorMessage())
        return *model.errorMessage();
    if (model.requiresOnboarding())
        return closeForNowText;
    return std::nullopt;
}

// isVisibleTo(this) tells whether the entry would show once the sheet does, so the answer does not
// depend on the sheet being on screen. focusWidget() is the sheet's own focus child, which is kept
// even while another window is active.
std::optional<OnboardingSheetView::Field> OnboardingSheetView::focusedField() const
{
    if (keyEntry->isVisibleTo(this) && focusWidget() == keyField)
        return Field::apiKey;
    return std::nullopt;
}

// The focus has to be cleared before the entry is hidden, since Qt moves it to the next widget
// when a focused one disappears. The ancestor test covers the field and both buttons beside it,
// and is false when nothing has focus. If the key is removed, the entry comes back but focus is
// not moved to it.
void OnboardingSheetView::refreshCredentials()
{
    const bool stored = model.hasStoredAPIKey();
    keyPill->setText(stored ? QStringLiteral("Saved") : QStringLiteral("Needs attention"));
    keyPill->setTone(stored ? StatusPill::Tone::success : StatusPill::Tone::warning);
    // The key field goes away with a stored key; focus goes with it rather than
    // on to the next button in the card.
    if (stored && keyEntry->isAncestorOf(focusWidget()))
        focusWidget()->clearFocus();
    keyEntry->setVisible(!stored);
    keyReplaceLater->setVisible(stored);
}

void OnboardingSheetView::refreshDraft()
{
    const QString &draft = model.apiKeyDraft();
    // Typing sends the text to the model, whose signal leads back here with the same text. Setting
    // it again would throw the cursor to the end, so equal text is left alone. A draft changed
    // elsewhere does get written, and that does not loop because setText() does not emit
    // textEdited.
    if (keyField->text() != draft)
        keyField->setText(draft);
    // A draft of spaces only keeps Save disabled. The trimming is for this test; the draft itself
    // stays as typed.
    saveKeyButton->setEnabled(!draft.trimmed().isEmpty());
}

// Any of the three permission signals refreshes all three rows, which costs little and leaves no
// need to match signals to rows.
void OnboardingSheetView::refreshPermissions()
{
    accessibilityView->setContent(accessibilityRow().content());
    keyboardView->setContent(keyboardMonitoringRow().content());
    microphoneView->setContent(microphoneRow().content());
}

void OnboardingSheetView::refreshFooter()
{
    // Asked for once, so that text and visibility come from the same answer.
    const std::optional<QString> text = footerText();
    footer->setText(text.value_or(QString()));
    footer->setVisible(text.has_value());
}

void OnboardingSheetView::applyTheme()
{
    // The scroll content covers the sheet, so both need the page colour. Only the Window role is
    // changed in a copy of each palette, and the other colours stay as they were.
    for (QWidget *w : {static_cast<QWidget *>(this), scrollContent}) {
        QPalette p = w->palette();
        p.setColor(QPalette::Window, AppTheme::pageBackground());
        w->setPalette(p);
        w->setAutoFillBackground(true);
    }
}

void OnboardingSheetView::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // A spontaneous show comes from the window system, as when a minimized window is restored.
    // Fitting then would undo a height the user chose and pull the focus away.
    if (event->spontaneous())
        return;
    fitHeightToContent();
    // With no key yet, the user can type or paste it at once.
    if (!model.hasStoredAPIKey())
        keyField->setFocus(Qt::OtherFocusReason);
}

// The Close button is connected here, and QDialog sends Escape and the window's close button here
// too, so each of them emits closedByUser. The signal goes out before the base class hides the
// sheet, so its receivers still find it open. Ending the dialog through accept() would not emit
// it.
void OnboardingSheetView::reject()
{
    Q_EMIT closedByUser();
    QDialog::reject();
}

void OnboardingSheetView::setShowsOpenAIKeyHelp(bool shows)
{
    // Asking for the state that already holds does nothing, so there is at most one help sheet,
    // and the branch below does not reject one that is gone.
    if (shows == showsOpenAIKeyHelp())
        return;
    if (shows) {
        helpSheet = new OpenAIKeyHelpSheet(this);
        // The help sheet deletes itself once closed, however that happens. The finished handler
        // below clears the pointer, so it is not left pointing at a deleted sheet.
        helpSheet->setAttribute(Qt::WA_DeleteOnClose);
        connect(helpSheet, &QDialog::finished, this, [this] { helpSheet = nullptr; });
        // open() returns at once and blocks only the parent window, unlike exec(), which would
        // hold this function until the help is closed.
        helpSheet->open();
    } else {
        // Ends in the same finished signal as a close by the user, so the pointer is cleared in
        // one place.
        helpSheet->reject();
    }
}
