/*
 * Checks the nesting limit that guards JSON parsing, first through the depth scan alone and then
 * through the full read, with texts right at the limit and one level past it.
 */
#include "Support/BoundedJsonReader.h"

#include <gtest/gtest.h>
#include <string>

TEST(BoundedJsonReaderTest, CountsNestingOutsideStringsOnly)
{
    // 64 open brackets are the deepest text accepted with a limit of 64; the 65th makes it too
    // deep.
    const std::string limit = std::string(64, '[') + std::string(64, ']');
    const std::string past = std::string(65, '[') + std::string(65, ']');
    const struct {
        std::string text;
        bool tooDeep;
    } cases[] = {
        {limit, false},
        {past, true},
        {R"({"a":{"b":[{"c":1}]}})", false},
        // Brackets inside strings, also after escaped quotes and backslashes.
        {R"({"text":")" + std::string(100000, '[') + R"("})", false},
        {R"({"text":"\"[[[[\\"})", false},
        {R"({"text":"\\")" + std::string(65, '['), true},
        // Closers never go below zero, so they cannot pay for later openers.
        {std::string(100, ']') + past, true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(BoundedJsonReader::nestsDeeperThan(QByteArray::fromStdString(c.text), 64), c.tooDeep)
            << c.text.substr(0, 40);

    // read() takes no limit from the caller, so these two lines pin its own: 65 levels are
    // refused, 64 are parsed into an outer array with one element.
    EXPECT_THROW(BoundedJsonReader::read(QByteArray::fromStdString(past)), BoundedJsonReader::TooDeep);
    EXPECT_EQ(BoundedJsonReader::read(QByteArray::fromStdString(limit)).size(), 1u);
    // Shallow but unfinished text gets past the depth check and fails in the parser.
    EXPECT_THROW(BoundedJsonReader::read("{"), nlohmann::json::exception);
}
