/*
 * Converts the mode to and from its raw text. fromRawValue() searches by rawValue(), so "Fast" or
 * an empty text gives nothing.
 */
#include "Models/TranscriptionMode.h"

std::optional<TranscriptionMode> TranscriptionMode::fromRawValue(const QString &rawValue)
{
    for (Value value : allCases) {
        if (TranscriptionMode(value).rawValue() == rawValue)
            return TranscriptionMode(value);
    }
    return std::nullopt;
}

QString TranscriptionMode::rawValue() const
{
    return m_value == moreAccurate ? QStringLiteral("moreAccurate") : QStringLiteral("fast");
}
