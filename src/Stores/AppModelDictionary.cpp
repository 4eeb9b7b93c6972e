/*
 * Keeps the custom dictionary, a list of terms with optional replacements, and turns it into
 * guidance for transcription. Text is reduced to one trimmed line, and entries are told apart by a
 * form of the term without case and accents, so the normalised list holds one entry per such
 * identity. Changes replace the list in the model first and then write it to the key-value store
 * in two forms, JSON with the replacements and a plain list of terms. Loading prefers the JSON and
 * falls back to the plain list if it is absent or unreadable.
 */
#include "Stores/AppModel.h"

#include "Platform/KeyValueStore.h"

#include <QSet>
#include <algorithm>
#include <nlohmann/json.hpp>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace {

const QString customDictionaryEntriesKey = QStringLiteral("customDictionaryEntries");
// Holds the terms alone, so a load that has to fall back to this list comes back without
// replacements.
const QString customDictionaryTermsKey = QStringLiteral("customDictionaryTerms");

QString quoted(const QString &text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

// Decodes the stored list; throws on anything that is not an array of entries.
QList<AppModel::CustomDictionaryEntry> decodedEntries(const QByteArray &data)
{
    const nlohmann::json document = nlohmann::json::parse(data.begin(), data.end());
    // Needed because a loop over a JSON object would visit its values, and the wrong shape would
    // be noticed late or, for an empty object, not at all.
    if (!document.is_array())
        throw nlohmann::json::type_error::create(302, "type must be array", &document);
    QList<AppModel::CustomDictionaryEntry> entries;
    for (const nlohmann::json &element : document) {
        AppModel::CustomDictionaryEntry entry;
        // at() throws if the field is missing and get() if it isn't a string. Both errors derive
        // from the library's exception type that loadCustomDictionaryEntries() catches, so one bad
        // element rejects the whole list.
        entry.term = QString::fromStdString(element.at("term").get<std::string>());
        // A missing field and an explicit null both mean that the entry has no replacement.
        if (const auto replacement = element.find("replacement");
            replacement != element.end() && !replacement->is_null())
            entry.replacement = QString::fromStdString(replacement->get<std::string>());
        entries.append(std::move(entry));
    }
    return entries;
}

// A JSON string of the text: quotes, backslashes and control characters
// escaped, everything else as UTF-8.
void appendJsonString(QByteArray &out, const QString &text)
{
    out.append('"');
    const QByteArray utf8 = text.toUtf8();
    // Going byte by byte is sound because each byte of a multi-byte UTF-8 character is 0x80 or
    // above and can't be mistaken for a quote, a backslash or a control character.
    for (const char byte : utf8) {
        // With a signed char those high bytes would be negative and would fall into the `< 0x20`
        // branch.
        const auto code = static_cast<unsigned char>(byte);
        if (code == '"' || code == '\\') {
            out.append('\\');
            out.append(byte);
        } else if (const char *shortForm = code == '\b'   ? "\\b"
                                           : code == '\f' ? "\\f"
                                           : code == '\n' ? "\\n"
                                           : code == '\r' ? "\\r"
                                           : code == '\t' ? "\\t"
                                                          : nullptr) {
            out.append(shortForm);
        } else if (code < 0x20) {
            static const char hex[] = "0123456789abcdef";
            out.append("\\u00");
            out.append(hex[code >> 4]);
            out.append(hex[code & 0xf]);
        } else {
            out.append(byte);
        }
    }
    out.append('"');
}

} // namespace

// Tests one UTF-16 unit at a time, which is enough because every break listed here fits in one.
// saveAPIKey() uses the same test to refuse a key.
bool AppModel::isLineBreak(QChar character)
{
    switch (character.unicode()) {
    case 0x000A:
    case 0x000B:
    case 0x000C:
    case 0x000D:
    case 0x0085:
    case 0x2028:
    case 0x2029:
        return true;
    default:
        return false;
    }
}

QString AppModel::CustomDictionaryEntry::id() const
{
    return identity(term);
}

