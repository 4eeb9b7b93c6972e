#pragma once

#include <QHash>
#include <QString>
#include <array>
#include <optional>

// The user's choice between a fast and a more accurate transcription.
class TranscriptionMode {
public:
    enum Value { fast, moreAccurate };

    constexpr TranscriptionMode(Value value = fast) : m_value(value) {}

    static constexpr std::array<Value, 2> allCases{fast, moreAccurate};

    // Only the exact raw texts are accepted.
    static std::optional<TranscriptionMode> fromRawValue(const QString &rawValue);

    QString rawValue() const;
    QString id() const { return rawValue(); }
    constexpr Value value() const { return m_value; }
    constexpr operator Value() const { return m_value; }

private:
    Value m_value;
};

inline size_t qHash(TranscriptionMode mode, size_t seed = 0)
{
    return qHash(mode.rawValue(), seed);
}
