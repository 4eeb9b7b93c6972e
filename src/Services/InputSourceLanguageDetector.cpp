/*
 * Derives a language hint from the current keyboard input source in two stages. The source's
 * language tags decide if they agree on one two-letter code; otherwise its IDs and name are
 * normalized to lower-case words and searched, first for fixed aliases, then for the language
 * names ICU knows in the user's locale and in English. Both stages end in makeLanguageHint(),
 * which adds the display name. The ICU helpers answer an error with unchanged text or no value, so
 * a failure there makes matching weaker but does not stop it.
 */
#include "Services/InputSourceLanguageDetector.h"

#include <QLocale>
#include <QSet>
#include <algorithm>
#include <memory>
#include <unicode/brkiter.h>
#include <unicode/regex.h>
#include <unicode/uloc.h>
#include <unicode/unistr.h>
#include <vector>

namespace {

// Both string types hold UTF-16, so the code units are copied as they are; the same goes for
// fromUnicode().
icu::UnicodeString toUnicode(const QString &text)
{
    return icu::UnicodeString(reinterpret_cast<const UChar *>(text.utf16()), static_cast<int32_t>(text.size()));
}

QString fromUnicode(const icu::UnicodeString &text)
{
    return QString::fromUtf16(reinterpret_cast<const char16_t *>(text.getBuffer()), text.length());
}

// Uses the root locale, so the result does not depend on the user's language. Under Turkish rules
// "IT" would get a dotless i and no longer equal "it".
QString lowercased(const QString &text)
{
    icu::UnicodeString unicode = toUnicode(text);
    unicode.toLower(icu::Locale::getRoot());
    return fromUnicode(unicode);
}

// Converts a hyphenated language tag to ICU's form, for example "de-DE" to "de_DE". An identifier
// without a hyphen is taken to be in that form already, and a tag ICU cannot convert is returned
// unchanged.
QByteArray icuLocaleID(const QString &identifier)
{
    const QByteArray raw = identifier.toUtf8();
    if (!raw.contains('-'))
        return raw;
    char buffer[ULOC_FULLNAME_CAPACITY];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = uloc_forLanguageTag(raw.constData(), buffer, sizeof buffer, nullptr, &status);
    // A length that reaches the buffer size means the name did not fit together with its
    // terminating zero.
    if (U_FAILURE(status) || length <= 0 || length >= static_cast<int32_t>(sizeof buffer))
        return raw;
    return QByteArray(buffer, length);
}

// ICU answers an unknown name with the code itself; that counts as no name.
std::optional<QString> languageName(const QString &code, const QByteArray &localeID)
{
    UChar buffer[256];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length =
        uloc_getDisplayLanguage(code.toLatin1().constData(), localeID.constData(), buffer, 256, &status);
    // A name too long for the buffer also sets a failure status and so counts as no name.
    if (U_FAILURE(status) || length <= 0)
        return std::nullopt;
    const QString name = QString::fromUtf16(reinterpret_cast<const char16_t *>(buffer), length);
    if (name.compare(code, Qt::CaseInsensitive) == 0)
        return std::nullopt;
    return name;
}

// Compiled once; nothing when the pattern does not compile.
std::unique_ptr<icu::RegexPattern> compiledPattern(const char *pattern)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexPattern> regex(
        icu::RegexPattern::compile(icu::UnicodeString(pattern, -1, icu::UnicodeString::kInvariant), 0, status));
    if (U_FAILURE(status))
        return nullptr;
    return regex;
}

// ICU gives "$" and the backslash a special meaning in the replacement, so a caller that passes
// either must escape it. A missing pattern or an ICU error returns the text unchanged.
QString replacingMatches(const QString &text, const icu::RegexPattern *pattern, const QString &replacement)
{
    if (!pattern)
        return text;
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString input = toUnicode(text); // the matcher keeps a reference to it
    std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(input, status));
    if (U_FAILURE(status) || !matcher)
        return text;
    const icu::UnicodeString result = matcher->replaceAll(toUnicode(replacement), status);
    if (U_FAILURE(status))
        return text;
    return fromUnicode(result);
}

// Length in user-perceived characters (grapheme clusters).
qsizetype characterCount(icu::BreakIterator *iterator, const QString &text)
{
    // The fallback counts UTF-16 code units, so a letter with a combining mark may count as two.
    // That only shifts the order in which candidates are tried.
    if (!iterator)
        return text.size();
    const icu::UnicodeString unicode = toUnicode(text);
    iterator->setText(unicode);
    qsizetype count = 0;
    iterator->first();
    // Each next() steps over one cluster, so an empty text counts 0 and "e" followed by a
    // combining accent counts 1.
    while (iterator->next() != icu::BreakIterator::DONE)
        ++count;
    return count;
}