// The key for comparing terms, not for display. "CAFE" takes the ASCII path to "cafe"; "Café" is
// folded, decomposed into "cafe" plus a combining accent, and loses the accent, so both are the
// same entry.
QString AppModel::CustomDictionaryEntry::identity(const QString &term)
{
    // ASCII folds to its lower case and carries no marks; most terms are ASCII.
    if (std::all_of(term.cbegin(), term.cend(), [](QChar character) { return character.unicode() < 0x80; }))
        return term.toLower();
    // Fold case first (a fold may leave a combining mark behind), then
    // decompose and drop the combining marks.
    icu::UnicodeString text(reinterpret_cast<const UChar *>(term.utf16()), int32_t(term.size()));
    // The order shows with the dotted capital İ, which folds to a plain i plus a combining dot;
    // the loop below then removes the dot.
    text.foldCase(U_FOLD_CASE_DEFAULT);
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2 *nfd = icu::Normalizer2::getNFDInstance(status);
    // If the normaliser is unavailable or fails, the text stays folded by case alone, and
    // precomposed accented letters keep their accents.
    if (U_SUCCESS(status)) {
        icu::UnicodeString decomposed = nfd->normalize(text, status);
        if (U_SUCCESS(status))
            text = decomposed;
    }
    icu::UnicodeString folded;
    for (int32_t index = 0; index < text.length();) {
        const UChar32 codePoint = text.char32At(index);
        if (u_charType(codePoint) != U_NON_SPACING_MARK)
            folded.append(codePoint);
        // A code point outside the basic plane takes two UTF-16 units, so a fixed step of one
        // would land in the middle of the pair.
        index += U16_LENGTH(codePoint);
    }
    return QString(reinterpret_cast<const QChar *>(folded.getBuffer()), folded.length());
}

// Joins the lines of a pasted text with single spaces and returns nullopt if nothing but white
// space remains. Spaces inside a line are kept as they are.
std::optional<QString> AppModel::normalizedCustomDictionaryText(const QString &text)
{
    // A text that is already one trimmed line stays as it is.
    if (!text.isEmpty() && !text.front().isSpace() && !text.back().isSpace() &&
        std::none_of(text.cbegin(), text.cend(), isLineBreak))
        return text;
    QStringList pieces;
    QString piece;
    auto finishPiece = [&] {
        const QString trimmed = piece.trimmed();
        // Empty pieces are dropped, so a carriage return followed by a line feed counts as two
        // breaks yet leaves one space: "a\r\nb" becomes "a b".
        if (!trimmed.isEmpty())
            pieces.append(trimmed);
        piece.clear();
    };
    for (const QChar character : text) {
        if (isLineBreak(character))
            finishPiece();
        else
            piece.append(character);
    }
    // The last line has no break after it, so it has to be finished here or it would be lost.
    finishPiece();
    const QString joined = pieces.join(QLatin1Char(' ')).trimmed();
    if (joined.isEmpty())
        return std::nullopt;
    return joined;
}

// The first entry of an identity wins and keeps its place: "Zoe" followed by "Zoë" leaves just
// "Zoe". Entries with a blank term are dropped, while a blank replacement merely becomes none.
QList<AppModel::CustomDictionaryEntry>
AppModel::normalizedCustomDictionaryEntries(const QList<CustomDictionaryEntry> &entries)
{
    QList<CustomDictionaryEntry> result;
    QSet<QString> seen;
    for (const CustomDictionaryEntry &entry : entries) {
        const std::optional<QString> term = normalizedCustomDictionaryText(entry.term);
        if (!term)
            continue;
        std::optional<QString> replacement;
        if (entry.replacement)
            replacement = normalizedCustomDictionaryText(*entry.replacement);
        const QString identity = CustomDictionaryEntry::identity(*term);
        if (seen.contains(identity))
            continue;
        seen.insert(identity);
        result.append({*term, replacement});
    }
    return result;
}

