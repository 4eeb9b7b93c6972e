#pragma once

#include "Stores/AppModel.h"

#include <QHash>
#include <QList>
#include <QWidget>
#include <optional>

// The content of the Dictionary page's saved-entries card: its header row, a
// divider, then one row per entry (dividers between) or the empty text.
//
// A dictionary can hold thousands of entries, so rows exist only for the part
// of the list the card covers (see ViewportSurface). Row heights are measured
// once per width and kept while the entry stays.
class DictionaryEntryList : public QWidget {
    Q_OBJECT
public:
    DictionaryEntryList(QWidget *header, QWidget *emptyText, QWidget *parent = nullptr);

    void setEntries(const QList<AppModel::CustomDictionaryEntry> &entries);
    // The rows that exist now, in the list's order.
    QList<QWidget *> rows() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

public Q_SLOTS:
    // Makes the rows of this part of the list, in the list's coordinates.
    void showPart(const QRect &part);

Q_SIGNALS:
    void removePressed();
    void removeRequested(const AppModel::CustomDictionaryEntry &entry);
    void heightChanged();

protected:
    bool event(QEvent *event) override;

private:
    // What a row's height is made of at one width.
    struct RowMetrics {
        int singleLine[2] = {0, 0}; // rows of one-line texts, without and with a replacement
        int termWidth = 0;
        int replacementWidth = 0;
        int termLine = 0;
        int replacementLine = 0;
        int arrowHeight = 0;
        int buttonHeight = 0;
    };
    struct Measurement {
        int width = -1;
        bool current = false;           // measured for the entries as they are
        qsizetype measured = 0;         // leading rows whose heights and tops hold for the entries
        QHash<QString, int> rowHeights; // by entry key
        QList<int> heights;             // of each row, in the list's order
        QList<int> tops;
        int total = 0;
        std::optional<RowMetrics> rowMetrics; // from sample rows, made once for this width
    };

    static QString key(const AppModel::CustomDictionaryEntry &entry);
    QWidget *makeRow(const AppModel::CustomDictionaryEntry &entry);
    Measurement &measurementFor(int width) const;
    RowMetrics rowMetricsFor(int width) const;
    int rowHeight(const AppModel::CustomDictionaryEntry &entry, const RowMetrics &metrics) const;
    int headerHeight(int width) const;
    void placeRows();

    QWidget *header;
    QWidget *emptyText;
    QWidget *headerDivider = nullptr;
    QRect part;
    QList<AppModel::CustomDictionaryEntry> entries;
    // The rows that exist, by entry key, with the divider above each (none for the first).
    struct Row {
        QWidget *widget = nullptr;
        QWidget *divider = nullptr;
    };
    QHash<QString, Row> built;
    QList<QWidget *> shownRows;
    mutable QList<Measurement> measurements; // the last few widths, newest first
};
