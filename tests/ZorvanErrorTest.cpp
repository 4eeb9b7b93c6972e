/*
 * Pins down the texts and identifiers that errors and transcription modes expose. Errors come from
 * named factory functions, some taking a message and others carrying fixed wording, and are read
 * back through errorDescription(), errorCase() or what(). Modes are converted from raw strings and
 * back, so a changed spelling or order shows up here.
 */
#include "Support/ZorvanError.h"
#include "Models/TranscriptionMode.h"

#include <gtest/gtest.h>

TEST(ZorvanErrorTest, PayloadCasesDescribeThemselvesWithTheirPayloadUnchanged)
{
    EXPECT_EQ(ZorvanError::textInsertionFailed("Couldn't write the transcript to the clipboard.").errorDescription(),
              "Couldn't write the transcript to the clipboard.");
    // An empty payload stays empty; no default text replaces it.
    EXPECT_EQ(ZorvanError::apiFailure("").errorDescription(), "");
    EXPECT_EQ(ZorvanError::keychainFailure("x").errorCase(), ZorvanError::Case::keychainFailure);
    // The pointer from what() is compared within the same full expression, while the temporary
    // error still exists.
    EXPECT_STREQ(ZorvanError::hotkeyRegistrationFailed("no tap").what(), "no tap");
}

TEST(ZorvanErrorTest, FixedTexts)
{
    EXPECT_EQ(ZorvanError::missingAPIKey().errorDescription(), "Add your OpenAI API key first.");
    EXPECT_EQ(ZorvanError::recordingFailed().errorDescription(),
              "The app couldn't start recording from the microphone.");
    EXPECT_EQ(ZorvanError::noRecordingInProgress().errorDescription(), "There isn't an active recording to stop.");
    EXPECT_EQ(ZorvanError::emptyTranscription().errorDescription(), "OpenAI returned an empty transcription.");
    EXPECT_EQ(ZorvanError::invalidAPIResponse().errorDescription(),
              "OpenAI returned a response the app couldn't read.");
    const QString accessibility = ZorvanError::accessibilityPermissionDenied().errorDescription();
    // One of the two mentions is in the closing sentence checked next, so exactly one comes before
    // it.
    EXPECT_EQ(accessibility.count("Zorvan"), 2);
    EXPECT_TRUE(accessibility.endsWith("If it is already enabled, quit and reopen Zorvan."));
    EXPECT_FALSE(ZorvanError::microphonePermissionDenied().errorDescription().contains("System Settings"));
}

TEST(TranscriptionModeTest, RawValuesAreExact)
{
    EXPECT_EQ(TranscriptionMode::fromRawValue("moreAccurate"), TranscriptionMode(TranscriptionMode::moreAccurate));
    EXPECT_EQ(TranscriptionMode::fromRawValue("fast"), TranscriptionMode(TranscriptionMode::fast));
    // Matching neither trims nor folds case, so "fast " and "FAST" yield no mode.
    for (const char *text : {"MoreAccurate", " fast", "fast ", "", "FAST"})
        EXPECT_FALSE(TranscriptionMode::fromRawValue(text).has_value()) << text;
    // Must hold before the indexing below, which also fixes the order: fast first, then
    // moreAccurate.
    ASSERT_EQ(TranscriptionMode::allCases.size(), 2u);
    EXPECT_EQ(TranscriptionMode(TranscriptionMode::allCases[0]).rawValue(), "fast");
    EXPECT_EQ(TranscriptionMode(TranscriptionMode::allCases[1]).id(), "moreAccurate");
}
