#include "Services/OpenAIClient.h"

#include <gtest/gtest.h>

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
    const int sizes[] = {68, 80, 84, 78, 69, 80};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(patterns[i].toUtf8().size(), sizes[i]) << i;
    EXPECT_EQ(patterns[1], utf8("(?is)\\s*(?:[-–—:]\\s*)?let me know if you'd like any changes[.!?\"'”’\\s]*$"));
}

TEST(TrailingClosingRemovalTest, CutsClosingsAtTheEndOnly)
{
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
