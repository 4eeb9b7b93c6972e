/*
 * Checks how RecentDictationMenuItem::titleText makes a menu title from dictated text: runs of
 * whitespace become one space, the ends are trimmed, a long text is cut to end in an ellipsis, and
 * a text with nothing but whitespace gets a fixed title.
 */
#include "Views/RecentDictationMenuItem.h"

#include <gtest/gtest.h>

TEST(RecentDictationMenuItemTest, TitleIsOneTrimmedLineCutAfterTwentyNineCharacters)
{
    // Exactly 30 characters is the longest text shown whole. One more makes 31, which is cut to 29
    // plus the ellipsis, so the title is 30 long again.
    const QString thirty = QStringLiteral("abcdefghij") + QStringLiteral("klmnopqrst") + QStringLiteral("uvwxyz1234");
    const struct {
        QString text;
        QString title;
    } cases[] = {
        {QStringLiteral("Hello"), QStringLiteral("Hello")},
        {QStringLiteral("First line\n\nsecond\n\n  third"), QStringLiteral("First line second third")},
        {QStringLiteral("  tabs\tand\u00A0spaces  "), QStringLiteral("tabs and spaces")},
        {thirty, thirty},
        {thirty + QStringLiteral("5"), thirty.left(29) + QChar(0x2026)},
        // The 29th character is a space: it goes before the ellipsis.
        {QStringLiteral("abcdefghijklmnopqrstuvwxyzab cdef"),
         QStringLiteral("abcdefghijklmnopqrstuvwxyzab") + QChar(0x2026)},
        {QStringLiteral(" \n\t "), QStringLiteral("Untitled dictation")},
        {QString(), QStringLiteral("Untitled dictation")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(RecentDictationMenuItem::titleText(c.text), c.title) << c.text.toStdString();
}

TEST(RecentDictationMenuItemTest, CharactersAreCountedAsTheUserSeesThem)
{
    // 30 flags of two code points each are 30 characters, shown whole.
    QString flags;
    for (int i = 0; i < 30; ++i)
        flags += QStringLiteral("\U0001F1E9\U0001F1EA");
    EXPECT_EQ(RecentDictationMenuItem::titleText(flags), flags);
    const QString titled = RecentDictationMenuItem::titleText(flags + QStringLiteral("\U0001F1E9\U0001F1EA"));
    // left() counts UTF-16 units, and a flag is two code points of two units each, so 29 flags are
    // 29 * 4 = 116 units.
    EXPECT_EQ(titled, flags.left(29 * 4) + QChar(0x2026));
}
