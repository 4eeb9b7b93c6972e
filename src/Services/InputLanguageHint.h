#pragma once

#include <QString>

// The language of the current keyboard input source.
struct InputLanguageHint {
    QString code;        // two-letter ISO 639 code
    QString displayName; // in the user's locale, else English, else the code in upper case

    bool operator==(const InputLanguageHint &) const = default;
};