QList<AppModel::CustomDictionaryEntry> AppModel::loadCustomDictionaryEntries(const KeyValueStore &defaults)
{
    if (const std::optional<QByteArray> data = defaults.dataValue(customDictionaryEntriesKey)) {
        try {
            // Normalised on the way in as well, so a stored list with duplicates or stray line
            // breaks still meets the rules the other methods count on.
            return normalizedCustomDictionaryEntries(decodedEntries(*data));
        } catch (const nlohmann::json::exception &) {
            // Unreadable: fall back to the older list of terms.
        }
    }
    QList<CustomDictionaryEntry> entries;
    for (const QString &term : defaults.stringListValue(customDictionaryTermsKey).value_or(QStringList())) {
        if (const std::optional<QString> normalized = normalizedCustomDictionaryText(term))
            entries.append({*normalized, std::nullopt});
    }
    return normalizedCustomDictionaryEntries(entries);
}

QList<AppModel::CustomDictionaryEntry>
AppModel::updatedCustomDictionaryEntries(const QList<CustomDictionaryEntry> &entries,
                                         const CustomDictionaryEntry &adding)
{
    const QString identity = CustomDictionaryEntry::identity(adding.term);
    QList<CustomDictionaryEntry> result;
    // The old entry has to go before the new one is appended. Normalising keeps the first of an
    // identity, so otherwise the addition would be the one discarded.
    for (const CustomDictionaryEntry &entry : normalizedCustomDictionaryEntries(entries)) {
        if (entry.id() != identity)
            result.append(entry);
    }
    result.append(adding);
    return normalizedCustomDictionaryEntries(result);
}

// Returns true only if the list changed and was stored; a refused or identical entry sets a status
// message and returns false.
bool AppModel::addCustomDictionaryEntry(const QString &term, const std::optional<QString> &replacement,
                                        bool replacementEnabled)
{
    const std::optional<QString> normalizedTerm = normalizedCustomDictionaryText(term);
    if (!normalizedTerm) {
        setStatusMessage(QStringLiteral("Enter a name, email, or company term first."));
        return false;
    }
    const std::optional<QString> normalizedReplacement =
        replacement ? normalizedCustomDictionaryText(*replacement) : std::nullopt;
    if (replacementEnabled && !normalizedReplacement) {
        setStatusMessage(QStringLiteral("Enter a replacement term first."));
        return false;
    }

    // One pass finds the entry of the same identity and keeps the others; the
    // list is normalised already, so this is the updated list without a second
    // normalisation.
    const QString identity = CustomDictionaryEntry::identity(*normalizedTerm);
    std::optional<CustomDictionaryEntry> existing;
    QList<CustomDictionaryEntry> updated;
    updated.reserve(m_customDictionaryEntries.size() + 1);
    for (const CustomDictionaryEntry &entry : m_customDictionaryEntries) {
        if (!existing && entry.id() == identity)
            existing = entry;
        else
            updated.append(entry);
    }
    const bool exists = existing.has_value();
    // The identity finds the entry, but the exact spelling decides whether anything changed.
    // Adding "Acme" over "acme" is therefore an update, and the new entry moves to the end of the
    // list.
    if (exists && existing->term == *normalizedTerm && existing->replacement == normalizedReplacement) {
        setStatusMessage(quoted(*normalizedTerm) + QStringLiteral(" is already in Dictionary."));
        return false;
    }

    updated.append({*normalizedTerm, normalizedReplacement});
    setCustomDictionaryEntries(updated);
    persistCustomDictionaryEntries();
    setErrorMessage(std::nullopt);
    setStatusMessage(quoted(*normalizedTerm) +
                     (exists ? QStringLiteral(" updated in Dictionary.") : QStringLiteral(" added to Dictionary.")));
    return true;
}

void AppModel::removeCustomDictionaryEntry(const CustomDictionaryEntry &entry)
{
    const QString identity = CustomDictionaryEntry::identity(entry.term);
    QList<CustomDictionaryEntry> candidate;
    for (const CustomDictionaryEntry &current : normalizedCustomDictionaryEntries(m_customDictionaryEntries)) {
        if (current.id() != identity)
            candidate.append(current);
    }
    // If no entry matched, the filtered list equals the current one, and nothing is written or
    // announced.
    if (candidate == m_customDictionaryEntries)
        return;
    setCustomDictionaryEntries(candidate);
    persistCustomDictionaryEntries();
    setErrorMessage(std::nullopt);
    setStatusMessage(quoted(entry.term) + QStringLiteral(" removed from Dictionary."));
}

