#pragma once

#include <QHash>
#include <QString>

// A language the transcript can be translated into; identity is the code.
struct TranslationLanguage {
    QString code;        // two-letter ISO 639 code
    QString displayName; // English name

    QString id() const { return code; }
    bool operator==(const TranslationLanguage &other) const { return code == other.code; }
};

inline size_t qHash(const TranslationLanguage &language, size_t seed = 0) { return qHash(language.code, seed); }
