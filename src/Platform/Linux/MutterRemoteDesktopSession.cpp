/*
 * Keeps one mutter session on its own bus connection and runs clipboard and key requests through
 * it. Requests call open() themselves, then openClipboard() or start() for the part they need, so
 * callers need no set-up order. Calls to mutter block with a time limit, while its signals arrive
 * through the event loop and keep the cached owner, types and data current. open() also restarts
 * the idle timer that later decides whether to close, and close() returns the state to that of a
 * session never opened, except for the last refusal's reason.
 */
#include "Platform/Linux/MutterRemoteDesktopSession.h"

#include "Platform/Linux/DescriptorTransfer.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QElapsedTimer>
#include <QEventLoop>
#include <algorithm>
#include <unistd.h>

namespace {

const QString service = QStringLiteral("org.gnome.Mutter.RemoteDesktop");
const QString managerPath = QStringLiteral("/org/gnome/Mutter/RemoteDesktop");
const QString managerInterface = QStringLiteral("org.gnome.Mutter.RemoteDesktop");
const QString sessionInterface = QStringLiteral("org.gnome.Mutter.RemoteDesktop.Session");

constexpr int callTimeoutMs = 2000;
// Bounds the passing of selection data in either direction, and also how long readSelection()
// keeps retrying while mutter is busy.
constexpr std::chrono::milliseconds transferTimeout{1000};
constexpr int ownerWaitMs = 500;
const char *const busyError = "org.freedesktop.DBus.Error.LimitsExceeded";
// An empty seat drops the first key a new session sends.
constexpr quint32 shiftKeyCode = 42;

// Computed at the moment of the transfer, so time already spent waiting for the bus reply is not
// taken from it. The steady clock keeps changes to the system time from moving the deadline.
DescriptorTransfer::Deadline transferDeadline()
{
    return std::chrono::steady_clock::now() + transferTimeout;
}

// mutter sends the types as a structure holding the list.
QStringList mimeTypes(const QVariant &value)
{
    // Only values Qt could not turn into a plain type arrive as a QDBusArgument; a ready list
    // converts directly.
    if (!value.canConvert<QDBusArgument>())
        return value.toStringList();
    const QDBusArgument argument = value.value<QDBusArgument>();
    QStringList list;
    // The structure has to be entered before its list can be read. A bare array is read as it is,
    // and any other shape gives an empty list.
    if (argument.currentType() == QDBusArgument::StructureType) {
        argument.beginStructure();
        argument >> list;
        argument.endStructure();
    } else if (argument.currentType() == QDBusArgument::ArrayType) {
        argument >> list;
    }
    return list;
}

} // namespace

MutterRemoteDesktopSession::MutterRemoteDesktopSession(QObject *parent) : QObject(parent)
{
    idleTimer.setSingleShot(true);
    connect(&idleTimer, &QTimer::timeout, this, &MutterRemoteDesktopSession::closeWhenIdle);
}

MutterRemoteDesktopSession::~MutterRemoteDesktopSession()
{
    close();
}

// Warns only when the reason differs from the last one, so a request refused again and again logs
// once. A successful openClipboard() that had to enable the clipboard clears the reason, after
// which the same refusal is logged again. The result is false so that callers can return it
// directly.
bool MutterRemoteDesktopSession::refuse(const QString &message)
{
    if (reason != message)
        qWarning("Zorvan: %s", qUtf8Printable(message));
    reason = message;
    return false;
}

void MutterRemoteDesktopSession::touch()
{
    // Starting a running timer restarts it: requests at 0 ms and 600 ms let it fire at 1600 ms,
    // not at 1000 ms.
    idleTimer.start(idleCloseMs);
}

