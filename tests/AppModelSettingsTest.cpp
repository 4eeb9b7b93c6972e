#include "Support/AppModelFixture.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

TEST(AppModelSettingsTest, FirstLaunchWritesTheDefaults)
{
    AppModelFixture f;
    AppModel &model = f.makeModel();
    EXPECT_FALSE(model.shouldPolishTranscript());
    EXPECT_EQ(model.polishPrompt(), QString());
    EXPECT_EQ(model.transcriptionMode(), TranscriptionMode::fast);
    EXPECT_TRUE(model.autoCopyTranscript());
    EXPECT_FALSE(model.showMenuBarIcon());
    EXPECT_EQ(model.translationLanguageCode(), QString());
    EXPECT_EQ(model.triggerDisplay(), QStringLiteral("Fn"));

    EXPECT_EQ(f.defaults->boolValue(QStringLiteral("shouldPolishTranscript")), false);
    EXPECT_EQ(f.defaults->stringValue(QStringLiteral("transcriptionMode")), QStringLiteral("fast"));
    EXPECT_EQ(f.defaults->boolValue(QStringLiteral("autoCopyTranscript")), true);
    EXPECT_EQ(f.defaults->boolValue(QStringLiteral("showMenuBarIcon")), false);
    EXPECT_FALSE(f.defaults->contains(QStringLiteral("polishPrompt")));
    EXPECT_FALSE(f.defaults->contains(QStringLiteral("translationLanguageCode")));
}

TEST(AppModelSettingsTest, OddStoredValuesAreReadAndRewrittenInNormalForm)
{
    AppModelFixture f;
    f.defaults->values.insert(QStringLiteral("shouldPolishTranscript"), QStringLiteral("true"));
    f.defaults->values.insert(QStringLiteral("polishPrompt"), QStringLiteral(" \n "));
    f.defaults->values.insert(QStringLiteral("transcriptionMode"), QStringLiteral("MoreAccurate"));
    f.defaults->values.insert(QStringLiteral("translationLanguageCode"), QStringLiteral(" DE "));
    f.defaults->values.insert(QStringLiteral("autoCopyTranscript"), QStringLiteral("no"));
    f.defaults->values.insert(QStringLiteral("showMenuBarIcon"), true);
    AppModel &model = f.makeModel();

    EXPECT_FALSE(model.shouldPolishTranscript());
    EXPECT_EQ(model.polishPrompt(), QStringLiteral(" \n "));
    EXPECT_EQ(model.transcriptionMode(), TranscriptionMode::fast);
    EXPECT_EQ(model.translationLanguageCode(), QStringLiteral("de"));
    EXPECT_TRUE(model.autoCopyTranscript());
    EXPECT_TRUE(model.showMenuBarIcon());

    EXPECT_EQ(f.defaults->boolValue(QStringLiteral("shouldPolishTranscript")), false);
    EXPECT_FALSE(f.defaults->contains(QStringLiteral("polishPrompt")));
    EXPECT_EQ(f.defaults->stringValue(QStringLiteral("transcriptionMode")), QStringLiteral("fast"));
    EXPECT_EQ(f.defaults->stringValue(QStringLiteral("translationLanguageCode")), QStringLiteral("de"));
    EXPECT_EQ(f.defaults->boolValue(QStringLiteral("autoCopyTranscript")), true);

    AppModelFixture g;
    g.defaults->values.insert(QStringLiteral("transcriptionMode"), QStringLiteral("moreAccurate"));
    g.defaults->values.insert(QStringLiteral("translationLanguageCode"), QStringLiteral("qq"));
    AppModel &other = g.makeModel();
    EXPECT_EQ(other.transcriptionMode(), TranscriptionMode::moreAccurate);
    EXPECT_EQ(other.translationLanguageCode(), QString());
    EXPECT_FALSE(g.defaults->contains(QStringLiteral("translationLanguageCode")));
}

