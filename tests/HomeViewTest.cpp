#include "Views/HomeView.h"
#include "Services/AppUpdater.h"
#include "Stores/AppModel.h"
#include "Support/AppModelFixture.h"
#include "Views/HomeStatisticMetricCard.h"
#include "Views/InlineNotice.h"
#include "Views/SettingsRow.h"
#include "Views/ShortcutBadge.h"
#include "Views/StatusPill.h"
#include "Views/ThemedLabel.h"

#include <QPushButton>
#include <gtest/gtest.h>

namespace {
const QLocale us(QLocale::English, QLocale::UnitedStates);
}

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
    EXPECT_EQ(home.wordTile()->value(), HomeView::formattedCount(model.typingStatistics().typedWordCount));

    home.clearButton()->click();
    EXPECT_EQ(home.summaryPill()->text(), "0 saved");
    EXPECT_EQ(home.transcriptRowCount(), 0);
    EXPECT_FALSE(home.clearButton()->isEnabled());
}