bool MutterRemoteDesktopSession::open()
{
    // Comes before the check for an open session, so that each request postpones the idle close
    // and not just the one that opened it. If opening fails, the timer fires without effect
    // because close() returns early.
    touch();
    if (isOpen())
        return true;
    static int connectionCount = 0;
    // Qt returns the existing connection when a name is used twice, so the counter gives each
    // session a name of its own: the first ends in 1, the next in 2.
    const QString name = QStringLiteral("zorvan-remote-desktop-%1").arg(++connectionCount);
    QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, name);
    if (!bus.isConnected()) {
        QDBusConnection::disconnectFromBus(name);
        return refuse(QStringLiteral("GNOME's remote desktop interface is unavailable: no session bus."));
    }
    const QDBusMessage reply = bus.call(
        QDBusMessage::createMethodCall(service, managerPath, managerInterface, QStringLiteral("CreateSession")),
        QDBus::Block, callTimeoutMs);
    // An error reply has no arguments; value(0) then yields an invalid variant and the path comes
    // out empty.
    const QDBusObjectPath path = reply.arguments().value(0).value<QDBusObjectPath>();
    if (reply.type() != QDBusMessage::ReplyMessage || path.path().isEmpty()) {
        QDBusConnection::disconnectFromBus(name);
        return refuse(QStringLiteral("GNOME's remote desktop interface is unavailable (") + reply.errorMessage() +
                      QStringLiteral("), so Zorvan cannot paste or restore the clipboard."));
    }
    // Set only once mutter has created the session, because isOpen() goes by connectionName. The
    // failures above leave the object closed.
    connectionName = name;
    sessionPath = path.path();
    // The signals are connected before EnableClipboard can be called, otherwise the notice about
    // the current owner could be missed.
    bus.connect(service, sessionPath, sessionInterface, QStringLiteral("SelectionOwnerChanged"), this,
                SLOT(onSelectionOwnerChanged(QVariantMap)));
    bus.connect(service, sessionPath, sessionInterface, QStringLiteral("SelectionTransfer"), this,
                SLOT(onSelectionTransfer(QString, uint)));
    bus.connect(service, sessionPath, sessionInterface, QStringLiteral("Closed"), this, SLOT(onClosed()));
    return true;
}

bool MutterRemoteDesktopSession::openClipboard()
{
    if (!open())
        return false;
    if (clipboardEnabled)
        return true;
    QDBusConnection bus(connectionName);
    QDBusMessage call =
        QDBusMessage::createMethodCall(service, sessionPath, sessionInterface, QStringLiteral("EnableClipboard"));
    call << QVariantMap();
    const QDBusMessage reply = bus.call(call, QDBus::Block, callTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        const QString message = QStringLiteral("GNOME refused the remote desktop clipboard (") + reply.errorMessage() +
                                QStringLiteral("), so Zorvan cannot paste or restore the clipboard.");
        // A refused clipboard ends the whole session, so the next request starts with a new one.
        // close() leaves the reason alone, and refuse() can still compare it with the last.
        close();
        return refuse(message);
    }
    clipboardEnabled = true;
    // The current owner's types follow the reply as a signal.
    if (!ownerKnown) {
        // Signals are delivered by the event loop, so a local one runs until
        // onSelectionOwnerChanged() reports or ownerWaitMs has passed. Running out of time is no
        // failure: the clipboard is usable, only its types are still empty.
        QEventLoop loop;
        QTimer limit;
        limit.setSingleShot(true);
        connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
        const auto known = connect(this, &MutterRemoteDesktopSession::ownerChanged, &loop, &QEventLoop::quit);
        limit.start(ownerWaitMs);
        if (!ownerKnown)
            loop.exec(QEventLoop::ExcludeUserInputEvents);
        disconnect(known);
    }
    reason.clear();
    return true;
}

