/*
 * Speaks sway's IPC protocol over Unix sockets, where each message is a fixed header followed by a
 * JSON payload. request() connects on first use, then sends and reads a reply synchronously under
 * a deadline, keeping the connection for the next call. subscribeEvents() opens a separate
 * connection, so events cannot land between a request and its reply. From then on a socket
 * notifier drives readEvents(), which collects bytes in eventBuffer and emits a signal for each
 * complete event.
 */
#include "Platform/Linux/SwayIpc.h"

#include "Platform/Linux/DescriptorTransfer.h"

#include <QJsonArray>
#include <QSocketNotifier>
#include <QStringList>
#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr char magic[] = {'i', '3', '-', 'i', 'p', 'c'};
// 6 + 2 * 4 = 14 bytes: the magic, the payload length and the message type.
constexpr int headerSize = sizeof(magic) + 2 * sizeof(quint32);
// sway answers at once; a stuck compositor must not hang the main thread.
constexpr std::chrono::milliseconds replyTimeout{2000};

// Returns a connected descriptor that the caller must close, or -1.
int connectTo(const QString &path)
{
    const QByteArray encoded = path.toLocal8Bit();
    sockaddr_un address{};
    // A path that fills sun_path is refused, so at least one zero byte of the cleared address
    // remains to terminate it.
    if (encoded.isEmpty() || static_cast<size_t>(encoded.size()) >= sizeof(address.sun_path))
        return -1;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, encoded.constData(), static_cast<size_t>(encoded.size()));
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Length and type go out in the host's byte order, which is what the protocol expects on a local
// socket.
QByteArray message(quint32 type, const QByteArray &payload)
{
    QByteArray bytes(magic, sizeof(magic));
    const quint32 length = static_cast<quint32>(payload.size());
    bytes.append(reinterpret_cast<const char *>(&length), sizeof(length));
    bytes.append(reinterpret_cast<const char *>(&type), sizeof(type));
    return bytes + payload;
}

// Splits one whole message off the front of buffer: its type and payload.
std::optional<std::pair<quint32, QByteArray>> takeMessage(QByteArray &buffer)
{
    if (buffer.size() < headerSize)
        return std::nullopt;
    quint32 length = 0, type = 0;
    std::memcpy(&length, buffer.constData() + sizeof(magic), sizeof(length));
    std::memcpy(&type, buffer.constData() + sizeof(magic) + sizeof(length), sizeof(type));
    // The buffer stays untouched until the whole message is there: with a length of 20, nothing is
    // taken before 34 bytes have arrived.
    if (buffer.size() < headerSize + static_cast<qsizetype>(length))
        return std::nullopt;
    QByteArray payload = buffer.mid(headerSize, length);
    buffer.remove(0, headerSize + length);
    return std::make_pair(type, payload);
}

} // namespace

SwayIpc::SwayIpc(QString path, QObject *parent)
    : QObject(parent), socketPath(path.isEmpty() ? qEnvironmentVariable("SWAYSOCK") : std::move(path))
{
}

SwayIpc::~SwayIpc()
{
    if (commandSocket >= 0)
        close(commandSocket);
    // The notifier goes before the descriptor it watches.
    delete eventNotifier;
    if (eventSocket >= 0)
        close(eventSocket);
}

