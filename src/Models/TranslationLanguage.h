#pragma once

#include <QHash>
#include <QString>

// A language the transcript can be translated into; identity (for lists) is the
// code, equality and hashing take both fields.
struct TranslationLanguage {
    QString code;        // two-letter ISO 639 code
    QString displayName; // English name

    QString id() const { return code; }
    bool operator==(const TranslationLanguage &) const = default;
};

inline size_t qHash(const TranslationLanguage &language, size_t seed = 0)
{
    return qHashMulti(seed, language.code, language.displayName);
}