void AppModel::clearCustomDictionary()
{
    if (m_customDictionaryEntries.isEmpty()) {
        setStatusMessage(QStringLiteral("Dictionary is already empty."));
        return;
    }
    setCustomDictionaryEntries({});
    persistCustomDictionaryEntries();
    setErrorMessage(std::nullopt);
    setStatusMessage(QStringLiteral("Dictionary cleared."));
}

void AppModel::persistCustomDictionaryEntries()
{
    // Both keys in one save of the settings file.
    const KeyValueStore::WriteGroup group(*m_environment.keyValueStore);
    // Every change leaves the list normalised, so it is stored as it is.
    const QList<CustomDictionaryEntry> &entries = m_customDictionaryEntries;
    QByteArray encoded;
    // An estimate of 48 bytes an entry plus 2 for the brackets; it only saves reallocations, and
    // longer entries make the array grow.
    encoded.reserve(entries.size() * 48 + 2);
    encoded.append('[');
    for (qsizetype index = 0; index < entries.size(); ++index) {
        if (index > 0)
            encoded.append(',');
        // Two entries come out as [{"term":"Acme"},{"term":"zed","replacement":"Z"}]. An entry
        // without a replacement omits the field, which decodedEntries() reads back as none.
        encoded.append(R"({"term":)");
        appendJsonString(encoded, entries[index].term);
        if (entries[index].replacement) {
            encoded.append(R"(,"replacement":)");
            appendJsonString(encoded, *entries[index].replacement);
        }
        encoded.append('}');
    }
    encoded.append(']');
    m_environment.keyValueStore->setData(customDictionaryEntriesKey, encoded);
    QStringList terms;
    terms.reserve(entries.size());
    for (const CustomDictionaryEntry &entry : entries)
        terms.append(entry.term);
    // Written on each change along with the JSON, so the fallback list holds the same terms in the
    // same order.
    m_environment.keyValueStore->setStringList(customDictionaryTermsKey, terms);
}

// Returns nullopt for an empty dictionary, which lets the caller send no prompt instead of one
// without rules.
std::optional<QString> AppModel::customDictionaryGuidance(const QList<CustomDictionaryEntry> &entries)
{
    const QList<CustomDictionaryEntry> normalized = normalizedCustomDictionaryEntries(entries);
    if (normalized.isEmpty())
        return std::nullopt;
    QStringList exactLines;
    QStringList replacementLines;
    for (const CustomDictionaryEntry &entry : normalized) {
        // Each entry goes into one of two lists, since the instructions differ: "Acme" alone
        // becomes "- Acme" under the spelling rule, while "zed" with the replacement "Z" becomes
        // "- zed -> Z" under the replacement rule.
        if (entry.replacement)
            replacementLines.append(QStringLiteral("- ") + entry.term + QStringLiteral(" -> ") + *entry.replacement);
        else
            exactLines.append(QStringLiteral("- ") + entry.term);
    }
    // A heading is added only with lines to go under it, so a dictionary without replacements
    // yields a single section and no dangling instruction.
    QStringList sections;
    if (!exactLines.isEmpty())
        sections.append(QStringLiteral("If any of these terms are spoken or clearly intended, the returned transcript "
                                       "must use these exact spellings, capitalization, punctuation, and symbols:\n") +
                        exactLines.join(QLatin1Char('\n')));
    if (!replacementLines.isEmpty())
        sections.append(QStringLiteral("If any of these spoken forms are heard or clearly intended, the returned "
                                       "transcript must replace them with the exact output shown:\n") +
                        replacementLines.join(QLatin1Char('\n')));
    return sections.join(QStringLiteral("\n\n"));
}
