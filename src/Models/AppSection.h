#pragma once

#include <QHash>
#include <QString>
#include <array>
#include <optional>

// The sections of the main window, stored by their names.
class AppSection {
public:
    enum Value { home, dictionary, settings };

    constexpr AppSection(Value value = home) : m_value(value) {}

    static constexpr std::array<Value, 3> allCases{home, dictionary, settings};

    // Only the exact names are accepted.
    static std::optional<AppSection> fromRawValue(const QString &rawValue);

    QString rawValue() const;
    constexpr Value value() const { return m_value; }
    constexpr operator Value() const { return m_value; }

private:
    Value m_value;
};

inline size_t qHash(AppSection section, size_t seed = 0)
{
    return qHash(section.rawValue(), seed);
}
