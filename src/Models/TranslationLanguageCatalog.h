#pragma once

#include "Models/TranslationLanguage.h"

#include <QList>
#include <QString>
#include <optional>

// The languages a transcript can be translated into: every two-letter ISO 639
// code that ICU knows with its English name. Built once, on first use.
class TranslationLanguageCatalog {
public:
    TranslationLanguageCatalog() = delete;

    // Sorted by English name (case-insensitive, in the user's collation), then by code.
    static const QList<TranslationLanguage> &all();

    // The catalog's code for a stored or chosen code (trimmed, lower-cased), or nothing.
    static std::optional<QString> normalizedCode(const std::optional<QString> &text);

    // The language listed under an exact catalog code.
    static std::optional<TranslationLanguage> language(const QString &code);
};
