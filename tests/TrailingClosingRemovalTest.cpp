/*
 * Tests the removal of stock closing sentences from the end of a text. Hand-written tables fix the
 * expected results, and a second implementation that runs the published patterns through ICU
 * serves as the reference for random texts and for single characters. The pattern test pins the
 * patterns themselves, since the reference is only as good as they are. Very long inputs are
 * checked against written results, because the reference would be too slow for them.
 */
#include "Services/OpenAIClient.h"

#include <gtest/gtest.h>
#include <memory>
#include <random>
#include <unicode/regex.h>
#include <vector>

namespace {
struct RemovalCase {
    const char *input; // UTF-8
    const char *expected;
};

QString utf8(const char *text)
{
    return QString::fromUtf8(text);
}
} // namespace

TEST(TrailingClosingRemovalTest, PatternsHaveTheirExactBytes)
{
    const QStringList &patterns = OpenAIClient::unwantedTrailingClosingPatterns();
    ASSERT_EQ(patterns.size(), 6);
    // Sizes in UTF-8 bytes. Each pattern is its phrase plus 43 bytes of shared prefix and suffix,
    // in which two dashes and two curly quotes take three bytes each. The second phrase has 37
    // characters, so 37 + 43 = 80.
    const int sizes[] = {68, 80, 84, 78, 69, 80};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(patterns[i].toUtf8().size(), sizes[i]) << i;
    EXPECT_EQ(patterns[1], utf8("(?is)\\s*(?:[-–—:]\\s*)?let me know if you'd like any changes[.!?\"'”’\\s]*$"));
}

TEST(TrailingClosingRemovalTest, CutsClosingsAtTheEndOnly)
{
    // The result is trimmed even when nothing is cut. At most one dash or colon before the phrase
    // goes with it, so "Great -- would" keeps its first dash. Quotes count only after the phrase,
    // which is why an opening quote stays. Anything else behind the phrase, even a single letter,
    // keeps the whole closing. Two closings in a row are both removed.
    const RemovalCase cases[] = {
        {"", ""},
        {" \n\t\u3000 ", ""},
        {"  Hello there.  ", "Hello there."},
        {"Hello there. Let me know if you'd like any changes.", "Hello there."},
        {"Ask for follow-up changes.", ""},
        {"Let me know if you'd like any changes.", ""},
        {"Let me know if you would like any changes.", ""},
        {"Let me know if you want any changes.", ""},
        {"Would you like any changes?", ""},
        {"Would you like me to make any changes?", ""},
        {"Done. LET ME KNOW IF YOU WANT ANY CHANGES!", "Done."},
        // Unicode case folding: long s folds to s, the Kelvin sign to k.
        {"Done. A\u017Fk for follow-up changes.", "Done."},
        {"Done. Let me \u212Anow if you want any changes.", "Done."},
        // Only the ASCII apostrophe counts inside the phrase.
        {"Done. Let me know if you\u2019d like any changes.", "Done. Let me know if you\u2019d like any changes."},
        {"Done. Would you like any changes?\u201D.  ", "Done."},
        {"Done. \"Would you like any changes?\"'\u2019 . !", "Done. \""},
        {"Done. Would you like any changes? x", "Done. Would you like any changes? x"},
        {"Ask for follow-up changesx", "Ask for follow-up changesx"},
        {"Would you  like any changes?", "Would you  like any changes?"},
        {"Would you like any changes? I can help.", "Would you like any changes? I can help."},
        {"Great. Would you like any changes? Let me know if you want any changes.", "Great."},
        {"Great \u2014 would you like any changes?", "Great"},
        {"Great: would you like any changes?", "Great"},
        {"Great \u2013would you like any changes", "Great"},
        {"Great -- would you like any changes?", "Great -"},
        {"Great.\u00A0\u2003Would you like any changes?\u3000", "Great."},
        {"Great.\n\nWould you like any changes?\n", "Great."},
    };
    for (const RemovalCase &c : cases) {
        EXPECT_EQ(OpenAIClient::removingUnwantedTrailingClosings(utf8(c.input)), utf8(c.expected)) << c.input;
    }
}

