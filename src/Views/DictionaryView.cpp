/*
 * Builds the dictionary page and passes what the user does there to the model. Adding, removing
 * and clearing call the model directly; the saved list, the count and the state of the clear
 * button are filled in refreshEntries, which runs at construction and on the model's change
 * signal. Edits to either draft and turns of the switch lead to refreshDrafts, which enables the
 * add button by the same test that canAddTerm offers to callers. The rest deals with keyboard
 * focus: where it goes after an entry is added, when the page is shown, and how it survives a
 * click on a row's button.
 */
#include "Views/DictionaryView.h"

#include "Stores/AppModel.h"
#include "Support/AppTheme.h"
#include "Views/CapsuleButton.h"
#include "Views/DetailPage.h"
#include "Views/DictionaryEntryList.h"
#include "Views/SettingsSection.h"
#include "Views/SettingsSurface.h"
#include "Views/StatusPill.h"
#include "Views/ThemedLabel.h"
#include "Views/ToggleSwitch.h"
#include "Views/ViewportSurface.h"
#include "Views/ZorvanInputFieldStyle.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

DictionaryView::DictionaryView(AppModel &model, QWidget *parent) : QWidget(parent), model(model)
{
    setObjectName(QStringLiteral("DictionaryView"));
    detailPage =
        new DetailPage(QStringLiteral("Dictionary"),
                       QStringLiteral("Terms Zorvan should keep exact, with optional replacements."), false, 760);
    setWindowTitle(detailPage->title());
    // Both sections have to exist before the signals are connected and the refreshes run, since
    // those use the widgets made here without checking for null.
    detailPage->addContent(makeAddTermSection());
    detailPage->addContent(makeSavedTermsSection());

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(detailPage);

    connect(&model, &AppModel::customDictionaryEntriesChanged, this, &DictionaryView::refreshEntries);
    connect(qApp, &QApplication::focusChanged, this, &DictionaryView::noteFocusChange);
    refreshDrafts();
    refreshEntries();
}

DictionaryView::~DictionaryView()
{
    // Focus moves while the children go; the page no longer listens by then.
    disconnect(qApp, nullptr, this, nullptr);
}

QWidget *DictionaryView::makeAddTermSection()
{
    auto *section =
        new SettingsSection(QStringLiteral("Add term"),
                            QStringLiteral("Names, products, companies, emails, or custom replacements."), false);
    auto *surface = new SettingsSurface;
    auto *body = new QWidget;
    auto *stack = new QVBoxLayout(body);
    stack->setContentsMargins(16, 16, 16, 16);
    stack->setSpacing(14);

    auto *entry = new QHBoxLayout;
    entry->setSpacing(12);
    termInput = new QLineEdit;
    termInput->setPlaceholderText(QStringLiteral("Spoken term"));
    termInput->setAccessibleName(QStringLiteral("Spoken term"));
    zorvanInputFieldStyle(termInput);
    // Return in this field may just move on to the replacement, whereas Return in the replacement
    // field adds the entry at once.
    connect(termInput, &QLineEdit::returnPressed, this, &DictionaryView::submitTerm);
    connect(termInput, &QLineEdit::textChanged, this, &DictionaryView::refreshDrafts);
    entry->addWidget(termInput, 1);
    addTermButton = new CapsuleButton(QStringLiteral("Add"), CapsuleButton::Kind::borderedProminent);
    // In a dialog, an auto-default button would also react to Return, which the fields handle
    // themselves.
    addTermButton->setAutoDefault(false);
    connect(addTermButton, &QPushButton::clicked, this, &DictionaryView::addTerm);
    entry->addWidget(addTermButton);
    stack->addLayout(entry);

    replacementToggle = new ToggleSwitch(QStringLiteral("Use replacement"));
    connect(replacementToggle, &ToggleSwitch::toggled, this, &DictionaryView::setUsesReplacement);
    stack->addWidget(replacementToggle, 0, Qt::AlignLeft);

    replacementInput = new QLineEdit;
    replacementInput->setPlaceholderText(QStringLiteral("Replacement output"));
    replacementInput->setAccessibleName(QStringLiteral("Replacement output"));
    zorvanInputFieldStyle(replacementInput);
    // Stays hidden until setUsesReplacement turns it on.
    replacementInput->setVisible(false);
    connect(replacementInput, &QLineEdit::returnPressed, this, &DictionaryView::addTerm);
    connect(replacementInput, &QLineEdit::textChanged, this, &DictionaryView::refreshDrafts);
    stack->addWidget(replacementInput);

    stack->addWidget(new ThemedLabel(QStringLiteral("Entries are applied during transcription and cleanup. Turn on "
                                                    "replacement to map one spoken term to another."),
                                     AppTheme::rowDetail(), ThemedLabel::Foreground::secondary, true));
    surface->addContent(body);
    section->addContent(surface);
    return section;
}

