#include "Platform/Linux/QtClipboardPasteboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace {

QClipboard *clipboard()
{
    return QGuiApplication::clipboard();
}

} // namespace

QList<Pasteboard::Item> QtClipboardPasteboard::items() const
{
    const QMimeData *mime = clipboard()->mimeData(QClipboard::Clipboard);
    if (!mime)
        return {};
    Item item;
    for (const QString &format : mime->formats()) {
        const QByteArray data = mime->data(format);
        if (!data.isNull())
            item.append({format, data});
    }
    if (item.isEmpty())
        return {};
    return {item};
}

void QtClipboardPasteboard::clearContents()
{
    clipboard()->clear(QClipboard::Clipboard);
}

bool QtClipboardPasteboard::writeString(const QString &text)
{
    clipboard()->setText(text, QClipboard::Clipboard);
    const QMimeData *mime = clipboard()->mimeData(QClipboard::Clipboard);
    return mime && mime->hasText() && mime->text() == text;
}

bool QtClipboardPasteboard::writeItems(const QList<Item> &items)
{
    auto *mime = new QMimeData;
    for (const Item &item : items) {
        for (const auto &[type, data] : item) {
            if (!mime->hasFormat(type))
                mime->setData(type, data);
        }
    }
    const QStringList written = mime->formats();
    clipboard()->setMimeData(mime, QClipboard::Clipboard);
    const QMimeData *now = clipboard()->mimeData(QClipboard::Clipboard);
    if (!now)
        return false;
    for (const QString &type : written) {
        if (!now->hasFormat(type))
            return false;
    }
    return true;
}
