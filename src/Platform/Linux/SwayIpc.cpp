#include "Platform/Linux/SwayIpc.h"

#include <QJsonArray>
#include <QSocketNotifier>
#include <QStringList>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr char magic[] = {'i', '3', '-', 'i', 'p', 'c'};
constexpr int headerSize = sizeof(magic) + 2 * sizeof(quint32);
// sway answers at once; a stuck compositor must not hang the main thread.
constexpr int replyTimeoutMs = 2000;

int connectTo(const QString &path)
{
    const QByteArray encoded = path.toLocal8Bit();
    sockaddr_un address{};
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

QByteArray message(quint32 type, const QByteArray &payload)
{
    QByteArray bytes(magic, sizeof(magic));
    const quint32 length = static_cast<quint32>(payload.size());
    bytes.append(reinterpret_cast<const char *>(&length), sizeof(length));
    bytes.append(reinterpret_cast<const char *>(&type), sizeof(type));
    return bytes + payload;
}

bool writeAll(int fd, const QByteArray &bytes)
{
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t n =
            send(fd, bytes.constData() + written, static_cast<size_t>(bytes.size() - written), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        written += n;
    }
    return true;
}

bool readExactly(int fd, char *into, qsizetype size)
{
    qsizetype done = 0;
    while (done < size) {
        pollfd waiting{fd, POLLIN, 0};
        const int ready = poll(&waiting, 1, replyTimeoutMs);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        const ssize_t n = read(fd, into + done, static_cast<size_t>(size - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

// Splits one whole message off the front of buffer: its type and payload.
std::optional<std::pair<quint32, QByteArray>> takeMessage(QByteArray &buffer)
{
    if (buffer.size() < headerSize)
        return std::nullopt;
    quint32 length = 0, type = 0;
    std::memcpy(&length, buffer.constData() + sizeof(magic), sizeof(length));
    std::memcpy(&type, buffer.constData() + sizeof(magic) + sizeof(length), sizeof(type));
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
        if (commandSocket < 0)
            return std::nullopt;
        char header[headerSize];
        if (writeAll(commandSocket, message(static_cast<quint32>(type), payload)) &&
            readExactly(commandSocket, header, headerSize) && std::memcmp(header, magic, sizeof(magic)) == 0) {
            quint32 length = 0, replyType = 0;
            std::memcpy(&length, header + sizeof(magic), sizeof(length));
            std::memcpy(&replyType, header + sizeof(magic) + sizeof(length), sizeof(replyType));
            QByteArray reply(static_cast<qsizetype>(length), Qt::Uninitialized);
            if (replyType == static_cast<quint32>(type) && readExactly(commandSocket, reply.data(), reply.size())) {
                QJsonParseError error{};
                QJsonDocument document = QJsonDocument::fromJson(reply, &error);
                if (error.error != QJsonParseError::NoError)
                    return std::nullopt;
                return document;
            }
        }
        close(commandSocket);
        commandSocket = -1;
    }
    return std::nullopt;
}

bool SwayIpc::runCommand(const QString &command)
{
    const auto reply = request(MessageType::runCommand, command.toUtf8());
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
    if (eventSocket >= 0)
        return false;
    eventSocket = connectTo(socketPath);
    if (eventSocket < 0)
        return false;
    const QByteArray payload = QJsonDocument(QJsonArray::fromStringList(events)).toJson(QJsonDocument::Compact);
    char header[headerSize];
    quint32 length = 0;
    if (writeAll(eventSocket, message(static_cast<quint32>(MessageType::subscribe), payload)) &&
        readExactly(eventSocket, header, headerSize)) {
        std::memcpy(&length, header + sizeof(magic), sizeof(length));
        QByteArray reply(static_cast<qsizetype>(length), Qt::Uninitialized);
        if (readExactly(eventSocket, reply.data(), reply.size()) &&
            QJsonDocument::fromJson(reply).object().value(QStringLiteral("success")).toBool()) {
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
    if (n <= 0) {
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            return;
        // sway went away: no more events.
        eventNotifier->setEnabled(false);
        return;
    }
    eventBuffer.append(chunk, n);
    while (auto next = takeMessage(eventBuffer)) {
        if (next->first & eventFlag)
            Q_EMIT eventReceived(next->first, QJsonDocument::fromJson(next->second).object());
    }
}
