/*
 * Asks KWin over D-Bus for the current layout's index and the layout list, and turns the entry at
 * that index into an input source through the xkb registry. No layout is cached: each query makes
 * two blocking calls. The constructor subscribes to KWin's coming and going and to both layout
 * signals, which all lead to one slot. That slot queries again and emits only when the change
 * filter reports a difference.
 */
#include "Platform/Linux/KdeKeyboardLayoutInputSourceProvider.h"

#include "Platform/Linux/XkbLayoutRegistry.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusServiceWatcher>

namespace {

const QString service = QStringLiteral("org.kde.keyboard");
const QString path = QStringLiteral("/Layouts");
const QString interface = QStringLiteral("org.kde.KeyboardLayouts");
// The limit holds for one call; currentInputSource makes two, so a silent KWin can block the
// caller for about two seconds.
constexpr int callTimeoutMs = 1000;

struct LayoutName {
    QString shortName;
    QString displayName;
    QString longName;
};

std::optional<QVariant> call(const QDBusConnection &bus, const QString &method)
{
    QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
    // Only a running KWin answers; asking must start nothing.
    message.setAutoStartService(false);
    const QDBusMessage reply = bus.call(message, QDBus::Block, callTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    return reply.arguments().constFirst();
}

// The list is unpacked by hand, so the reads must follow the wire order: an array of structures of
// three strings. A value of another kind gives an empty list, which the caller treats as no
// source.
QList<LayoutName> layoutNames(const QVariant &value)
{
    QList<LayoutName> names;
    if (!value.canConvert<QDBusArgument>())
        return names;
    const QDBusArgument argument = value.value<QDBusArgument>();
    argument.beginArray();
    while (!argument.atEnd()) {
        LayoutName name;
        argument.beginStructure();
        argument >> name.shortName >> name.displayName >> name.longName;
        argument.endStructure();
        names.append(name);
    }
    argument.endArray();
    return names;
}

} // namespace

KdeKeyboardLayoutInputSourceProvider::KdeKeyboardLayoutInputSourceProvider(QDBusConnection bus, QObject *parent)
    : InputSourceProvider(parent), bus(std::move(bus))
{
    // KWin adds and drops the interface as a second layout comes and goes.
    auto *watcher = new QDBusServiceWatcher(service, this->bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            &KdeKeyboardLayoutInputSourceProvider::announceChange);
    this->bus.connect(service, path, interface, QStringLiteral("layoutChanged"), this, SLOT(announceChange()));
    this->bus.connect(service, path, interface, QStringLiteral("layoutListChanged"), this, SLOT(announceChange()));
    // Filled after the subscriptions, so a switch that follows this first reading is still
    // signalled.
    changes.emplace(currentInputSource());
}

KdeKeyboardLayoutInputSourceProvider::~KdeKeyboardLayoutInputSourceProvider() = default;

std::optional<InputSourceProvider::InputSource> KdeKeyboardLayoutInputSourceProvider::currentInputSource() const
{
    const auto index = call(bus, QStringLiteral("getLayout"));
    const auto list = call(bus, QStringLiteral("getLayoutsList"));
    if (!index || !list)
        return std::nullopt;
    const QList<LayoutName> names = layoutNames(*list);
    const uint current = index->toUInt();
    // The index and the list come from separate calls, so the list may have shrunk in between.
    // With two layouts, 0 and 1 are accepted and 2 is refused.
    if (names.size() < 2 || current >= uint(names.size()))
        return std::nullopt;
    const LayoutName &name = names.at(current);
    // The long name is xkeyboard-config's description, which tells the variant too.
    if (const auto layout = XkbLayoutRegistry::shared().layoutForDescription(name.longName))
        return XkbLayoutRegistry::shared().inputSource(layout->first, layout->second);
    // An unknown description falls back to the short name with an empty variant.
    return XkbLayoutRegistry::shared().inputSource(name.shortName, QString());
}

void KdeKeyboardLayoutInputSourceProvider::announceChange()
{
    if (changes && changes->changed(currentInputSource()))
        Q_EMIT selectedInputSourceChanged();
}
