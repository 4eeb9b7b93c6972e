/*
 * Builds the language list from ICU's ISO codes and answers lookups in it. The first call that
 * needs the tables filters, names and sorts the codes, then indexes them by code; later calls read
 * the same constant tables. Codes from outside go through normalizedCode() first, because
 * language() matches exactly.
 */
#include "Models/TranslationLanguageCatalog.h"

#include <QLocale>
#include <QSet>
#include <algorithm>
#include <cstring>
#include <memory>
#include <unicode/coll.h>
#include <unicode/uloc.h>

namespace {

// ICU answers an unknown name with the code itself; that counts as no name.
std::optional<QString> englishLanguageName(const char *code)
{
    UChar buffer[256];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = uloc_getDisplayLanguage(code, "en", buffer, 256, &status);
    // A name too long for the buffer sets an overflow status, which U_FAILURE reports, so no
    // cut-off name gets through.
    if (U_FAILURE(status) || length <= 0)
        return std::nullopt;
    const QString name = QString::fromUtf16(reinterpret_cast<const char16_t *>(buffer), length);
    if (name.compare(QLatin1String(code), Qt::CaseInsensitive) == 0)
        return std::nullopt;
    return name;
}

struct Tables {
    QList<TranslationLanguage> all;
    QHash<QString, TranslationLanguage> languagesByCode;
};

Tables buildTables()
{
    Tables tables;
    QSet<QString> seen;
    for (const char *const *codes = uloc_getISOLanguages(); *codes; ++codes) {
        // ICU's array ends with a null pointer and also holds three-letter codes, which are left
        // out.
        if (std::strlen(*codes) != 2)
            continue;
        const QString code = QString::fromLatin1(*codes);
        if (seen.contains(code))
            continue;
        seen.insert(code);
        const auto name = englishLanguageName(*codes);
        if (!name)
            continue;
        const QString displayName = name->trimmed();
        if (displayName.isEmpty())
            continue;
        tables.all.append(TranslationLanguage{code, displayName});
    }

    // Case-insensitive but accent-sensitive, as the user's locale orders text.
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> collator(
        icu::Collator::createInstance(icu::Locale(QLocale::system().name().toUtf8().constData()), status));
    // Secondary strength ignores case but still tells accents apart. Without a usable collator,
    // nameOrder() falls back on Qt's case-insensitive comparison.
    if (U_SUCCESS(status) && collator)
        collator->setStrength(icu::Collator::SECONDARY);
    else
        collator.reset();
    auto nameOrder = [&](const QString &left, const QString &right) {
        if (!collator)
            return QString::compare(left, right, Qt::CaseInsensitive);
        UErrorCode compareStatus = U_ZERO_ERROR;
        const auto result =
            collator->compare(reinterpret_cast<const UChar *>(left.utf16()), left.size(),
                              reinterpret_cast<const UChar *>(right.utf16()), right.size(), compareStatus);
        return result == UCOL_LESS ? -1 : (result == UCOL_GREATER ? 1 : 0);
    };
    std::sort(tables.all.begin(), tables.all.end(), [&](const TranslationLanguage &a, const TranslationLanguage &b) {
        const int byName = nameOrder(a.displayName, b.displayName);
        if (byName != 0)
            return byName < 0;
        // Names that compare equal are ordered by code, so their order does not depend on how
        // std::sort treats ties.
        return a.code < b.code;
    });

    for (const auto &language : std::as_const(tables.all))
        tables.languagesByCode.insert(language.code, language);
    return tables;
}

const Tables &tables()
{
    // Initialised once even when several threads ask first. The sort order therefore keeps the
    // locale of that moment, and references handed out stay valid.
    static const Tables built = buildTables();
    return built;
}

} // namespace

const QList<TranslationLanguage> &TranslationLanguageCatalog::all()
{
    return tables().all;
}

std::optional<QString> TranslationLanguageCatalog::normalizedCode(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    // " EN " becomes "en"; a code that is well formed but not in the catalog still gives nothing.
    const QString code = text->trimmed().toLower();
    if (code.isEmpty() || !tables().languagesByCode.contains(code))
        return std::nullopt;
    return code;
}

std::optional<TranslationLanguage> TranslationLanguageCatalog::language(const QString &code)
{
    const auto &byCode = tables().languagesByCode;
    const auto found = byCode.constFind(code);
    // No trimming or lower-casing happens here, so "EN" is not found.
    if (found == byCode.constEnd())
        return std::nullopt;
    return *found;
}