namespace {

// The removal as the closing patterns define it, run by ICU's regular
// expressions: the reference for the linear reading from the end. Only for
// short texts; it takes quadratic time over long runs of white space.
QString removalByPatterns(const QString &from)
{
    // Compiled once on the first call and kept, as the random test calls this function 20000
    // times.
    static const std::vector<std::unique_ptr<icu::RegexPattern>> patterns = [] {
        std::vector<std::unique_ptr<icu::RegexPattern>> compiled;
        for (const QString &pattern : OpenAIClient::unwantedTrailingClosingPatterns()) {
            UErrorCode status = U_ZERO_ERROR;
            UParseError parseError;
            // QString and ICU both use UTF-16, so the text is passed without conversion and match
            // positions can be used directly on the QString.
            compiled.emplace_back(icu::RegexPattern::compile(
                icu::UnicodeString(reinterpret_cast<const UChar *>(pattern.utf16()), int32_t(pattern.size())), 0,
                parseError, status));
        }
        return compiled;
    }();
    QString current = from.trimmed();
    // After a cut all patterns are tried again from the first, because removing one closing can
    // bring another to the end. "Great. Would you like any changes? Let me know if you want any
    // changes." takes two cuts to become "Great." The loop ends when no pattern matches, and each
    // cut shortens the text.
    for (bool cut = true; cut;) {
        cut = false;
        for (const auto &pattern : patterns) {
            // The matcher refers to this string without copying it, so it has to live as long as
            // the matcher. It is a copy of current, which can therefore be reassigned below.
            const icu::UnicodeString input(reinterpret_cast<const UChar *>(current.utf16()), int32_t(current.size()));
            UErrorCode status = U_ZERO_ERROR;
            std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(input, status));
            if (matcher->find(0, status)) {
                current = current.left(matcher->start(status)).trimmed();
                cut = true;
                break;
            }
        }
    }
    return current;
}

} // namespace

TEST(TrailingClosingRemovalTest, AgreesWithThePatternsOnTextsBuiltFromTheirPieces)
{
    // Pieces that meet the patterns' edges: the phrases whole and broken, case
    // and folding variants (Kelvin sign, long s), every kind of space and mark.
    const QStringList pieces = {"ask for follow-up changes",
                                "let me know if you'd like any changes",
                                "let me know if you’d like any changes",
                                "Let me know if you would like any changes",
                                "LET ME KNOW IF YOU WANT ANY CHANGES",
                                "would you like any changes",
                                "would you like me to make any changes",
                                "Would you li\u212Ae any change\u017F",
                                "would you like any change",
                                "ask for follow up changes",
                                " ",
                                "  ",
                                "\n",
                                "\t",
                                "\u00A0",
                                "\u2028",
                                "\u3000",
                                "\u0085",
                                "\u000B",
                                "-",
                                "--",
                                "\u2013",
                                "\u2014",
                                ":",
                                ".",
                                "!",
                                "?",
                                "\"",
                                "'",
                                "\u201D",
                                "\u2019",
                                "\u201C",
                                "x",
                                "Done.",
                                "a",
                                "s",
                                "S",
                                "\U0001F600"};
    // The fixed seed gives the same texts on each run with the same standard library, so a failure
    // can be repeated.
    std::mt19937 random(20261219);
    std::uniform_int_distribution<qsizetype> pick(0, pieces.size() - 1);
    std::uniform_int_distribution<int> length(1, 8);
    for (int round = 0; round < 20000; ++round) {
        QString text;
        // The length is drawn once for each text, giving one to eight pieces.
        for (int i = length(random); i > 0; --i)
            text += pieces[pick(random)];
        ASSERT_EQ(OpenAIClient::removingUnwantedTrailingClosings(text), removalByPatterns(text)) << text.toStdString();
    }
}

TEST(TrailingClosingRemovalTest, PatternSpaceIsUnicodeWhiteSpace)
{
    // Every code point of the basic plane between a sentence and a closing.
    for (char32_t c = 1; c < 0x10000; ++c) {
        // Surrogates are not characters on their own.
        if (c >= 0xD800 && c <= 0xDFFF)
            continue;
        // The character stands on both sides of the phrase. In front, a space, dash or colon has
        // to go with the closing while others stay; behind, anything but a space or closing mark
        // must keep the closing from being cut.
        const QString text =
            QStringLiteral("Done") + QChar(c) + QStringLiteral("would you like any changes") + QChar(c);
        ASSERT_EQ(OpenAIClient::removingUnwantedTrailingClosings(text), removalByPatterns(text)) << int(c);
    }
}

TEST(TrailingClosingRemovalTest, LongRunsGiveTheSameResults)
{
    // Runs this long would show up as a very slow test if the removal took quadratic time.
    const QString spaces(20000, QLatin1Char(' '));
    const QString dashes(20000, QLatin1Char('-'));
    const QString marks(20000, QLatin1Char('.'));
    const QString closing = QStringLiteral("let me know if you want any changes");
    // Of the 20000 dashes only the one nearest the phrase is cut, which leaves 19999. The repeated
    // closing has no spaces in between and is still removed copy by copy down to nothing. In the
    // last case the extra "s" keeps the closing, and just the spaces are trimmed.
    const std::pair<QString, QString> cases[] = {
        {"a" + spaces + "b", "a" + spaces + "b"},
        {spaces + "a" + spaces, "a"},
        {"a" + spaces + closing + spaces + ".", "a"},
        {"a" + dashes + " " + closing, "a" + dashes.left(19999)},
        {"a" + closing + marks, "a"},
        {"a" + marks + "b", "a" + marks + "b"},
        {closing.repeated(2000), ""},
        {"Keep " + closing + "s" + spaces, "Keep " + closing + "s"},
    };
    for (const auto &[input, expected] : cases)
        EXPECT_EQ(OpenAIClient::removingUnwantedTrailingClosings(input), expected) << input.left(60).toStdString();
}
