/*
 * Checks the home page from its text helpers up to a whole view following the model. The fixture
 * scripts a transcription, then presses and releases Fn and waits until the model is idle; the
 * view must have caught up by then without being told to refresh. The last test compares the label
 * for long transcripts with the toolkit's own label, in height and in pixels.
 */
#include "Views/HomeView.h"
#include "Services/AppUpdater.h"
#include "Stores/AppModel.h"
#include "Support/AppModelFixture.h"
#include "Support/AppTheme.h"
#include "Views/HomeStatisticMetricCard.h"
#include "Views/InlineNotice.h"
#include "Views/SettingsRow.h"
#include "Views/ShortcutBadge.h"
#include "Views/StatusPill.h"
#include "Views/ThemedLabel.h"
#include "Views/TranscriptEntryRow.h"
#include "Views/WrappedTextLabel.h"

#include <QImage>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace {
// A fixed locale, so that unit names and digit grouping don't depend on the machine running the
// tests.
const QLocale us(QLocale::English, QLocale::UnitedStates);
}

// The cases fit 27/26 of a second per word, rounded to whole seconds: 13 words give 13.5, shown as
// 14 sec, and 58 give 60.2, shown as 1 min. At most two units appear and the rest is cut off:
// 100000 words give 103846 seconds, or 1 day, 4 hr and 50 min, shown as "1 day, 4 hr". Zero and
// negative counts give "0 sec".
TEST(HomeViewTest, TimeSavedEstimate)
{
    const struct {
        qint64 words;
        const char *text;
    } cases[] = {
        {0, "0 sec"},
        {-3, "0 sec"},
        {1, "1 sec"},
        {13, "14 sec"},
        {39, "41 sec"},
        {57, "59 sec"},
        {58, "1 min"},
        {3467, "1 hr"},
        {3525, "1 hr, 1 min"},
        {83200, "1 day"},
        {84000, "1 day, 13 min"},
        {100000, "1 day, 4 hr"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(HomeView::estimatedTimeSavedText(c.words, us), QString::fromUtf8(c.text)) << c.words;
}

TEST(HomeViewTest, LanguageAndSummaryTexts)
{
    EXPECT_EQ(HomeView::languageBadgeText(std::nullopt), "Set input");
    EXPECT_EQ(HomeView::languageDetailText(std::nullopt), "Follows the current input language.");
    const InputLanguageHint german{QStringLiteral("de"), QStringLiteral("German")};
    // The badge shows the language code in capitals, while the detail line uses the name.
    EXPECT_EQ(HomeView::languageBadgeText(german), "DE");
    EXPECT_EQ(HomeView::languageDetailText(german),
              QStringLiteral("German \u00B7 Follows the current input language."));
    EXPECT_EQ(HomeView::transcriptSummaryText(0), "0 saved");
    EXPECT_EQ(HomeView::transcriptSummaryText(1), "1 saved");
    EXPECT_EQ(HomeView::formattedCount(1234567, us), "1,234,567");
    EXPECT_EQ(HomeView::formattedCount(999, us), "999");
    EXPECT_EQ(HomeView::subtitleText(QStringLiteral("Fn")),
              "Hold Fn or press Fn + Space to dictate. Usage and recent inserts stay here.");
    EXPECT_EQ(HomeView::noticeText(QStringLiteral("Fn")),
              "No inserts yet. Hold Fn or press Fn + Space in a text field to start tracking usage.");
}

TEST(HomeViewTest, FreshInstallThenDictationsFollowTheModel)
{
    AppModelFixture fixture;
    AppModel &model = fixture.startedModel();
    AppUpdater updater(*fixture.appUpdateClient, fixture.workspace, true);
    HomeView home(model, updater);

    EXPECT_EQ(home.timeSavedTile()->value(), "0 sec");
    EXPECT_EQ(home.wordTile()->value(), "0");
    EXPECT_FALSE(home.notice()->isHidden());
    EXPECT_EQ(home.notice()->text(), HomeView::noticeText(QStringLiteral("Fn")));
    EXPECT_EQ(home.summaryPill()->text(), "0 saved");
    EXPECT_FALSE(home.clearButton()->isEnabled());
    EXPECT_TRUE(home.updateButton()->isHidden());
    EXPECT_EQ(home.languageBadge()->text(), "EN");
    EXPECT_EQ(home.transcriptRowCount(), 0);

    // One dictation more than the list keeps: the sixth pushes out the oldest, which leaves five
    // rows and "5 saved".
    for (int i = 0; i < 6; ++i) {
        fixture.scriptTranscription(QStringLiteral("Dictation number %1 is here.").arg(i));
        fixture.holdFn();
        fixture.releaseFn();
        ASSERT_TRUE(fixture.waitUntilIdle());
    }
    EXPECT_EQ(home.summaryPill()->text(), "5 saved");
    EXPECT_EQ(home.transcriptRowCount(), 5);
    EXPECT_TRUE(home.clearButton()->isEnabled());
    EXPECT_TRUE(home.notice()->isHidden());
    // Taken from the model's own count, so the tile is checked against its source and not against
    // a number worked out here.
    EXPECT_EQ(home.wordTile()->value(), HomeView::formattedCount(model.typingStatistics().typedWordCount));

    home.clearButton()->click();
    EXPECT_EQ(home.summaryPill()->text(), "0 saved");
    EXPECT_EQ(home.transcriptRowCount(), 0);
    EXPECT_FALSE(home.clearButton()->isEnabled());
}

TEST(HomeViewTest, ANewDictationLeavesTheOtherRowsAsTheyAre)
{
    AppModelFixture fixture;
    AppModel &model = fixture.startedModel();
    AppUpdater updater(*fixture.appUpdateClient, fixture.workspace, true);
    HomeView home(model, updater);
    const auto dictate = [&](const QString &text) {
        fixture.scriptTranscription(text);
        fixture.holdFn();
        fixture.releaseFn();
        return fixture.waitUntilIdle();
    };
    // Finds the visible row showing an entry, or null if there is none. Hidden rows are skipped
    // because they may still be children of the view.
    const auto rowFor = [&home](const AppModel::TranscriptEntry &entry) -> TranscriptEntryRow * {
        for (TranscriptEntryRow *row : home.findChildren<TranscriptEntryRow *>())
            if (row->entry() == entry && !row->isHidden())
                return row;
        return nullptr;
    };
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(dictate(QStringLiteral("Dictation %1").arg(i)));
    // A copy, newest first, so it still holds the old order after the next dictation changes the
    // model's list.
    const QList<AppModel::TranscriptEntry> before = model.recentTranscripts();
    TranscriptEntryRow *newest = rowFor(before.first());
    TranscriptEntryRow *second = rowFor(before[1]);
    ASSERT_TRUE(newest && second);
    EXPECT_TRUE(newest->isLatest());

    ASSERT_TRUE(dictate(QStringLiteral("Dictation 5")));
    // The same pointers as before: the rows are kept and not rebuilt, although each has moved down
    // one place.
    EXPECT_EQ(rowFor(before.first()), newest);
    EXPECT_EQ(rowFor(before[1]), second);
    // The mark for the latest entry has to be taken off a row that is otherwise left alone.
    EXPECT_FALSE(newest->isLatest());
    ASSERT_NE(rowFor(model.recentTranscripts().first()), nullptr);
    EXPECT_TRUE(rowFor(model.recentTranscripts().first())->isLatest());
    EXPECT_EQ(home.transcriptRowCount(), 5);
}

TEST(HomeViewTest, ALongTranscriptLooksAsTheToolkitsLabelDrawsIt)
{
    QString text;
    // Each paragraph is filled until the whole text reaches the next multiple of 1500 characters.
    // Changing word lengths and an accented letter vary the places where lines break.
    for (int paragraph = 0; paragraph < 3; ++paragraph) {
        for (int word = 0; text.size() < (paragraph + 1) * 1500; ++word)
            text += QStringLiteral("word%1 ").arg(word % 37) + (word % 11 == 0 ? QStringLiteral("naïve, ") : QString());
        text += QLatin1Char('\n');
    }
    text += QStringLiteral("end");
    // A shorter text would not count as long, and the comparison below would miss the case it is
    // meant for.
    ASSERT_GE(text.size(), WrappedTextLabel::longTextLength);

    WrappedTextLabel label(text, AppTheme::body());
    ThemedLabel reference(text, AppTheme::body(), ThemedLabel::Foreground::primary, true);
    // Both labels get the same flags, so a difference in the picture can't come from the
    // interaction settings.
    reference.setTextInteractionFlags(label.textInteractionFlags());
    for (const int width : {240, 517, 700})
        EXPECT_EQ(label.heightForWidth(width), reference.heightForWidth(width)) << width;

    // Lays the widget out at 517 pixels and draws its top 400 rows onto white. The image has the
    // widget's full height, so differing heights make the pictures unequal too.
    const auto picture = [](QWidget &widget) {
        widget.resize(517, widget.heightForWidth(517));
        QImage image(widget.size(), QImage::Format_ARGB32);
        image.fill(Qt::white);
        widget.render(&image, QPoint(), QRegion(0, 0, 517, 400));
        return image;
    };
    EXPECT_TRUE(picture(label) == picture(reference));
    // Asked again, the height comes from the layout made for that width.
    EXPECT_EQ(label.heightForWidth(517), reference.heightForWidth(517));
}