// Longest first; equal lengths keep the table's (key) order.
std::vector<std::pair<QString, QString>> byDescendingLength(const std::map<QString, QString> &table)
{
    std::vector<std::pair<QString, QString>> candidates(table.begin(), table.end());
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> iterator(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status))
        iterator.reset();
    std::vector<qsizetype> counts;
    counts.reserve(candidates.size());
    for (const auto &candidate : candidates)
        counts.push_back(characterCount(iterator.get(), candidate.first));
    std::vector<size_t> order(candidates.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    // Sorting indices keeps counts aligned with candidates, so each length is computed once and
    // not in every comparison. The sort must be stable to keep the key order among equal lengths.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return counts[a] > counts[b]; });
    std::vector<std::pair<QString, QString>> sorted;
    sorted.reserve(order.size());
    for (size_t index : order)
        sorted.push_back(candidates[index]);
    return sorted;
}

// Finds whole words only: with blanks around both sides, "us" matches in "us international" but
// not in "russian". This relies on the texts having single blanks between words, as
// normalizedSearchText() leaves them. Candidates form the outer loop, so the longest one found in
// any text wins and the order of the texts does not matter.
std::optional<QString> firstMatch(const std::map<QString, QString> &table, const QStringList &texts)
{
    QStringList padded;
    padded.reserve(texts.size());
    for (const auto &text : texts)
        padded.append(QLatin1Char(' ') + text + QLatin1Char(' '));
    for (const auto &[candidate, code] : byDescendingLength(table)) {
        const QString word = QLatin1Char(' ') + candidate + QLatin1Char(' ');
        for (const auto &text : std::as_const(padded)) {
            if (text.contains(word))
                return code;
        }
    }
    return std::nullopt;
}

} // namespace

InputSourceLanguageDetector::InputSourceLanguageDetector(const InputSourceProvider *inputSourceProvider,
                                                         LocaleIdentifierProvider currentLocaleIdentifier)
    : inputSourceProvider(inputSourceProvider), currentLocaleIdentifier(std::move(currentLocaleIdentifier))
{
    // The parameter has the same name as the member and has been moved from, so this-> is needed
    // to test and set the member.
    if (!this->currentLocaleIdentifier)
        this->currentLocaleIdentifier = &InputSourceLanguageDetector::systemLocaleIdentifier;
}

QString InputSourceLanguageDetector::systemLocaleIdentifier()
{
    return QLocale::system().name();
}

std::optional<InputLanguageHint> InputSourceLanguageDetector::currentLanguageHint() const
{
    if (!inputSourceProvider)
        return std::nullopt;
    const auto source = inputSourceProvider->currentInputSource();
    if (!source)
        return std::nullopt;

    // Asked once per call, so that name matching and the display name use the same locale.
    const QString locale = currentLocaleIdentifier();
    // Tags are tried before names because a single agreed code needs no guessing from words.
    if (const auto code = exactLanguageCode(source->languages))
        return makeLanguageHint(*code, locale);

    QStringList texts;
    // A field that is absent, or has no letters or digits, adds no text.
    for (const auto &text : {source->inputModeID, source->sourceID, source->localizedName}) {
        if (!text)
            continue;
        if (const auto searchText = normalizedSearchText(*text))
            texts.append(*searchText);
    }
    if (const auto code = matchedLanguageCode(texts, locale))
        return makeLanguageHint(*code, locale);
    return std::nullopt;
}

// ICU's list also contains three-letter codes. They are left out because
// normalizedISO639LanguageCode() accepts two letters only, so makeLanguageHint() could not use
// them.
const QStringList &InputSourceLanguageDetector::twoLetterISOLanguageCodes()
{
    static const QStringList codes = [] {
        QStringList list;
        for (const char *const *code = uloc_getISOLanguages(); *code; ++code) {
            const QString text = QString::fromLatin1(*code);
            if (text.size() == 2)
                list.append(text);
        }
        return list;
    }();
    return codes;
}

// Keys must have the form normalizedSearchText() produces: lower case, single blanks, no
// punctuation. "U.S." therefore appears as "u s" and "2-Set Korean" as "2 set korean"; a key in
// any other form would never match.
const std::map<QString, QString> &InputSourceLanguageDetector::explicitLanguageAliases()
{
    static const std::map<QString, QString> aliases = {
        {QStringLiteral("abc"), QStringLiteral("en")},
        {QStringLiteral("us"), QStringLiteral("en")},
        {QStringLiteral("u s"), QStringLiteral("en")},
        {QStringLiteral("us international"), QStringLiteral("en")},
        {QStringLiteral("u s international"), QStringLiteral("en")},
        {QStringLiteral("british"), QStringLiteral("en")},
        {QStringLiteral("irish"), QStringLiteral("en")},
        {QStringLiteral("australian"), QStringLiteral("en")},
        {QStringLiteral("colemak"), QStringLiteral("en")},
        {QStringLiteral("dvorak"), QStringLiteral("en")},
        {QStringLiteral("workman"), QStringLiteral("en")},
        {QStringLiteral("telex"), QStringLiteral("vi")},
        {QStringLiteral("vni"), QStringLiteral("vi")},
        {QStringLiteral("kotoeri"), QStringLiteral("ja")},
        {QStringLiteral("hiragana"), QStringLiteral("ja")},
        {QStringLiteral("katakana"), QStringLiteral("ja")},
        {QStringLiteral("romaji"), QStringLiteral("ja")},
        {QStringLiteral("pinyin"), QStringLiteral("zh")},
        {QStringLiteral("zhuyin"), QStringLiteral("zh")},
        {QStringLiteral("bopomofo"), QStringLiteral("zh")},
        {QStringLiteral("cangjie"), QStringLiteral("zh")},
        {QStringLiteral("wubi"), QStringLiteral("zh")},
        {QStringLiteral("shuangpin"), QStringLiteral("zh")},
        {QStringLiteral("hangul"), QStringLiteral("ko")},
        {QStringLiteral("2 set korean"), QStringLiteral("ko")},
    };
    return aliases;
}

