#pragma once

#include "Stores/AppModel.h"

#include <QWidget>
#include <functional>

class QPushButton;
class StatusPill;

// One recent transcript on the Home page: when it was made, a Copy button
// and its text, selectable.
class TranscriptEntryRow : public QWidget {
    Q_OBJECT
public:
    TranscriptEntryRow(const AppModel::TranscriptEntry &entry, bool isLatest, std::function<void()> onCopy,
                       QWidget *parent = nullptr);

    // The abbreviated date and shortened time of the user's locale.
    static QString formattedCreatedAt(const QDateTime &createdAt, const QLocale &locale);

    QPushButton *copyButton() const { return copy; }
    const AppModel::TranscriptEntry &entry() const { return shown; }
    bool isLatest() const;
    // Only the newest row carries the "Latest" pill; a row keeps its text and
    // its measurements when a newer one arrives.
    void setLatest(bool latest);

private:
    AppModel::TranscriptEntry shown;
    StatusPill *latestPill = nullptr;
    QPushButton *copy = nullptr;
};
