/*
 * Tests the custom dictionary of AppModel: how text is cleaned, when two terms count as the same,
 * what adding, removing and clearing report, how entries are stored and loaded, and the guidance
 * text built from them. The static helpers are called directly, while the other tests get a model
 * from an AppModelFixture. Models made by one fixture share its fake defaults, so a second
 * makeModel() call shows what was really stored. Order matters in the comparisons, because an
 * updated entry moves to the end of the list.
 */
#include "Support/AppModelFixture.h"

#include <gtest/gtest.h>

// GoogleTest finds this through argument-dependent lookup when a comparison fails, so it must stay
// in the global namespace, beside AppModel. Inside the unnamed namespace below it would not be
// found and failures would print in a less readable form.
void PrintTo(const AppModel::CustomDictionaryEntry &entry, std::ostream *out)
{
    *out << entry.term.toStdString() << " -> " << (entry.replacement ? entry.replacement->toStdString() : "(none)");
}

namespace {

using Entry = AppModel::CustomDictionaryEntry;
using Entries = QList<Entry>;

TEST(AppModelDictionaryTest, TextNormalisation)
{
    // Lines are trimmed one by one, blank lines drop out and the rest are joined by one space, so
    // the two breaks between the names don't leave two spaces.
    EXPECT_EQ(AppModel::normalizedCustomDictionaryText(QStringLiteral("  Ana \n\n  Maria  ")),
              QStringLiteral("Ana Maria"));
    // Spaces inside a line are kept as typed, and a CR LF pair gives one space, not two.
    EXPECT_EQ(AppModel::normalizedCustomDictionaryText(QStringLiteral("a  b\r\nc")), QStringLiteral("a  b c"));
    // Text with nothing left gives nullopt rather than an empty string, and U+2028, the Unicode
    // line separator, counts as blank too.
    EXPECT_EQ(AppModel::normalizedCustomDictionaryText(QStringLiteral(" \n\t \u2028")), std::nullopt);
}

TEST(AppModelDictionaryTest, IdentityIgnoresCaseAndDiacritics)
{
    EXPECT_EQ(Entry::identity(QStringLiteral("Café")), Entry::identity(QStringLiteral("CAFE")));
    // Here the accent is a separate combining character, so the composed and decomposed spellings
    // must meet at the same identity.
    EXPECT_EQ(Entry::identity(QStringLiteral("Cafe\u0301")), Entry::identity(QStringLiteral("cafe")));
    // Lowercasing alone would keep ß apart from ss; the match needs full case folding.
    EXPECT_EQ(Entry::identity(QStringLiteral("Straße")), Entry::identity(QStringLiteral("STRASSE")));
    EXPECT_NE(Entry::identity(QStringLiteral("cafe")), Entry::identity(QStringLiteral("caff")));
}

TEST(AppModelDictionaryTest, OperationsAndTheirMessages)
{
    AppModelFixture f;
    AppModel &model = f.makeModel();
    // One model runs through the whole table, so a step starts from the entries and the message
    // its predecessor left. Moving or inserting a step changes what the later ones must expect.
    struct Step {
        std::function<bool(AppModel &)> action;
        bool result;
        QString message;
        Entries entries;
    };
    const Entry ana{QStringLiteral("Ana"), std::nullopt};
    const Entry upperAna{QStringLiteral("ANA"), std::nullopt};
    const Entry gpt{QStringLiteral("gee pee tee"), QStringLiteral("GPT")};
    // Captures by value because the returned function runs long after this call has ended. The
    // term is held as a bare pointer, which is fine for string literals.
    auto add = [](const char *term, std::optional<QString> replacement, bool enabled) {
        return [=](AppModel &m) { return m.addCustomDictionaryEntry(QString::fromUtf8(term), replacement, enabled); };
    };
    // "ANA" has the same identity as the stored "Ana" but another spelling, so it updates: the old
    // entry goes and the new one is appended, turning {ana, gpt} into {gpt, upperAna}. Adding the
    // identical GPT pair again is refused instead. A blank replacement is refused when the last
    // argument is true.
    const Step steps[] = {
        {add("  \n", std::nullopt, false), false, QStringLiteral("Enter a name, email, or company term first."), {}},
        {add("Ana", std::nullopt, false), true, QStringLiteral("\"Ana\" added to Dictionary."), {ana}},
        {add("gee pee tee", QStringLiteral(" "), true),
         false,
         QStringLiteral("Enter a replacement term first."),
         {ana}},
        {add("gee pee tee", QStringLiteral(" GPT\n"), false),
         true,
         QStringLiteral("\"gee pee tee\" added to Dictionary."),
         {ana, gpt}},
        {add("gee pee tee", QStringLiteral("GPT"), true),
         false,
         QStringLiteral("\"gee pee tee\" is already in Dictionary."),
         {ana, gpt}},
        {add("ANA", std::nullopt, false), true, QStringLiteral("\"ANA\" updated in Dictionary."), {gpt, upperAna}},
        {[](AppModel &m) {
             // Removing an unknown term leaves the previous step's message standing. The lambda
             // returns false just to fit the action's signature.
             m.removeCustomDictionaryEntry({QStringLiteral("nobody"), std::nullopt});
             return false;
         },
         false,
         QStringLiteral("\"ANA\" updated in Dictionary."),
         {gpt, upperAna}},
        {[](AppModel &m) {
             // Removal goes by identity, so "ána" takes out "ANA", yet the message quotes the text
             // that was passed in.
             m.removeCustomDictionaryEntry({QStringLiteral("ána"), std::nullopt});
             return false;
         },
         false,
         QStringLiteral("\"ána\" removed from Dictionary."),
         {gpt}},
        {[](AppModel &m) {
             m.clearCustomDictionary();
             return false;
         },
         false,
         QStringLiteral("Dictionary cleared."),
         {}},
        {[](AppModel &m) {
             m.clearCustomDictionary();
             return false;
         },
         false,
         QStringLiteral("Dictionary is already empty."),
         {}},
    };
    int index = 0;
    for (const Step &step : steps) {
        SCOPED_TRACE(index++);
        EXPECT_EQ(step.action(model), step.result);
        EXPECT_EQ(model.statusMessage(), step.message);
        EXPECT_EQ(model.customDictionaryEntries(), step.entries);
    }
}

TEST(AppModelDictionaryTest, ChangesAreStoredInBothForms)
{
    AppModelFixture f;
    AppModel &model = f.makeModel();
    model.addCustomDictionaryEntry(QStringLiteral("Zorvan"), std::nullopt, false);
    model.addCustomDictionaryEntry(QStringLiteral("gee pee tee"), QStringLiteral("GPT"), true);
    // Compared byte for byte: compact JSON, the term first, and no replacement key at all when
    // there is none.
    EXPECT_EQ(f.defaults->dataValue(QStringLiteral("customDictionaryEntries")),
              QByteArray(R"([{"term":"Zorvan"},{"term":"gee pee tee","replacement":"GPT"}])"));
    EXPECT_EQ(f.defaults->stringListValue(QStringLiteral("customDictionaryTerms")),
              QStringList({QStringLiteral("Zorvan"), QStringLiteral("gee pee tee")}));

    // An update writes both keys; a refused add writes nothing.
    const int writes = f.defaults->writeCount;
    // The first call changes the spelling of "Zorvan" and is an update; the second finds exactly
    // the same entry and is refused. Two keys for one update make the count rise by 2.
    model.addCustomDictionaryEntry(QStringLiteral("zorvan"), std::nullopt, false);
    model.addCustomDictionaryEntry(QStringLiteral("zorvan"), std::nullopt, false);
    EXPECT_EQ(f.defaults->writeCount, writes + 2) << "only the update writes, both keys";

    // A fresh model reads the stored data back, with the updated term now last.
    EXPECT_EQ(f.makeModel().customDictionaryEntries(), (Entries{{QStringLiteral("gee pee tee"), QStringLiteral("GPT")},
                                                                {QStringLiteral("zorvan"), std::nullopt}}));
}

TEST(AppModelDictionaryTest, StoredTextsComeBackExactly)
{
    AppModelFixture f;
    AppModel &model = f.makeModel();
    // Quotes, a backslash, control characters and an emoji outside the basic plane test the JSON
    // escaping in both directions.
    const Entries entries{{QStringLiteral("say \"hi\" \\ there"), std::nullopt},
                          {QStringLiteral("tab\there\u0001"), QStringLiteral("Café 😀")},
                          {QStringLiteral("ASCII Term-42"), std::nullopt}};
    for (const Entry &entry : entries)
        ASSERT_TRUE(model.addCustomDictionaryEntry(entry.term, entry.replacement, false));
    EXPECT_EQ(model.customDictionaryEntries(), entries);
    EXPECT_EQ(f.makeModel().customDictionaryEntries(), entries);
    // Identity of plain ASCII still folds case.
    EXPECT_FALSE(f.model().addCustomDictionaryEntry(QStringLiteral("ASCII Term-42"), std::nullopt, false));
    // Only the case differs, so this replaces the entry and the count stays at 3.
    EXPECT_TRUE(f.model().addCustomDictionaryEntry(QStringLiteral("ascii term-42"), std::nullopt, false));
    EXPECT_EQ(f.model().customDictionaryEntries().size(), 3);
}

TEST(AppModelDictionaryTest, Loading)
{
    // An empty optional leaves that key unset, which is not the same as storing an empty array or
    // list.
    struct Case {
        const char *name;
        std::optional<QByteArray> json;
        std::optional<QStringList> terms;
        Entries expected;
    };
    // A readable JSON array wins, even an empty one. If the value is not an array, or one entry in
    // it is malformed, the whole value is dropped and the terms list is used: "a" is lost along
    // with its bad neighbour. Terms are cleaned and deduplicated on the way in, the first spelling
    // winning, so " Old ", " " and "OLD" give just "Old".
    const Case cases[] = {
        {"accents fold to one entry",
         QByteArray(R"([{"term":"José"},{"term":"Jose","replacement":"x"}])"),
         std::nullopt,
         {{QStringLiteral("José"), std::nullopt}}},
        {"null replacement and unknown keys",
         QByteArray(R"([{"term":" a\nb ","replacement":null,"x":1}])"),
         std::nullopt,
         {{QStringLiteral("a b"), std::nullopt}}},
        {"empty array wins over terms", QByteArray("[]"), QStringList{QStringLiteral("Old")}, {}},
        {"not an array falls back to terms",
         QByteArray(R"({"term":"x"})"),
         QStringList{QStringLiteral(" Old "), QStringLiteral(" "), QStringLiteral("OLD")},
         {{QStringLiteral("Old"), std::nullopt}}},
        {"an entry without a term falls back",
         QByteArray(R"([{"term":"a"},{"replacement":"b"}])"),
         QStringList{QStringLiteral("Old")},
         {{QStringLiteral("Old"), std::nullopt}}},
        {"a replacement of the wrong type falls back",
         QByteArray(R"([{"term":"a","replacement":3}])"),
         std::nullopt,
         {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AppModelFixture f;
        if (c.json)
            f.defaults->setData(QStringLiteral("customDictionaryEntries"), *c.json);
        if (c.terms)
            f.defaults->setStringList(QStringLiteral("customDictionaryTerms"), *c.terms);
        EXPECT_EQ(f.makeModel().customDictionaryEntries(), c.expected);
    }
}

TEST(AppModelDictionaryTest, Guidance)
{
    // An entry whose term is blank after cleaning is skipped, and with none left there is no
    // guidance at all.
    EXPECT_EQ(AppModel::customDictionaryGuidance({{QStringLiteral(" \n"), std::nullopt}}), std::nullopt);
    EXPECT_EQ(AppModel::customDictionaryGuidance({{QStringLiteral("gee pee tee"), QStringLiteral("GPT")}}),
              QStringLiteral("If any of these spoken forms are heard or clearly intended, the returned transcript must "
                             "replace them with the exact output shown:\n- gee pee tee -> GPT"));
    // Entries are split into two groups, plain terms first, so the GPT pair in the middle of the
    // input ends up after both names. Order within a group is kept.
    EXPECT_EQ(
        AppModel::customDictionaryGuidance({{QStringLiteral("Ana"), std::nullopt},
                                            {QStringLiteral("gee pee tee"), QStringLiteral("GPT")},
                                            {QStringLiteral("ana@zorvan.app"), std::nullopt}}),
        QStringLiteral("If any of these terms are spoken or clearly intended, the returned transcript must use "
                       "these exact spellings, capitalization, punctuation, and symbols:\n- Ana\n- "
                       "ana@zorvan.app\n\nIf any of these spoken forms are heard or clearly intended, the "
                       "returned transcript must replace them with the exact output shown:\n- gee pee tee -> GPT"));
}

} // namespace