std::optional<QByteArray> MutterRemoteDesktopSession::readSelection(const QString &type)
{
    if (!openClipboard())
        return std::nullopt;
    QDBusMessage call =
        QDBusMessage::createMethodCall(service, sessionPath, sessionInterface, QStringLiteral("SelectionRead"));
    call << type;
    // Counts from before the first call, so a busy mutter is retried about every 10 ms for up to a
    // second in all. Any other error ends the loop at once.
    QElapsedTimer elapsed;
    elapsed.start();
    QDBusMessage reply = QDBusConnection(connectionName).call(call, QDBus::Block, callTimeoutMs);
    // mutter takes one read at a time and lets go of the last one a moment after its end.
    while (reply.type() == QDBusMessage::ErrorMessage && reply.errorName() == QLatin1String(busyError) &&
           elapsed.elapsed() < transferTimeout.count()) {
        ::usleep(10000);
        reply = QDBusConnection(connectionName).call(call, QDBus::Block, callTimeoutMs);
    }
    if (reply.type() != QDBusMessage::ReplyMessage)
        return std::nullopt;
    // The descriptor closes with its holder, which ends this read before the next may start.
    const QDBusUnixFileDescriptor fd = reply.arguments().value(0).value<QDBusUnixFileDescriptor>();
    if (!fd.isValid())
        return std::nullopt;
    return DescriptorTransfer::readUntilClosed(fd.fileDescriptor(), transferDeadline());
}

// Replaces the session's selection. The cached state changes only after mutter has accepted, so a
// refusal leaves the previous item being served.
bool MutterRemoteDesktopSession::setSelection(const Pasteboard::Item &item)
{
    if (!openClipboard() || item.isEmpty())
        return false;
    QStringList itemTypes;
    for (const auto &typeAndData : item)
        itemTypes.append(typeAndData.first);
    QVariantMap options;
    options.insert(QStringLiteral("mime-types"), itemTypes);
    QDBusMessage call =
        QDBusMessage::createMethodCall(service, sessionPath, sessionInterface, QStringLiteral("SetSelection"));
    call << options;
    const QDBusMessage reply = QDBusConnection(connectionName).call(call, QDBus::Block, callTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage)
        return false;
    // The data must be in place before control returns to the event loop, since
    // onSelectionTransfer() looks it up here when an application pastes.
    owned = item;
    isOwner = true;
    types = itemTypes;
    ownerKnown = true;
    // Going from 0 to 1 here makes onSelectionOwnerChanged() drop a foreign notice queued earlier.
    // The session's own notice brings it back to 0, and the next foreign one counts. Two
    // selections set in a row need two own notices first.
    ++awaitedOwnerNotices;
    return true;
}

bool MutterRemoteDesktopSession::start()
{
    if (started)
        return true;
    QDBusConnection bus(connectionName);
    const QDBusMessage reply =
        bus.call(QDBusMessage::createMethodCall(service, sessionPath, sessionInterface, QStringLiteral("Start")),
                 QDBus::Block, callTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage)
        return refuse(QStringLiteral("GNOME refused to start a remote desktop session (") + reply.errorMessage() +
                      QStringLiteral("), so Zorvan cannot press the paste keys."));
    // Stays false after a refusal, so the next key tries again; once true, close() knows that it
    // has to send Stop.
    started = true;
    // Shift takes the place of the key that would be dropped, as pressing it alone enters no text.
    // It is released at once so that it does not modify the keys that follow, and the replies are
    // ignored because a loss is expected.
    for (const bool pressed : {true, false}) {
        QDBusMessage key = QDBusMessage::createMethodCall(service, sessionPath, sessionInterface,
                                                          QStringLiteral("NotifyKeyboardKeycode"));
        key << shiftKeyCode << pressed;
        bus.call(key, QDBus::Block, callTimeoutMs);
    }
    return true;
}

bool MutterRemoteDesktopSession::notifyKeycode(quint32 evdevCode, bool pressed)
{
    // Needs the session but not its clipboard. The press and the release each pass through open()
    // and so each restart the idle timer.
    if (!open() || !start())
        return false;
    QDBusMessage call =
        QDBusMessage::createMethodCall(service, sessionPath, sessionInterface, QStringLiteral("NotifyKeyboardKeycode"));
    call << evdevCode << pressed;
    const QDBusMessage reply = QDBusConnection(connectionName).call(call, QDBus::Block, callTimeoutMs);
    return reply.type() == QDBusMessage::ReplyMessage;
}

