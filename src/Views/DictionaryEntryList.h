#pragma once

#include "Stores/AppModel.h"

#include <QHash>
#include <QList>
#include <QWidget>

class QAbstractScrollArea;
class SettingsSurface;

// The saved-entries card of the Dictionary page: its header row, a divider,
// then one row per entry (dividers between) or the empty text.
//
// A dictionary can hold thousands of entries, so the card is built only where
// it can be seen: rows exist for the part of the list in or near the page's
// viewport, and the card itself covers that part and a margin (its rounded
// ends and shadow are drawn where they really are whenever they are in view).
// Row heights are measured once per width and kept while the entry stays.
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

    // How far beyond the viewport rows are made, above and below.
    static constexpr int sliceMargin = 240;

Q_SIGNALS:
    void removePressed();
    void removeRequested(const AppModel::CustomDictionaryEntry &entry);

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    struct Measurement {
        int width = -1;
        int listed = -1;                // 0 once measured for the current entries
        QHash<QString, int> rowHeights; // by entry key
        QList<int> tops;                // of each row, in the list's order
        int total = 0;
    };
    struct RowMetrics {
        int singleLine[2] = {0, 0}; // without and with a replacement
        int termWidth = 0;
        int replacementWidth = 0;
    };

    static QString key(const AppModel::CustomDictionaryEntry &entry);
    QWidget *makeRow(const AppModel::CustomDictionaryEntry &entry);
    Measurement &measurementFor(int width) const;
    RowMetrics rowMetricsFor(int width) const;
    int rowHeight(const AppModel::CustomDictionaryEntry &entry, int width, const RowMetrics &metrics) const;
    int headerHeight(int width) const;
    void watchViewport();
    void placeSlice();

    QWidget *header;
    QWidget *emptyText;
    SettingsSurface *surface = nullptr;
    QWidget *content = nullptr;
    QWidget *headerDivider = nullptr;
    QAbstractScrollArea *scrollArea = nullptr;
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