QWidget *DictionaryView::makeSavedTermsSection()
{
    auto *section =
        new SettingsSection(QStringLiteral("Saved entries"),
                            QStringLiteral("Review or remove anything Zorvan should no longer prioritize."), false);
    auto *header = new QWidget;
    auto *headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(16, 16, 16, 16);
    headerLayout->setSpacing(12);
    headerLayout->addWidget(new ThemedLabel(QStringLiteral("Custom dictionary"), AppTheme::rowTitle()), 0,
                            Qt::AlignVCenter);
    headerLayout->addStretch(1);
    savedPill = new StatusPill(summaryText(), StatusPill::Tone::active);
    headerLayout->addWidget(savedPill);
    clearButton = new CapsuleButton(QStringLiteral("Clear All"), CapsuleButton::Kind::bordered);
    clearButton->setDestructive(true);
    clearButton->setAutoDefault(false);
    // Focus can be reached by Tab but is not taken by a click.
    clearButton->setFocusPolicy(Qt::TabFocus);
    connect(clearButton, &QPushButton::clicked, this, [this] {
        this->model.clearCustomDictionary();
        setFocusedField(Field::term);
    });
    headerLayout->addWidget(clearButton);

    auto *empty = new ThemedLabel(QStringLiteral("No entries yet. Add a term or a replacement rule and Zorvan will "
                                                 "apply it during dictation."),
                                  AppTheme::body(), ThemedLabel::Foreground::secondary, true);
    empty->setContentsMargins(16, 18, 16, 18);
    emptyLabel = empty;

    // The list becomes the parent of the header and the empty text, so neither is added to a
    // layout here.
    entryList = new DictionaryEntryList(header, emptyLabel);
    auto *card = new ViewportSurface(entryList);
    // The list and its card work in a loop: a new height makes the card look at its content again,
    // and the part it then reports as covered decides which rows the list builds.
    connect(entryList, &DictionaryEntryList::heightChanged, card, &ViewportSurface::contentChanged);
    connect(card, &ViewportSurface::coveredPartChanged, entryList, &DictionaryEntryList::showPart);
    connect(entryList, &DictionaryEntryList::removePressed, this, &DictionaryView::keepFocusOnRemove);
    // The row is not taken out here. The list changes through refreshEntries alone, once the model
    // has announced its new entries.
    connect(entryList, &DictionaryEntryList::removeRequested, this,
            [this](const AppModel::CustomDictionaryEntry &entry) { model.removeCustomDictionaryEntry(entry); });
    section->addContent(card);
    return section;
}

QString DictionaryView::termDraft() const
{
    return termInput->text();
}

QString DictionaryView::replacementDraft() const
{
    return replacementInput->text();
}

bool DictionaryView::usesReplacement() const
{
    return replacementToggle->isChecked();
}

// Asks the window for its focus widget rather than the application, so the answer also holds while
// another window is active. The replacement field counts only while the switch is on.
std::optional<DictionaryView::Field> DictionaryView::focusedField() const
{
    const QWidget *current = window()->focusWidget();
    if (current == termInput)
        return Field::term;
    if (current == replacementInput && usesReplacement())
        return Field::replacement;
    return std::nullopt;
}

// Without a field, focus is cleared from whichever input has it, including one the inactive window
// merely remembers; focus elsewhere is left alone. Asking for the replacement while the switch is
// off does nothing.
void DictionaryView::setFocusedField(std::optional<Field> field)
{
    if (!field) {
        if (termInput->hasFocus() || window()->focusWidget() == termInput)
            termInput->clearFocus();
        if (replacementInput->hasFocus() || window()->focusWidget() == replacementInput)
            replacementInput->clearFocus();
        return;
    }
    if (*field == Field::replacement && usesReplacement())
        replacementInput->setFocus(Qt::OtherFocusReason);
    else if (*field == Field::term)
        termInput->setFocus(Qt::OtherFocusReason);
}

