#include "Views/DictionaryView.h"
#include "Support/AppModelFixture.h"
#include "Views/CapsuleButton.h"
#include "Views/StatusPill.h"
#include "Views/ToggleSwitch.h"

#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using Field = DictionaryView::Field;

class DictionaryViewTest : public ::testing::Test {
protected:
    // A page shown in an active window, as the main window shows it.
    DictionaryView &showPage()
    {
        page = std::make_unique<DictionaryView>(model);
        page->resize(900, 700);
        page->show();
        page->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(page.get()));
        return *page;
    }

    void type(QLineEdit *field, const QString &text)
    {
        field->setFocus();
        field->clear();
        QTest::keyClicks(field, text);
    }

    void pressReturn(QLineEdit *field) { QTest::keyClick(field, Qt::Key_Return); }

    QStringList terms() const
    {
        QStringList result;
        for (const auto &entry : model.customDictionaryEntries())
            result.append(entry.term + (entry.replacement ? QStringLiteral(" -> ") + *entry.replacement : QString()));
        return result;
    }

    AppModelFixture fixture;
    AppModel &model = fixture.makeModel();
    std::unique_ptr<DictionaryView> page;
};

TEST_F(DictionaryViewTest, FocusesTheTermFieldOnAppearanceOnlyWhileTheDictionaryIsEmpty)
{
    EXPECT_EQ(showPage().focusedField(), Field::term);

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
        view.replacementSwitch()->setChecked(c.usesReplacement);
        view.termField()->setText(c.term);
        view.replacementField()->setText(c.replacement);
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
    EXPECT_EQ(view.termDraft(), QStringLiteral("   "));

    type(view.termField(), QStringLiteral("Zorvan"));
    pressReturn(view.termField());
    EXPECT_EQ(terms(), QStringList{QStringLiteral("Zorvan")});
    EXPECT_EQ(view.termDraft(), QString());
    EXPECT_EQ(view.focusedField(), Field::term);
}

TEST_F(DictionaryViewTest, WithTheSwitchOnReturnInTheTermFieldMovesOnToTheReplacement)
{
    DictionaryView &view = showPage();
    view.replacementSwitch()->click();
    ASSERT_TRUE(view.usesReplacement());
    EXPECT_EQ(view.focusedField(), Field::replacement);

    type(view.termField(), QStringLiteral("jay see"));
    view.replacementField()->setText(QStringLiteral("JC"));
    pressReturn(view.termField());
    EXPECT_TRUE(terms().isEmpty());
    EXPECT_EQ(view.focusedField(), Field::replacement);

    // An empty replacement is refused and leaves everything as it was.
    view.replacementField()->clear();
    pressReturn(view.replacementField());
    EXPECT_TRUE(terms().isEmpty());
    EXPECT_EQ(view.termDraft(), QStringLiteral("jay see"));

    QTest::keyClicks(view.replacementField(), QStringLiteral("JC"));
    pressReturn(view.replacementField());
    EXPECT_EQ(terms(), QStringList{QStringLiteral("jay see -> JC")});
    EXPECT_EQ(view.termDraft(), QString());
    EXPECT_EQ(view.replacementDraft(), QString());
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
    EXPECT_TRUE(view.addButton()->isEnabled());
    view.replacementSwitch()->click();
    EXPECT_EQ(view.replacementDraft(), QString());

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
    const QLabel *heading = nullptr;
    for (const QLabel *label : view.findChildren<QLabel *>())
        if (label->text() == QStringLiteral("Custom dictionary"))
            heading = label;
    ASSERT_NE(heading, nullptr);
    // The heading's letters sit at the top of its label.
    const int headingTextMiddle = heading->mapTo(&view, QPoint(0, heading->fontMetrics().height() / 2)).y();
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
    EXPECT_EQ(view.focusedField(), Field::term);
}

TEST_F(DictionaryViewTest, TermsAreShownVerbatim)
{
    model.addCustomDictionaryEntry(QStringLiteral("<b>%1 &amp;</b>"), std::nullopt, false);
    DictionaryView &view = showPage();
    ASSERT_EQ(view.entryRows().size(), 1);
    const auto *term = view.entryRows()[0]->findChild<QLabel *>(QStringLiteral("term"));
    EXPECT_EQ(term->text(), QStringLiteral("<b>%1 &amp;</b>"));
    EXPECT_EQ(term->textFormat(), Qt::PlainText);
    EXPECT_TRUE(term->textInteractionFlags() & Qt::TextSelectableByMouse);
}

} // namespace
