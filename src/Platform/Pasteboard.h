#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

// The general clipboard: items, each holding data for one or more types.
class Pasteboard {
public:
    // Type (a MIME type) and its data, in the item's order.
    using Item = QList<QPair<QString, QByteArray>>;

    virtual ~Pasteboard() = default;
    virtual QList<Item> items() const = 0;
    virtual void clearContents() = 0;
    // Writes a plain text; whether that succeeded.
    virtual bool writeString(const QString &text) = 0;
    virtual bool writeItems(const QList<Item> &items) = 0;
};
