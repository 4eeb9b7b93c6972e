/*
 * Checks the language catalog from four sides: cleaning up a typed code, the contents of the list,
 * its order, and equality of entries. The list tests read the shared result of all() and look
 * entries up again through language(), so list and lookup must agree. The order test builds its
 * own ICU collator for the system locale and compares neighbouring entries with it.
 */
#include "Models/TranslationLanguageCatalog.h"

#include <QLocale>
#include <QSet>
#include <gtest/gtest.h>
#include <memory>
#include <unicode/coll.h>

namespace {

TEST(TranslationLanguageCatalogTest, NormalizedCodeAcceptsOnlyCatalogCodes)
{
    // Outer whitespace and letter case are forgiven, so "  FR \n" becomes "fr". Nothing is
    // shortened to fit: "fra" and "fr-CA" give no value rather than "fr", and "zz" has the right
    // shape but is not listed.
    const struct {
        std::optional<QString> input;
        std::optional<QString> expected;
    } cases[] = {
        {QStringLiteral("  FR \n"), QStringLiteral("fr")},
        {QStringLiteral("de"), QStringLiteral("de")},
        {QStringLiteral("fra"), std::nullopt},
        {QStringLiteral("zz"), std::nullopt},
        {QStringLiteral("fr-CA"), std::nullopt},
        {QStringLiteral(""), std::nullopt},
        {QStringLiteral("   "), std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TranslationLanguageCatalog::normalizedCode(c.input), c.expected)
            << c.input.value_or(QStringLiteral("<none>")).toStdString();
}

TEST(TranslationLanguageCatalogTest, ListsEachTwoLetterCodeOnceWithItsEnglishName)
{
    const auto &all = TranslationLanguageCatalog::all();
    // Stops the test on a short list, since the loop below would pass without checking anything if
    // the list were empty.
    ASSERT_GT(all.size(), 100);
    QSet<QString> codes;
    for (const auto &language : all) {
        EXPECT_EQ(language.code.size(), 2) << language.code.toStdString();
        EXPECT_EQ(language.code, language.code.toLower());
        EXPECT_FALSE(codes.contains(language.code)) << language.code.toStdString();
        codes.insert(language.code);
        EXPECT_FALSE(language.displayName.isEmpty());
        EXPECT_EQ(language.displayName, language.displayName.trimmed());
        // An empty optional never equals an entry, so this also fails when a listed code can't be
        // looked up.
        EXPECT_EQ(TranslationLanguageCatalog::language(language.code), language);
    }
    EXPECT_EQ(TranslationLanguageCatalog::language(QStringLiteral("fr"))->displayName, QStringLiteral("French"));
    // Lookup is case-sensitive, unlike normalizedCode(), so input such as "FR" has to be
    // normalized first.
    EXPECT_EQ(TranslationLanguageCatalog::language(QStringLiteral("FR")), std::nullopt);
}

TEST(TranslationLanguageCatalogTest, OrderedByNameIgnoringCaseThenByCode)
{
    const auto &all = TranslationLanguageCatalog::all();
    const auto indexOf = [&](const QString &code) {
        return std::find_if(all.begin(), all.end(), [&](const auto &l) { return l.code == code; }) - all.begin();
    };
    // By code "de" would precede "fr"; French before German shows that the name decides.
    EXPECT_LT(indexOf(QStringLiteral("fr")), indexOf(QStringLiteral("de")));
    EXPECT_LT(indexOf(QStringLiteral("en")), indexOf(QStringLiteral("fr")));

    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> collator(
        icu::Collator::createInstance(icu::Locale(QLocale::system().name().toUtf8().constData()), status));
    ASSERT_TRUE(U_SUCCESS(status));
    // Secondary strength compares base letters and accents but leaves out case, so "French" and
    // "FRENCH" compare equal.
    collator->setStrength(icu::Collator::SECONDARY);
    const auto unicode = [](const QString &s) {
        return icu::UnicodeString(reinterpret_cast<const UChar *>(s.utf16()), s.size());
    };
    for (qsizetype i = 1; i < all.size(); ++i) {
        const auto &previous = all[i - 1];
        const auto &next = all[i];
        // Upper-casing a name must not move it: the order ignores letter case.
        const auto order =
            collator->compare(unicode(previous.displayName), unicode(next.displayName.toUpper()), status);
        // Names that compare equal need ascending codes, which also rules out two neighbours with
        // the same name and code.
        EXPECT_TRUE(order == UCOL_LESS || (order == UCOL_EQUAL && previous.code < next.code))
            << previous.displayName.toStdString() << " / " << next.displayName.toStdString();
    }
}

TEST(TranslationLanguageCatalogTest, LanguagesAreEqualOnlyWhenCodeAndNameAre)
{
    const TranslationLanguage french{QStringLiteral("fr"), QStringLiteral("French")};
    EXPECT_EQ(french, (TranslationLanguage{QStringLiteral("fr"), QStringLiteral("French")}));
    EXPECT_NE(french, (TranslationLanguage{QStringLiteral("fr"), QStringLiteral("Français")}));
    EXPECT_EQ(french.id(), QStringLiteral("fr"));
}

} // namespace
