/*
 * Drives the dictionary page as a user would, with key presses and clicks in an active window, and
 * compares the result with the entries in the model. Each test gets a new model from the fixture
 * and shows the page with showPage(), sometimes after adding entries, since the first focus and
 * the rows depend on them. The tests cover the rules for adding, where the focus goes, the summary
 * and the layout of the rows. The last ones check that row heights fit their text and that a long
 * list has widgets only near the visible part.
 */
#include "Views/DictionaryView.h"
#include "Support/AppModelFixture.h"
#include "Views/CapsuleButton.h"
#include "Views/DetailPage.h"
#include "Views/StatusPill.h"
#include "Views/ToggleSwitch.h"

#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using Field = DictionaryView::Field;

// Holds the model and the page, with helpers that send input to the page and read the entries
// back.
class DictionaryViewTest : public ::testing::Test {
protected:
    // A page shown in an active window, as the main window shows it.
    DictionaryView &showPage()
    {
        // A second call replaces the earlier page, while the model and its entries stay.
        page = std::make_unique<DictionaryView>(model);
        page->resize(900, 700);
        page->show();
        page->activateWindow();
        // Focus is given only in an active window, so the tests would misread it without this
        // wait. EXPECT is used because an ASSERT cannot return from a function with a result.
        EXPECT_TRUE(QTest::qWaitForWindowActive(page.get()));
        return *page;
    }

    // Replaces the field's content with real key events, so the handlers that follow typing run.
    // The field also takes the focus, which setText() alone would not do.
    void type(QLineEdit *field, const QString &text)
    {
        field->setFocus();
        field->clear();
        QTest::keyClicks(field, text);
    }

    // The key goes straight to the given field, whether or not it has the focus.
    void pressReturn(QLineEdit *field) { QTest::keyClick(field, Qt::Key_Return); }

    // Flattens the model's entries to text for comparison: a plain term stays "Zorvan", and one
    // with a replacement reads "jay see -> JC".
    QStringList terms() const
    {
        QStringList result;
        for (const auto &entry : model.customDictionaryEntries())
            result.append(entry.term + (entry.replacement ? QStringLiteral(" -> ") + *entry.replacement : QString()));
        return result;
    }

    // The order matters: the model comes from the fixture, so the fixture must be built first, and
    // the page is destroyed before the model it uses.
    AppModelFixture fixture;
    AppModel &model = fixture.makeModel();
    std::unique_ptr<DictionaryView> page;
};

TEST_F(DictionaryViewTest, FocusesTheTermFieldOnAppearanceOnlyWhileTheDictionaryIsEmpty)
{
    EXPECT_EQ(showPage().focusedField(), Field::term);

    // The dictionary now has an entry, so a page made afresh must leave the focus alone.
    model.addCustomDictionaryEntry(QStringLiteral("Zorvan"), std::nullopt, false);
    EXPECT_EQ(showPage().focusedField(), std::nullopt);
}

TEST_F(DictionaryViewTest, AddIsEnabledOnlyForAUsableTermAndReplacement)
{
    struct Case {
        QString term;
        bool usesReplacement;
        QString replacement;
        bool enabled;
    };
    // White space around a term does not count, and newlines and tabs are white space too. An
    // empty replacement blocks adding only while the switch is on.
    const Case cases[] = {
        {QString(), false, QString(), false},
        {QStringLiteral("  \n\t "), false, QString(), false},
        {QStringLiteral("Zorvan"), false, QString(), true},
        {QStringLiteral("\n  Zorvan\n"), false, QString(), true},
        {QStringLiteral("Zorvan"), true, QString(), false},
        {QStringLiteral("Zorvan"), true, QStringLiteral("   "), false},
        {QStringLiteral("jay see"), true, QStringLiteral("JC"), true},
        {QStringLiteral(" "), true, QStringLiteral("JC"), false},
    };
    DictionaryView &view = showPage();
    for (const Case &c : cases) {
        // Set before the texts, because turning the switch off discards the replacement draft.
        view.replacementSwitch()->setChecked(c.usesReplacement);
        view.termField()->setText(c.term);
        view.replacementField()->setText(c.replacement);
        // The rule and the button are checked separately, as the button could miss an update while
        // the rule is right.
        EXPECT_EQ(view.canAddTerm(), c.enabled) << c.term.toStdString() << " / " << c.replacement.toStdString();
        EXPECT_EQ(view.addButton()->isEnabled(), c.enabled) << c.term.toStdString();
    }
}

