#include "Platform/Linux/AtspiAccessibility.h"

#include <gtest/gtest.h>

TEST(AtspiAccessibility, ConvertsBetweenCharactersAndUtf16Units)
{
    const QString text = QString::fromUtf8("a\xF0\x9F\x98\x80"
                                           "b "); // a, U+1F600, b, space
    struct Case {
        qint64 characters;
        qint64 units;
    };
    const Case cases[] = {{0, 0}, {1, 1}, {2, 3}, {3, 4}, {4, 5}, {6, 7}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.characters);
        EXPECT_EQ(AtspiAccessibility::utf16Offset(text, c.characters), c.units);
        EXPECT_EQ(AtspiAccessibility::characterOffset(text, c.units), c.characters);
    }
    // A unit inside a surrogate pair belongs to the character it is part of.
    EXPECT_EQ(AtspiAccessibility::characterOffset(text, 2), 2);
}