TEST(AppModelSettingsTest, AssignmentsPersistEveryTimeAndNotifyOnlyOnChange)
{
    AppModelFixture f;
    AppModel &model = f.makeModel();
    QSignalSpy changes(&model, &AppModel::showMenuBarIconChanged);
    const int writesBefore = f.defaults->writeCount;
    model.setShowMenuBarIcon(true);
    model.setShowMenuBarIcon(true);
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(f.defaults->writeCount - writesBefore, 2);

    model.setPolishPrompt(QStringLiteral("  Keep it short.  "));
    EXPECT_EQ(f.defaults->stringValue(QStringLiteral("polishPrompt")), QStringLiteral("  Keep it short.  "));
    model.setPolishPrompt(QStringLiteral("   \n"));
    EXPECT_EQ(model.polishPrompt(), QStringLiteral("   \n"));
    EXPECT_FALSE(f.defaults->contains(QStringLiteral("polishPrompt")));

    QSignalSpy summaryChanges(&model, &AppModel::translationLanguageSummaryChanged);
    model.setTranslationLanguageCode(QStringLiteral("EN"));
    EXPECT_EQ(model.translationLanguageCode(), QStringLiteral("en"));
    EXPECT_EQ(f.defaults->stringValue(QStringLiteral("translationLanguageCode")), QStringLiteral("en"));
    EXPECT_EQ(summaryChanges.count(), 1);
    model.setTranslationLanguageCode(QString());
    EXPECT_FALSE(f.defaults->contains(QStringLiteral("translationLanguageCode")));

    model.setTranscriptionMode(TranscriptionMode::moreAccurate);
    EXPECT_EQ(f.defaults->stringValue(QStringLiteral("transcriptionMode")), QStringLiteral("moreAccurate"));
}

TEST(AppModelSettingsTest, TranslationQueries)
{
    AppModelFixture f;
    AppModel &model = f.makeModel();
    EXPECT_EQ(model.translationLanguageSummary(),
              QStringLiteral("Keep the finished transcript in the original spoken language."));
    model.setTranslationLanguageCode(QStringLiteral("de"));
    EXPECT_EQ(model.translationLanguageSummary(),
              QStringLiteral("Translate each finished transcript to German before inserting, copying, and saving. "
                             "Zorvan skips translation when the detected dictation language already matches."));

    EXPECT_EQ(AppModel::translationLanguage(QStringLiteral(" DE ")),
              AppModel::translationLanguage(QStringLiteral("de")));
    EXPECT_EQ(AppModel::translationLanguage(QStringLiteral("de"))->displayName, QStringLiteral("German"));
    EXPECT_EQ(AppModel::translationLanguage(std::nullopt), std::nullopt);
    EXPECT_EQ(AppModel::translationLanguage(QStringLiteral("qq")), std::nullopt);
}

TEST(AppModelSettingsTest, ReportedVersion)
{
    EXPECT_EQ(AppModel::currentAppVersion(QStringLiteral("1.2"), QStringLiteral("12")), QStringLiteral("1.2"));
    EXPECT_EQ(AppModel::currentAppVersion(QString(), QStringLiteral("12")), QStringLiteral("12"));
    EXPECT_EQ(AppModel::currentAppVersion(std::nullopt, std::nullopt), QStringLiteral("0.0.0"));
}

TEST(AppModelSettingsTest, UpdateCheckTakesTheLastAnswer)
{
    AppModelFixture f;
    AppModel &model = f.makeModel();
    f.transport->enqueueJSON(200, R"({"version":"99.0.0","downloadUrl":"https://zorvan.test/download"})");
    QCoro::waitFor(model.checkForAppUpdate());
    ASSERT_TRUE(model.hasAvailableAppUpdate());
    EXPECT_EQ(model.availableAppUpdate()->version, QStringLiteral("99.0.0"));
    EXPECT_EQ(f.transport->lastRequest().url, QUrl(QStringLiteral("https://updates.test/latest")));

    QSignalSpy changes(&model, &AppModel::hasAvailableAppUpdateChanged);
    f.transport->enqueueError(QStringLiteral("offline"));
    QCoro::waitFor(model.checkForAppUpdate());
    EXPECT_FALSE(model.hasAvailableAppUpdate());
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(model.errorMessage(), std::nullopt);
}

} // namespace