TEST_F(DictionaryViewTest, ReturnAddsOnlyWhenNoReplacementIsWanted)
{
    DictionaryView &view = showPage();

    // Blank term: the model refuses, the page keeps its drafts.
    type(view.termField(), QStringLiteral("   "));
    pressReturn(view.termField());
    EXPECT_TRUE(terms().isEmpty());
    // The draft keeps its three spaces: a refused term is not trimmed or cleared.
    EXPECT_EQ(view.termDraft(), QStringLiteral("   "));

    type(view.termField(), QStringLiteral("Zorvan"));
    pressReturn(view.termField());
    EXPECT_EQ(terms(), QStringList{QStringLiteral("Zorvan")});
    // After a successful add the field is empty and keeps the focus, so the next term can be typed
    // at once.
    EXPECT_EQ(view.termDraft(), QString());
    EXPECT_EQ(view.focusedField(), Field::term);
}

TEST_F(DictionaryViewTest, WithTheSwitchOnReturnInTheTermFieldMovesOnToTheReplacement)
{
    DictionaryView &view = showPage();
    // Turning the switch on moves the focus to the field it reveals.
    view.replacementSwitch()->click();
    ASSERT_TRUE(view.usesReplacement());
    EXPECT_EQ(view.focusedField(), Field::replacement);

    type(view.termField(), QStringLiteral("jay see"));
    // Filled without moving the focus. Both drafts are now good enough to add, so the empty list
    // below shows that Return in the term field really only moves on.
    view.replacementField()->setText(QStringLiteral("JC"));
    pressReturn(view.termField());
    EXPECT_TRUE(terms().isEmpty());
    EXPECT_EQ(view.focusedField(), Field::replacement);

    // An empty replacement is refused and leaves everything as it was.
    view.replacementField()->clear();
    pressReturn(view.replacementField());
    EXPECT_TRUE(terms().isEmpty());
    EXPECT_EQ(view.termDraft(), QStringLiteral("jay see"));

    // The field is empty and focused from the refused attempt, so typing continues where a user
    // would be.
    QTest::keyClicks(view.replacementField(), QStringLiteral("JC"));
    pressReturn(view.replacementField());
    EXPECT_EQ(terms(), QStringList{QStringLiteral("jay see -> JC")});
    EXPECT_EQ(view.termDraft(), QString());
    EXPECT_EQ(view.replacementDraft(), QString());
    // The switch stays on after an add, which suits entering several replacements in a row.
    EXPECT_TRUE(view.usesReplacement());
    EXPECT_EQ(view.focusedField(), Field::term);
}

TEST_F(DictionaryViewTest, SwitchingTheReplacementOffDiscardsItsDraft)
{
    DictionaryView &view = showPage();
    view.replacementSwitch()->click();
    view.termField()->setText(QStringLiteral("Zorvan"));
    view.replacementField()->setText(QStringLiteral("ZRV"));
    view.replacementSwitch()->click();

    EXPECT_FALSE(view.replacementField()->isVisible());
    // The term alone is enough once the switch is off, although a replacement had been typed.
    EXPECT_TRUE(view.addButton()->isEnabled());
    // Turned on again to look at the draft: the text must be gone and not merely hidden.
    view.replacementSwitch()->click();
    EXPECT_EQ(view.replacementDraft(), QString());

    // Off once more, so that the click adds the plain term.
    view.replacementSwitch()->click();
    QTest::mouseClick(view.addButton(), Qt::LeftButton);
    EXPECT_EQ(terms(), QStringList{QStringLiteral("Zorvan")});
}