void MutterRemoteDesktopSession::onSelectionOwnerChanged(const QVariantMap &options)
{
    const bool sessionIsOwner = options.value(QStringLiteral("session-is-owner")).toBool();
    // Each selection set here is answered by a notice saying so; notices that
    // come before it tell of earlier owners and are stale.
    if (sessionIsOwner && awaitedOwnerNotices > 0)
        --awaitedOwnerNotices;
    if (!sessionIsOwner && awaitedOwnerNotices > 0)
        return;
    // The types are replaced for the session's own notices too, while the data in owned is dropped
    // only when another client has taken over.
    types = mimeTypes(options.value(QStringLiteral("mime-types")));
    isOwner = sessionIsOwner;
    if (!isOwner)
        owned.clear();
    ownerKnown = true;
    // Ends the wait in openClipboard(), so ownerKnown and the types have to be set before it.
    Q_EMIT ownerChanged();
    // Someone else took the clipboard: nothing keeps the session once it is idle.
    if (!isOwner && !idleTimer.isActive())
        QTimer::singleShot(0, this, &MutterRemoteDesktopSession::closeWhenIdle);
}

// Serves one paste by another application: asks mutter for a descriptor, writes the data owned for
// that type and reports the outcome under the same serial. A type that is not owned writes nothing
// and is reported as a failure.
void MutterRemoteDesktopSession::onSelectionTransfer(const QString &mimeType, uint serial)
{
    const auto found = std::find_if(owned.cbegin(), owned.cend(),
                                    [&](const auto &typeAndData) { return typeAndData.first == mimeType; });
    QDBusConnection bus(connectionName);
    bool success = false;
    {
        QDBusMessage call =
            QDBusMessage::createMethodCall(service, sessionPath, sessionInterface, QStringLiteral("SelectionWrite"));
        call << serial;
        const QDBusMessage reply = bus.call(call, QDBus::Block, callTimeoutMs);
        const QDBusUnixFileDescriptor fd = reply.arguments().value(0).value<QDBusUnixFileDescriptor>();
        if (reply.type() == QDBusMessage::ReplyMessage && fd.isValid() && found != owned.cend())
            success = DescriptorTransfer::writeAll(fd.fileDescriptor(), found->second, transferDeadline());
    } // the last copy of the descriptor closes here, so the reader sees the end of the data
    QDBusMessage done =
        QDBusMessage::createMethodCall(service, sessionPath, sessionInterface, QStringLiteral("SelectionWriteDone"));
    done << serial << success;
    // Sent without waiting, since nothing here depends on the answer.
    bus.call(done, QDBus::NoBlock);
}

// Runs when the idle timer fires, or from the event loop after another client took the clipboard.
// In the second case a new request may have restarted the timer meanwhile, and the session must
// then stay open.
void MutterRemoteDesktopSession::closeWhenIdle()
{
    if (idleTimer.isActive())
        return;
    // A session that owns the clipboard and never pressed a key stays open with its timer stopped,
    // until a new request or a foreign owner brings this check back.
    if (started || !isOwner)
        close();
}

void MutterRemoteDesktopSession::onClosed()
{
    // mutter has already ended the session, so close() must not send it Stop.
    started = false;
    close();
}

// May be called at any time, as a closed session returns early. Stop goes first because it needs
// the connection, and clearing connectionName is what makes isOpen() false. The count of awaited
// notices is reset too, or the next session would ignore foreign owners while waiting for notices
// meant for this one.
void MutterRemoteDesktopSession::close()
{
    idleTimer.stop();
    if (!isOpen())
        return;
    if (started) {
        QDBusConnection(connectionName)
            .call(QDBusMessage::createMethodCall(service, sessionPath, sessionInterface, QStringLiteral("Stop")),
                  QDBus::Block, callTimeoutMs);
    }
    // Leaving the bus ends a session that was never started.
    QDBusConnection::disconnectFromBus(connectionName);
    connectionName.clear();
    sessionPath.clear();
    clipboardEnabled = false;
    started = false;
    ownerKnown = false;
    isOwner = false;
    awaitedOwnerNotices = 0;
    types.clear();
    owned.clear();
}