QString DictionaryView::summaryText() const
{
    const qsizetype count = model.customDictionaryEntries().size();
    if (count == 1)
        return QStringLiteral("1 saved");
    return QString::number(count) + QStringLiteral(" saved");
}

// The drafts are judged by the model's own normalizing instead of by their raw text. A replacement
// is required only while the switch is on, so an unused one cannot block adding.
bool DictionaryView::canAddTerm() const
{
    if (!AppModel::normalizedCustomDictionaryText(termDraft()))
        return false;
    return !usesReplacement() || AppModel::normalizedCustomDictionaryText(replacementDraft()).has_value();
}

void DictionaryView::addTerm()
{
    const bool replacementEnabled = usesReplacement();
    const std::optional<QString> replacement =
        replacementEnabled ? std::optional<QString>(replacementDraft()) : std::nullopt;
    // When the model refuses the entry, the drafts and the focus stay as they are, so the user can
    // correct them.
    if (!model.addCustomDictionaryEntry(termDraft(), replacement, replacementEnabled))
        return;
    // Clearing a field that had text emits textChanged, which refreshes the add button. The switch
    // is not touched, so several replacements can be entered in a row.
    termInput->clear();
    replacementInput->clear();
    setFocusedField(Field::term);
}

void DictionaryView::submitTerm()
{
    // With a replacement to come, Return only moves on to its field.
    if (usesReplacement())
        setFocusedField(Field::replacement);
    else
        addTerm();
}

void DictionaryView::setUsesReplacement(bool on)
{
    if (on) {
        // A hidden field cannot take keyboard focus, so it is shown first.
        replacementInput->setVisible(true);
        setFocusedField(Field::replacement);
    } else {
        // The draft is dropped with the field; turning the switch on again starts from an empty
        // one.
        replacementInput->clear();
        replacementInput->setVisible(false);
    }
    // Needed even when no text changed: with a term typed and the replacement empty, flipping the
    // switch alone can change whether the entry may be added.
    refreshDrafts();
}

void DictionaryView::refreshDrafts()
{
    addTermButton->setEnabled(canAddTerm());
}

void DictionaryView::refreshEntries()
{
    const QList<AppModel::CustomDictionaryEntry> &entries = model.customDictionaryEntries();
    entryList->setEntries(entries);
    savedPill->setText(summaryText());
    clearButton->setEnabled(!entries.isEmpty());
}

void DictionaryView::keepFocusOnRemove()
{
    // A click on "Remove" hands focus to the scrolling page around it; removing
    // a row leaves focus where it was before the click.
    if (!pageTookFocus)
        return;
    // Reset first, so one noted focus change is undone once at most.
    pageTookFocus = false;
    // The guarded pointer is null when nothing had focus before the click or when that widget is
    // gone by now. In that case focus is taken away from whatever has it instead.
    if (focusBeforePage)
        focusBeforePage->setFocus(Qt::OtherFocusReason);
    else if (QWidget *now = QApplication::focusWidget())
        now->clearFocus();
}

void DictionaryView::noteFocusChange(QWidget *old, QWidget *now)
{
    // Only a change made while the current event is handled counts.
    if (!now || !now->isAncestorOf(entryList))
        return;
    // With the cursor in the term field, a press on a row's button first brings this change, from
    // the field to the page, and then removePressed, where keepFocusOnRemove gives focus back to
    // the field.
    pageTookFocus = true;
    focusBeforePage = old;
    // A zero timer fires once control returns to the event loop, after the press has been handled.
    // A later press therefore does not undo an older, deliberate move of focus.
    QTimer::singleShot(0, this, [this] { pageTookFocus = false; });
}

QList<QWidget *> DictionaryView::entryRows() const
{
    return entryList->rows();
}

void DictionaryView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, such as when a minimized window is
    // restored; they must not move the focus.
    if (event->spontaneous())
        return;
    // With nothing saved, the page is ready for typing a first term; otherwise neither input
    // starts with focus.
    if (model.customDictionaryEntries().isEmpty())
        setFocusedField(Field::term);
    else
        setFocusedField(std::nullopt);
}