TEST_F(DictionaryViewTest, SummaryRowsAndClearAllFollowTheModel)
{
    DictionaryView &view = showPage();
    EXPECT_EQ(view.summaryPill()->text(), QStringLiteral("0 saved"));
    EXPECT_FALSE(view.clearAllButton()->isEnabled());
    EXPECT_TRUE(view.emptyText()->isVisible());
    // The header row is centred: its title, pill and button share one middle line.
    const auto middle = [&view](const QWidget *w) { return w->mapTo(&view, w->rect().center()).y(); };
    // The label is found by its text; the assertion below stops the test if that wording changes.
    const QLabel *heading = nullptr;
    for (const QLabel *label : view.findChildren<QLabel *>())
        if (label->text() == QStringLiteral("Custom dictionary"))
            heading = label;
    ASSERT_NE(heading, nullptr);
    // The heading's letters sit at the top of its label.
    const int headingTextMiddle = heading->mapTo(&view, QPoint(0, heading->fontMetrics().height() / 2)).y();
    // One pixel of difference is allowed, as halving an odd height rounds.
    EXPECT_NEAR(headingTextMiddle, middle(view.clearAllButton()), 1);
    EXPECT_NEAR(middle(view.summaryPill()), middle(view.clearAllButton()), 1);

    model.addCustomDictionaryEntry(QStringLiteral("Zorvan"), std::nullopt, false);
    EXPECT_EQ(view.summaryPill()->text(), QStringLiteral("1 saved"));
    model.addCustomDictionaryEntry(QStringLiteral("jay see"), QStringLiteral("JC"), true);
    EXPECT_EQ(view.summaryPill()->text(), QStringLiteral("2 saved"));
    EXPECT_TRUE(view.clearAllButton()->isEnabled());
    EXPECT_FALSE(view.emptyText()->isVisible());

    ASSERT_EQ(view.entryRows().size(), 2);
    const QWidget *second = view.entryRows()[1];
    ASSERT_NE(second->findChild<QLabel *>(QStringLiteral("replacement")), nullptr);
    EXPECT_EQ(second->findChild<QLabel *>(QStringLiteral("replacement"))->text(), QStringLiteral("JC"));
    // A term without a replacement has no such label at all, not an empty one.
    EXPECT_EQ(view.entryRows()[0]->findChild<QLabel *>(QStringLiteral("replacement")), nullptr);

    // Remove the first row; focus stays where it was.
    view.setFocusedField(std::nullopt);
    QTest::mouseClick(view.entryRows()[0]->findChild<CapsuleButton *>(), Qt::LeftButton);
    EXPECT_EQ(terms(), QStringList{QStringLiteral("jay see -> JC")});
    EXPECT_EQ(view.focusedField(), std::nullopt);

    QTest::mouseClick(view.clearAllButton(), Qt::LeftButton);
    EXPECT_TRUE(terms().isEmpty());
    EXPECT_EQ(view.summaryPill()->text(), QStringLiteral("0 saved"));
    EXPECT_FALSE(view.clearAllButton()->isEnabled());
    // Clearing all sends the focus to the term field, unlike removing one row, because the
    // dictionary is empty again.
    EXPECT_EQ(view.focusedField(), Field::term);
}

TEST_F(DictionaryViewTest, TermsAreShownVerbatim)
{
    // Markup, an entity and a %1 placeholder: rich text would drop the tags and decode the entity,
    // and string formatting could replace the placeholder.
    model.addCustomDictionaryEntry(QStringLiteral("<b>%1 &amp;</b>"), std::nullopt, false);
    DictionaryView &view = showPage();
    ASSERT_EQ(view.entryRows().size(), 1);
    const auto *term = view.entryRows()[0]->findChild<QLabel *>(QStringLiteral("term"));
    EXPECT_EQ(term->text(), QStringLiteral("<b>%1 &amp;</b>"));
    // The format is checked as well, since text() returns the source string even when the label
    // would draw it as markup.
    EXPECT_EQ(term->textFormat(), Qt::PlainText);
    EXPECT_TRUE(term->textInteractionFlags() & Qt::TextSelectableByMouse);
}

TEST_F(DictionaryViewTest, RemovingARowLeavesTheFocusWhereItWas)
{
    // Three entries, so both passes of the loop below have a row to remove and one is left at the
    // end.
    model.addCustomDictionaryEntry(QStringLiteral("Zorvan"), std::nullopt, false);
    model.addCustomDictionaryEntry(QStringLiteral("jay see"), QStringLiteral("JC"), true);
    model.addCustomDictionaryEntry(QStringLiteral("Ana"), std::nullopt, false);
    DictionaryView &view = showPage();
    // The replacement field must be visible before it can take the focus in the second pass.
    view.replacementSwitch()->click();

    for (const Field field : {Field::term, Field::replacement}) {
        QLineEdit *input = field == Field::term ? view.termField() : view.replacementField();
        // A half-typed draft makes the check stricter: removing a row must keep both the focus and
        // the text.
        type(input, QStringLiteral("draft"));
        ASSERT_EQ(view.focusedField(), field);
        const qsizetype before = model.customDictionaryEntries().size();
        // The first row is a different entry each time, since the rows move up after a removal.
        QTest::mouseClick(view.entryRows()[0]->findChild<CapsuleButton *>(), Qt::LeftButton);
        EXPECT_EQ(model.customDictionaryEntries().size(), before - 1);
        EXPECT_EQ(view.focusedField(), field);
        EXPECT_EQ(input->text(), QStringLiteral("draft"));
    }
}

