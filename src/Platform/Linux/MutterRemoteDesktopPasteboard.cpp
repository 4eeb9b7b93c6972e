#include "Platform/Linux/MutterRemoteDesktopPasteboard.h"

#include "Platform/Linux/MutterRemoteDesktopSession.h"
#include "Platform/Linux/SelectionContents.h"

namespace {

// mutter keeps a copy of the last text and offers it again as soon as its owner
// lets go, so an empty clipboard is one owned with only this type, which no
// application pastes.
const QString clearedType = QStringLiteral("application/x-zorvan-cleared");

} // namespace

MutterRemoteDesktopPasteboard::MutterRemoteDesktopPasteboard(std::shared_ptr<MutterRemoteDesktopSession> session)
    : session(std::move(session))
{
}

QList<Pasteboard::Item> MutterRemoteDesktopPasteboard::items() const
{
    if (!session->openClipboard())
        return {};
    if (session->ownsSelection()) {
        const Item owned = session->ownedItem();
        if (owned.isEmpty() || owned.first().first == clearedType)
            return {};
        return {owned};
    }
    Item item;
    for (const QString &type : session->selectionTypes()) {
        if (type == clearedType)
            continue;
        if (const auto data = session->readSelection(type))
            item.append({type, *data});
    }
    if (item.isEmpty())
        return {};
    return {item};
}

void MutterRemoteDesktopPasteboard::clearContents()
{
    session->setSelection({{clearedType, QByteArray()}});
}

bool MutterRemoteDesktopPasteboard::writeString(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    // The types GTK offers for text, so Wayland and XWayland clients all find one.
    return session->setSelection({{QStringLiteral("text/plain;charset=utf-8"), utf8},
                                  {QStringLiteral("text/plain"), utf8},
                                  {QStringLiteral("UTF8_STRING"), utf8}});
}

bool MutterRemoteDesktopPasteboard::writeItems(const QList<Item> &items)
{
    Item merged = SelectionContents::merged(items);
    if (merged.isEmpty())
        merged.append({clearedType, QByteArray()});
    return session->setSelection(merged);
}
