/*
 * Converts sections to their names and back. fromRawValue() compares with rawValue() of each case,
 * so both directions share one set of names and "Home" matches nothing.
 */
#include "Models/AppSection.h"

std::optional<AppSection> AppSection::fromRawValue(const QString &rawValue)
{
    for (Value value : allCases)
        if (AppSection(value).rawValue() == rawValue)
            return AppSection(value);
    return std::nullopt;
}

QString AppSection::rawValue() const
{
    switch (m_value) {
    case home:
        return QStringLiteral("home");
    case dictionary:
        return QStringLiteral("dictionary");
    case settings:
        return QStringLiteral("settings");
    }
    return QStringLiteral("home");
}
