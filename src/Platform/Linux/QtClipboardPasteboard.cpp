/*
 * Reads and writes the desktop's selections through QClipboard, turning QMimeData into lists of
 * format and bytes and back. A string written to CLIPBOARD may be mirrored into PRIMARY; the first
 * mirroring since the last clearContents() keeps PRIMARY's former contents in m_savedPrimary, and
 * clearContents() settles them and ends the cycle. The predicate given to the constructor, or the
 * X11 one built there, decides whether writeString() mirrors.
 */
#include "Platform/Linux/QtClipboardPasteboard.h"

#include "Platform/Linux/SelectionContents.h"
#include "Platform/Linux/X11Display.h"
#include "Platform/Linux/X11PasteShortcut.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace {

QClipboard *clipboard()
{
    return QGuiApplication::clipboard();
}

Pasteboard::Item itemOf(QClipboard::Mode mode)
{
    const QMimeData *mime = clipboard()->mimeData(mode);
    Pasteboard::Item item;
    if (!mime)
        return item;
    for (const QString &format : mime->formats()) {
        const QByteArray data = mime->data(format);
        // A null array means the format yielded no data; an empty but non-null one is kept.
        if (!data.isNull())
            item.append({format, data});
    }
    return item;
}

// The result has no parent: it belongs to the caller until setMimeData() takes it over.
QMimeData *mimeDataOf(const Pasteboard::Item &item)
{
    auto *mime = new QMimeData;
    for (const auto &[type, data] : item)
        mime->setData(type, data);
    return mime;
}

} // namespace

QtClipboardPasteboard::QtClipboardPasteboard(std::function<bool()> targetReadsPrimary)
    : m_targetReadsPrimary(std::move(targetReadsPrimary))
{
    if (!m_targetReadsPrimary) {
        m_display = X11Display::open();
        m_targetReadsPrimary = [this] {
            return m_display && X11PasteShortcuts::readsPrimary(X11PasteShortcuts::forFrontWindow(m_display->handle()));
        };
    }
}

QtClipboardPasteboard::~QtClipboardPasteboard() = default;

QList<Pasteboard::Item> QtClipboardPasteboard::items() const
{
    const Item item = itemOf(QClipboard::Clipboard);
    if (item.isEmpty())
        return {};
    return {item};
}

void QtClipboardPasteboard::clearContents()
{
    clipboard()->clear(QClipboard::Clipboard);
    if (!m_savedPrimary)
        return;
    // An engaged but empty m_savedPrimary means PRIMARY held nothing, so it is cleared rather than
    // filled.
    if (clipboard()->ownsSelection()) {
        if (m_savedPrimary->isEmpty()) {
            clipboard()->clear(QClipboard::Selection);
        } else {
            clipboard()->setMimeData(mimeDataOf(*m_savedPrimary), QClipboard::Selection);
        }
    }
    m_savedPrimary.reset();
}

bool QtClipboardPasteboard::writeString(const QString &text)
{
    clipboard()->setText(text, QClipboard::Clipboard);
    if (clipboard()->supportsSelection() && m_targetReadsPrimary())
        writePrimary(text);
    // Read back, so that a write that did not take effect answers false.
    const QMimeData *mime = clipboard()->mimeData(QClipboard::Clipboard);
    return mime && mime->hasText() && mime->text() == text;
}

bool QtClipboardPasteboard::copyClipboardTextToPrimary()
{
    if (!clipboard()->supportsSelection())
        return false;
    const QMimeData *mime = clipboard()->mimeData(QClipboard::Clipboard);
    if (!mime || !mime->hasText())
        return false;
    writePrimary(mime->text());
    return true;
}

void QtClipboardPasteboard::writePrimary(const QString &text)
{
    // A second write before clearContents() must not save again: it would store the text the first
    // one put there and lose the user's selection.
    if (!m_savedPrimary)
        m_savedPrimary = itemOf(QClipboard::Selection);
    clipboard()->setText(text, QClipboard::Selection);
}

bool QtClipboardPasteboard::writeItems(const QList<Item> &items)
{
    QMimeData *mime = mimeDataOf(SelectionContents::merged(items));
    // Listed first, because setMimeData() takes ownership of mime.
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