std::optional<QJsonDocument> SwayIpc::request(MessageType type, const QByteArray &payload)
{
    // A connection that sway closed (a restart) is opened again once.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (commandSocket < 0)
            commandSocket = connectTo(socketPath);
        // A failed connect ends the call at once; only a failed exchange leads to the second
        // attempt.
        if (commandSocket < 0)
            return std::nullopt;
        // One deadline covers the write and both reads of an attempt. The second attempt gets a
        // new one, so two stalled exchanges can add up to about 4 seconds.
        const auto deadline = std::chrono::steady_clock::now() + replyTimeout;
        char header[headerSize];
        if (DescriptorTransfer::writeAll(commandSocket, message(static_cast<quint32>(type), payload), deadline) &&
            DescriptorTransfer::readExactly(commandSocket, header, headerSize, deadline) &&
            std::memcmp(header, magic, sizeof(magic)) == 0) {
            quint32 length = 0, replyType = 0;
            std::memcpy(&length, header + sizeof(magic), sizeof(length));
            std::memcpy(&replyType, header + sizeof(magic) + sizeof(length), sizeof(replyType));
            QByteArray reply(static_cast<qsizetype>(length), Qt::Uninitialized);
            if (replyType == static_cast<quint32>(type) &&
                DescriptorTransfer::readExactly(commandSocket, reply.data(), reply.size(), deadline)) {
                QJsonParseError error{};
                QJsonDocument document = QJsonDocument::fromJson(reply, &error);
                // The whole reply has been read by now, so the connection is still in step and
                // stays open even though the JSON is unusable.
                if (error.error != QJsonParseError::NoError)
                    return std::nullopt;
                return document;
            }
        }
        // After a partial or mismatched exchange the position in the stream is unknown; leftover
        // bytes would be taken for the header of the next reply.
        close(commandSocket);
        commandSocket = -1;
    }
    return std::nullopt;
}

bool SwayIpc::runCommand(const QString &command)
{
    const auto reply = request(MessageType::runCommand, command.toUtf8());
    // An empty array counts as failure, since the loop below would otherwise report success
    // without any outcome.
    if (!reply || !reply->isArray() || reply->array().isEmpty())
        return false;
    for (const QJsonValue &outcome : reply->array()) {
        if (!outcome.toObject().value(QStringLiteral("success")).toBool())
            return false;
    }
    return true;
}

bool SwayIpc::subscribeEvents(const QStringList &events)
{
    // One subscription per object: a further call answers false and leaves the first in place.
    if (eventSocket >= 0)
        return false;
    eventSocket = connectTo(socketPath);
    if (eventSocket < 0)
        return false;
    const QByteArray payload = QJsonDocument(QJsonArray::fromStringList(events)).toJson(QJsonDocument::Compact);
    const auto deadline = std::chrono::steady_clock::now() + replyTimeout;
    char header[headerSize];
    quint32 length = 0;
    if (DescriptorTransfer::writeAll(eventSocket, message(static_cast<quint32>(MessageType::subscribe), payload),
                                     deadline) &&
        DescriptorTransfer::readExactly(eventSocket, header, headerSize, deadline)) {
        std::memcpy(&length, header + sizeof(magic), sizeof(length));
        QByteArray reply(static_cast<qsizetype>(length), Qt::Uninitialized);
        if (DescriptorTransfer::readExactly(eventSocket, reply.data(), reply.size(), deadline) &&
            QJsonDocument::fromJson(reply).object().value(QStringLiteral("success")).toBool()) {
            // Created only once the reply has been consumed, so readEvents() starts at a message
            // boundary. Events that arrived meanwhile are still in the socket and trigger the
            // notifier.
            eventNotifier = new QSocketNotifier(eventSocket, QSocketNotifier::Read, this);
            connect(eventNotifier, &QSocketNotifier::activated, this, &SwayIpc::readEvents);
            return true;
        }
    }
    close(eventSocket);
    eventSocket = -1;
    return false;
}

void SwayIpc::readEvents()
{
    char chunk[16384];
    const ssize_t n = read(eventSocket, chunk, sizeof(chunk));
    // Zero means the other end closed. Such a socket stays readable, so an enabled notifier would
    // fire without end.
    if (n <= 0) {
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            return;
        // sway went away: no more events.
        eventNotifier->setEnabled(false);
        return;
    }
    eventBuffer.append(chunk, n);
    // One read may bring several messages or end inside one; the remainder waits in eventBuffer
    // for the next read.
    while (auto next = takeMessage(eventBuffer)) {
        // Events carry the top bit in their type; other messages are dropped.
        if (next->first & eventFlag)
            Q_EMIT eventReceived(next->first, QJsonDocument::fromJson(next->second).object());
    }
}
