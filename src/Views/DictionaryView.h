#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>

class AppModel;
class CapsuleButton;
class DictionaryEntryList;
class DetailPage;
class QLineEdit;
class StatusPill;
class ToggleSwitch;

// The custom-dictionary page: add a term (optionally with a replacement),
// review the saved entries, remove one or clear them all. The page keeps only
// its drafts, its switch and its keyboard focus; the model does the rest.
class DictionaryView : public QWidget {
    Q_OBJECT
public:
    enum class Field { term, replacement };

    explicit DictionaryView(AppModel &model, QWidget *parent = nullptr);
    ~DictionaryView() override;

    QString termDraft() const;
    QString replacementDraft() const;
    bool usesReplacement() const;
    std::optional<Field> focusedField() const;
    void setFocusedField(std::optional<Field> field);

    QString summaryText() const;
    bool canAddTerm() const;
    void addTerm();

    DetailPage *page() const { return detailPage; }
    QLineEdit *termField() const { return termInput; }
    QLineEdit *replacementField() const { return replacementInput; }
    ToggleSwitch *replacementSwitch() const { return replacementToggle; }
    CapsuleButton *addButton() const { return addTermButton; }
    CapsuleButton *clearAllButton() const { return clearButton; }
    StatusPill *summaryPill() const { return savedPill; }
    // The saved entries' rows, in the model's order.
    QList<QWidget *> entryRows() const;
    QWidget *emptyText() const { return emptyLabel; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    QWidget *makeAddTermSection();
    QWidget *makeSavedTermsSection();
    void submitTerm();
    void setUsesReplacement(bool on);
    void refreshDrafts();
    void refreshEntries();
    void keepFocusOnRemove();
    void noteFocusChange(QWidget *old, QWidget *now);

    AppModel &model;
    DetailPage *detailPage = nullptr;
    QLineEdit *termInput = nullptr;
    QLineEdit *replacementInput = nullptr;
    ToggleSwitch *replacementToggle = nullptr;
    CapsuleButton *addTermButton = nullptr;
    CapsuleButton *clearButton = nullptr;
    StatusPill *savedPill = nullptr;
    DictionaryEntryList *entryList = nullptr;
    QWidget *emptyLabel = nullptr;
    // Focus that a click just moved from a field to the page around the rows.
    bool pageTookFocus = false;
    QPointer<QWidget> focusBeforePage;
    std::optional<Field> focused;
};