// Reduces a tag to its first part: "pt_BR" and "pt-BR" both give "pt", while "yue" or a blank text
// gives nothing. Only the form is checked, so two letters that stand for no language pass as well.
std::optional<QString> InputSourceLanguageDetector::normalizedISO639LanguageCode(const QString &text)
{
    QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    trimmed.replace(QLatin1Char('_'), QLatin1Char('-'));
    const QStringList pieces = trimmed.split(QLatin1Char('-'), Qt::SkipEmptyParts);
    if (pieces.isEmpty())
        return std::nullopt;
    const QString code = lowercased(pieces.first());
    const auto isASCIILower = [](QChar c) { return c >= QLatin1Char('a') && c <= QLatin1Char('z'); };
    if (code.size() != 2 || !std::all_of(code.begin(), code.end(), isASCIILower))
        return std::nullopt;
    return code;
}

// The set merges regional variants: "en-US" and "en-GB" give "en". "en" together with "ru" leaves
// two codes, so the result is nothing and the source's names decide. Tags without a two-letter
// code are ignored and do not spoil an otherwise clear answer.
std::optional<QString> InputSourceLanguageDetector::exactLanguageCode(const QStringList &languages)
{
    QSet<QString> codes;
    for (const auto &language : languages) {
        if (const auto code = normalizedISO639LanguageCode(language))
            codes.insert(*code);
    }
    if (codes.size() != 1)
        return std::nullopt;
    return *codes.begin();
}

std::optional<InputLanguageHint> InputSourceLanguageDetector::makeLanguageHint(const QString &code,
                                                                               const QString &localeIdentifier)
{
    const auto normalized = normalizedISO639LanguageCode(code);
    if (!normalized)
        return std::nullopt;
    auto name = languageName(*normalized, icuLocaleID(localeIdentifier));
    if (!name)
        name = languageName(*normalized, QByteArrayLiteral("en"));
    return InputLanguageHint{*normalized, name.value_or(normalized->toUpper())};
}

std::optional<QString> InputSourceLanguageDetector::normalizedSearchText(const QString &text)
{
    QString result = text.trimmed();
    if (result.isEmpty())
        return std::nullopt;
    // Matches the empty position between a lower-case letter or digit and a capital, so the
    // replacement inserts a blank and removes nothing. A run of capitals is not split:
    // "USInternational" stays one word.
    static const auto wordStart = compiledPattern("(?<=[\\p{Ll}\\p{Nd}])(?=\\p{Lu})");
    static const auto separators = compiledPattern("[^\\p{L}\\p{Nd}]+");
    static const auto whiteSpace = compiledPattern("\\s+");
    const QString blank = QStringLiteral(" ");
    result = replacingMatches(result, wordStart.get(), blank);
    result = replacingMatches(result, separators.get(), blank);
    result = replacingMatches(result, whiteSpace.get(), blank);
    result = lowercased(result.trimmed());
    if (result.isEmpty())
        return std::nullopt;
    return result;
}

// Maps each normalized language name to its code, in the given locale and in English. The table is
// rebuilt on every call, so it follows a change of locale.
std::map<QString, QString> InputSourceLanguageDetector::localizedLanguageNames(const QString &localeIdentifier)
{
    const QByteArray localeIDs[] = {icuLocaleID(localeIdentifier), QByteArrayLiteral("en")};
    std::map<QString, QSet<QString>> codesByName;
    for (const auto &code : twoLetterISOLanguageCodes()) {
        for (const auto &localeID : localeIDs) {
            const auto name = languageName(code, localeID);
            if (!name)
                continue;
            if (const auto searchText = normalizedSearchText(*name))
                codesByName[*searchText].insert(code);
        }
    }
    std::map<QString, QString> names;
    for (const auto &[name, codes] : codesByName) {
        // A name shared by several codes cannot identify a language and is dropped. The same name
        // found in both locales for one code is merged by the set and kept.
        if (codes.size() == 1)
            names.emplace(name, *codes.begin());
    }
    return names;
}

std::optional<QString> InputSourceLanguageDetector::matchedLanguageCode(const QStringList &texts,
                                                                        const QString &localeIdentifier)
{
    // Leaving early avoids building the name table, which asks ICU about every two-letter code
    // twice.
    if (texts.isEmpty())
        return std::nullopt;
    // Aliases come first because some are also language names: "irish" stands for an English
    // layout here and gives "en", where the name table would give "ga".
    if (const auto code = firstMatch(explicitLanguageAliases(), texts))
        return code;
    return firstMatch(localizedLanguageNames(localeIdentifier), texts);
}
