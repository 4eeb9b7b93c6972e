#pragma once

#include "Stores/AppModel.h"

#include <QLocale>
#include <QString>

// The label of one recent transcript in the tray menu: a one-line title and
// the time it was made.
class RecentDictationMenuItem {
public:
    explicit RecentDictationMenuItem(AppModel::TranscriptEntry entry) : entry(std::move(entry)) {}

    QString titleText() const { return titleText(entry.text); }
    QString timeText(const QLocale &locale = QLocale()) const { return timeText(entry.createdAt, locale); }

    // One line: white space runs become one space, trimmed, and cut after
    // 29 characters with an ellipsis when 31 or more remain.
    static QString titleText(const QString &text);
    // The time alone, in the locale's short style.
    static QString timeText(const QDateTime &createdAt, const QLocale &locale);

    AppModel::TranscriptEntry entry;
};
