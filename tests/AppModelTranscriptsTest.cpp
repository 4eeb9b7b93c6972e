/*
 * Checks the transcript history, the typing statistics and the order of events when a dictation
 * ends. The first tests call AppModel's static functions with plain values. The others run whole
 * dictations through the fixture: a reply is scripted, Fn is held and released, and the test waits
 * until the model is idle before it looks. History and statistics are separate state, as clearing
 * the list or relaunching empties the first and keeps the second.
 */
#include "Support/AppModelFixture.h"

#include <gtest/gtest.h>

namespace {

using Statistics = AppModel::TypingStatistics;

TEST(AppModelTranscriptsTest, HistoryKeepsTheNewestFive)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QList<AppModel::TranscriptEntry> history;
    // Entries go in at the front, so after this loop "5" is first and "1" last. Adding a sixth
    // drops "1" and leaves "2" at the end.
    for (int index = 1; index <= 5; ++index)
        history = AppModel::updatedTranscriptHistory(history, QString::number(index), now);
    ASSERT_EQ(history.size(), 5);

    const auto updated = AppModel::updatedTranscriptHistory(history, QStringLiteral(" six "), now.addSecs(1));
    ASSERT_EQ(updated.size(), 5);
    EXPECT_EQ(updated.first().text, QStringLiteral(" six "));
    EXPECT_EQ(updated.first().createdAt, now.addSecs(1));
    EXPECT_NE(updated.first().id, history.first().id);
    EXPECT_EQ(updated.last().text, QStringLiteral("2"));

    // Blank text adds no entry and returns the list unchanged.
    EXPECT_EQ(AppModel::updatedTranscriptHistory(history, QStringLiteral(" \n"), now), history);
}

TEST(AppModelTranscriptsTest, CountsCharactersAndWords)
{
    struct Case {
        QString text;
        Statistics growth;
    };
    // Characters are counted as the reader sees them: "e" with a combining accent is 1, and a
    // joined family, a space and a flag make 3. Spaces around words count too, so the second case
    // is 2+5+3+5+2 = 17. Text of white space alone adds nothing at all.
    const Case cases[] = {
        {QStringLiteral("Hello, world!"), {13, 2}},
        {QStringLiteral("  Hello   world \n"), {17, 2}},
        {QStringLiteral("  Hi   there \n"), {14, 2}},
        {QStringLiteral("e\u0301"), {1, 1}},
        {QStringLiteral("👩‍👩‍👧 🇩🇪"), {3, 2}},
        {QStringLiteral("a\u00A0b\u3000c\u2028d"), {7, 4}},
        {QStringLiteral(" \n\t"), {0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        // Starting from {100, 10} shows that the counts are added to the old ones: the first case
        // gives {113, 12}.
        EXPECT_EQ(AppModel::updatedTypingStatistics({100, 10}, c.text),
                  (Statistics{100 + c.growth.typedCharacterCount, 10 + c.growth.typedWordCount}));
    }
}

TEST(AppModelTranscriptsTest, CopyAndClear)
{
    AppModelFixture f;
    AppModel &model = f.startedModel();
    for (const char *text : {"first", "second"}) {
        f.scriptTranscription(QString::fromLatin1(text));
        f.holdFn();
        f.releaseFn();
        // Each dictation must finish before the next reply is scripted, so that "second" ends up
        // in front of "first".
        ASSERT_TRUE(f.waitUntilIdle());
    }
    ASSERT_EQ(model.recentTranscripts().size(), 2);

    // Index 1 is the older entry, which gets the "Saved transcript" message. The newest, at index
    // 0, gets the shorter one.
    model.copyTranscript(model.recentTranscripts().at(1));
    EXPECT_EQ(f.pasteboard->string(), QStringLiteral("first"));
    EXPECT_EQ(f.pasteboard->contents.size(), 1);
    EXPECT_EQ(model.statusMessage(), QStringLiteral("Saved transcript copied to the clipboard."));
    model.copyTranscript(model.recentTranscripts().at(0));
    EXPECT_EQ(model.statusMessage(), QStringLiteral("Transcript copied to the clipboard."));

    model.clearTranscript();
    EXPECT_TRUE(model.recentTranscripts().isEmpty());
    EXPECT_EQ(model.statusMessage(), QString());
    // "first" and "second" give 5 + 6 = 11 characters and 2 words, which clearing the list doesn't
    // take back.
    EXPECT_EQ(model.typingStatistics(), (Statistics{11, 2}));
}

TEST(AppModelTranscriptsTest, StatisticsSurviveARelaunch)
{
    AppModelFixture f;
    f.defaults->setInteger(QStringLiteral("typedCharacterCount"), 40);
    f.defaults->setInteger(QStringLiteral("typedWordCount"), 8);
    AppModel &model = f.startedModel();
    EXPECT_EQ(model.typingStatistics(), (Statistics{40, 8}));
    f.scriptTranscription(QStringLiteral("Hello world"));
    f.holdFn();
    f.releaseFn();
    ASSERT_TRUE(f.waitUntilIdle());
    // "Hello world" adds 11 characters and 2 words to the stored 40 and 8.
    EXPECT_EQ(model.typingStatistics(), (Statistics{51, 10}));

    AppModel &relaunched = f.makeModel();
    EXPECT_EQ(relaunched.typingStatistics(), (Statistics{51, 10}));
    EXPECT_TRUE(relaunched.recentTranscripts().isEmpty());
    EXPECT_EQ(f.defaults->integerValue(QStringLiteral("typedWordCount")), 10);
}

TEST(AppModelTranscriptsTest, TheInsertionStartsBeforeTheNewEntryIsPublished)
{
    AppModelFixture f;
    AppModel &model = f.startedModel();
    // No real count is -1, so if the signal never comes the last check fails.
    int activationsWhenPublished = -1;
    QObject::connect(&model, &AppModel::recentTranscriptsChanged,
                     [&] { activationsWhenPublished = f.notes->activationCount; });
    // Read after the start, so activations during launch are left out.
    const int activationsBefore = f.notes->activationCount;
    f.scriptTranscription(QStringLiteral("Hello there"));
    f.holdFn();
    f.releaseFn();
    ASSERT_TRUE(f.waitUntilIdle());
    ASSERT_EQ(model.recentTranscripts().size(), 1);
    EXPECT_EQ(activationsWhenPublished, activationsBefore + 1) << "the target was asked for before the list changed";
}

} // namespace
