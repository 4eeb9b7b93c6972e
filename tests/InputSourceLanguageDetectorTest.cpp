/*
 * Table-driven checks of how InputSourceLanguageDetector turns the selected keyboard source into a
 * language hint. Each case's source goes into a FakeInputSourceProvider, a detector reads it
 * together with the locale a callback returns, and the hint is compared as text with the expected
 * one. The tables cover three ways to a hint, in falling precedence: a single listed language, an
 * alias word, a language name. The last test keeps one detector while source and locale change, so
 * a stale answer would show.
 */
#include "Services/InputSourceLanguageDetector.h"

#include "Support/FakeInputSourceProvider.h"

#include <gtest/gtest.h>

namespace {

using Source = InputSourceProvider::InputSource;

struct Case {
    const char *name;
    // Written in the tables as three optional texts, then the list of language codes; {} leaves a
    // text unset.
    Source source;
    QString locale;
    std::optional<InputLanguageHint> expected;
};

// Always holds a value, so text("") is a set but empty string, unlike {}.
std::optional<QString> text(const char *value)
{
    return QString::fromUtf8(value);
}

InputLanguageHint hint(const char *code, const char *displayName)
{
    return InputLanguageHint{QString::fromUtf8(code), QString::fromUtf8(displayName)};
}

std::string describe(const std::optional<InputLanguageHint> &hint)
{
    return hint ? (hint->code + QLatin1Char('/') + hint->displayName).toStdString() : std::string("<none>");
}

// Provider and detector are new for each call, so no case sees state from another. The provider is
// declared first and therefore outlives the detector that points to it.
std::optional<InputLanguageHint> detect(const std::optional<Source> &source, const QString &locale)
{
    FakeInputSourceProvider provider;
    provider.source = source;
    InputSourceLanguageDetector detector(&provider, [locale] { return locale; });
    return detector.currentLanguageHint();
}

void expectCases(const std::vector<Case> &cases)
{
    // EXPECT rather than ASSERT lets the remaining cases run after a failure; the name tells which
    // one failed.
    for (const auto &c : cases)
        EXPECT_EQ(describe(detect(c.source, c.locale)), describe(c.expected)) << c.name;
}

const QString german = QStringLiteral("de_DE");
const QString english = QStringLiteral("en");

// Codes are trimmed, lower-cased and cut at the separator: "en", "en-GB" and "  EN_US \n" all
// become "en" and count as one language. Two different codes, or one like "deu", decide nothing,
// and the texts are tried next.
TEST(InputSourceLanguageDetectorTest, SingleLanguageOfTheSourceDecides)
{
    expectCases({
        {"listed language wins over names",
         {text("com.apple.keylayout.US"), {}, text("U.S."), {"de"}},
         german,
         hint("de", "Deutsch")},
        {"name in the current locale", {{}, {}, {}, {"de"}}, english, hint("de", "German")},
        {"region and case variants are one code",
         {{}, {}, text("Français"), {"en", "en-GB", "  EN_US \n"}},
         english,
         hint("en", "English")},
        {"leading separators skipped", {{}, {}, {}, {"-_fr-CA"}}, english, hint("fr", "French")},
        {"two codes fall through to the names", {{}, {}, text("German"), {"en", "fr"}}, english, hint("de", "German")},
        {"three-letter codes fall through", {{}, {}, text("Spanish"), {"deu"}}, english, hint("es", "Spanish")},
        {"non-ASCII letters are no code", {{}, {}, {}, {"dé"}}, english, std::nullopt},
        {"locale without the name falls back to English",
         {{}, {}, {}, {"de"}},
         QStringLiteral("kw"),
         hint("de", "German")},
        {"unknown code is shown upper-cased", {{}, {}, {}, {"zz"}}, german, hint("zz", "ZZ")},
    });
}

// "USInternational" has no break within its capitals, so no word "US" is found. In the Pinyin case
// zh and en cancel out, "ITABC" is one word and not ABC, and "PINYIN" decides for zh.
TEST(InputSourceLanguageDetectorTest, AliasesMatchWholeWordsOfTheSearchTexts)
{
    expectCases({
        {"source id ending in ABC", {text("com.apple.keylayout.ABC"), {}, {}, {}}, english, hint("en", "English")},
        {"U.S. International", {{}, {}, text("U.S. International"), {}}, german, hint("en", "Englisch")},
        {"capital run is one word", {{}, {}, text("USInternational"), {}}, english, std::nullopt},
        {"Pinyin in any case",
         {{}, text("com.apple.inputmethod.SCIM.ITABC"), text("PINYIN – Simplified"), {"zh", "en"}},
         english,
         hint("zh", "Chinese")},
        {"digit before a capital starts a word",
         {text("com.apple.inputmethod.Korean.2SetKorean"), {}, {}, {}},
         english,
         hint("ko", "Korean")},
        {"alias inside a longer word", {text("com.example.abcdef"), {}, {}, {}}, english, std::nullopt},
        {"alias wins over a language name", {{}, {}, text("Dvorak German"), {}}, english, hint("en", "English")},
    });
}

// Length counts before the order of the texts: "Spanish" with 7 letters beats "French" with 6,
// though French stands in the first text. A name that two codes share in the locale is ambiguous
// and gives no hint.
TEST(InputSourceLanguageDetectorTest, LanguageNamesInTheCurrentLocaleOrEnglish)
{
    expectCases({
        {"English name", {text("com.apple.keylayout.GermanStandard"), {}, {}, {}}, english, hint("de", "German")},
        {"English name under a German locale", {{}, {}, text("German"), {}}, german, hint("de", "Deutsch")},
        {"local name", {{}, {}, text("Deutsch (Schweiz)"), {}}, german, hint("de", "Deutsch")},
        {"local name of another locale", {{}, {}, text("Deutsch (Schweiz)"), {}}, english, std::nullopt},
        {"longest name wins in any text", {text("French"), {}, text("Spanish"), {}}, english, hint("es", "Spanish")},
        {"name shared by two codes", {{}, {}, text("Akan"), {}}, QStringLiteral("ia"), std::nullopt},
        {"same name unshared", {{}, {}, text("Akan"), {}}, english, hint("ak", "Akan")},
        {"nothing matches", {text("org.example.qwertz"), text(""), text("  "), {}}, english, std::nullopt},
        {"no texts at all", {{}, {}, {}, {}}, english, std::nullopt},
    });
}

TEST(InputSourceLanguageDetectorTest, NoSourceGivesNoHint)
{
    EXPECT_EQ(detect(std::nullopt, english), std::nullopt);
    // A null provider is a valid argument and means no source.
    InputSourceLanguageDetector detached(nullptr);
    EXPECT_EQ(detached.currentLanguageHint(), std::nullopt);
}

TEST(InputSourceLanguageDetectorTest, FollowsTheSelectedSourceAndLocale)
{
    FakeInputSourceProvider provider;
    QString locale = english;
    // Captured by reference, so assigning locale changes what the detector gets at its next call,
    // without any signal.
    InputSourceLanguageDetector detector(&provider, [&locale] { return locale; });
    int changes = 0;
    QObject::connect(&provider, &InputSourceProvider::selectedInputSourceChanged, [&] { ++changes; });

    provider.select(Source{{}, {}, {}, {"fr"}});
    EXPECT_EQ(detector.currentLanguageHint(), hint("fr", "French"));
    locale = german;
    EXPECT_EQ(detector.currentLanguageHint(), hint("fr", "Französisch"));
    // The code is "fr" in both; this shows that the comparison also covers the display name.
    EXPECT_NE(detector.currentLanguageHint(), hint("fr", "French"));
    EXPECT_EQ(changes, 1);
}

} // namespace