TEST_F(DictionaryViewTest, RowsAreAsTallAsTheirTextsNeed)
{
    // Four copies of the phrase wrap at both widths used below; trimming takes off the last
    // trailing space.
    const QString longTerm = QStringLiteral("a term long enough to wrap over several lines of the saved entries card, ")
                                 .repeated(4)
                                 .trimmed();
    // The cases cover a short term, a wrapped term, both columns wrapped, characters that may come
    // from another font with its own line height, and a long word without spaces.
    const QList<AppModel::CustomDictionaryEntry> entries{
        {QStringLiteral("Zorvan"), std::nullopt},
        {longTerm, std::nullopt},
        {QStringLiteral("jay see"), longTerm + QStringLiteral(" output")},
        {QStringLiteral("Emoji 😀 term"), QStringLiteral("漢字 output")},
        {QStringLiteral("someone.with.a.very.long.address@example-company-domain.com"), QStringLiteral("JC")},
    };
    for (const auto &entry : entries)
        model.addCustomDictionaryEntry(entry.term, entry.replacement, false);
    DictionaryView &view = showPage();
    // The narrower width makes more lines, so a row that kept its height from 900 would be too
    // short at 560.
    for (const int width : {900, 560}) {
        page->resize(width, 700);
        // Lets pending layout events run; the heights would otherwise still belong to the old
        // width.
        QTest::qWait(0);
        // All rows must exist here, or some of the heights would go unchecked.
        ASSERT_EQ(view.entryRows().size(), entries.size());
        for (QWidget *row : view.entryRows())
            EXPECT_EQ(row->height(), row->heightForWidth(row->width()))
                << row->findChild<QLabel *>(QStringLiteral("term"))->text().toStdString() << " at " << width;
    }
}

TEST_F(DictionaryViewTest, ALargeDictionaryMakesRowsOnlyWhereTheyCanBeSeen)
{
    // The terms run from "Term 0" to "Term 1499".
    for (int index = 0; index < 1500; ++index)
        model.addCustomDictionaryEntry(QStringLiteral("Term %1").arg(index), std::nullopt, false);
    DictionaryView &view = showPage();
    QTest::qWait(0); // the page takes the list's height
    const auto termOf = [](const QWidget *row) { return row->findChild<QLabel *>(QStringLiteral("term"))->text(); };
    ASSERT_FALSE(view.entryRows().isEmpty());
    // A page 700 pixels high shows far fewer than 60 rows, so the limit leaves room for some
    // beyond the edge but fails if all 1500 are built.
    EXPECT_LT(view.entryRows().size(), 60);
    EXPECT_EQ(termOf(view.entryRows().first()), QStringLiteral("Term 0"));

    // Scrolled to the end, the last rows are there, in order, under the card's end.
    QScrollBar *scrollBar = view.page()->verticalScrollBar();
    // Read the maximum at this point, after the page has taken the list's height; an earlier value
    // would stop short of the end.
    scrollBar->setValue(scrollBar->maximum());
    ASSERT_FALSE(view.entryRows().isEmpty());
    EXPECT_LT(view.entryRows().size(), 60);
    EXPECT_EQ(termOf(view.entryRows().last()), QStringLiteral("Term 1499"));

    // A change makes or drops only the rows it touches.
    const QList<QWidget *> before = view.entryRows();
    model.addCustomDictionaryEntry(QStringLiteral("Term 1500"), std::nullopt, false);
    QTest::qWait(0);
    // The list grew by one row, so the old maximum no longer reaches the end and the page must be
    // scrolled again.
    scrollBar->setValue(scrollBar->maximum());
    const QList<QWidget *> after = view.entryRows();
    ASSERT_EQ(termOf(after.last()), QStringLiteral("Term 1500"));
    // The same widget must still be there: a rebuilt row would have the right text but a different
    // address.
    EXPECT_TRUE(after.contains(before.last())) << "the row of Term 1499 stays";
    EXPECT_EQ(view.summaryPill()->text(), QStringLiteral("1501 saved"));
}

} // namespace
