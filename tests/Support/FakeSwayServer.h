/*
 * Plays the server end of a Unix socket with length-prefixed messages. The constructor opens the
 * socket and starts a worker, which accepts clients, cuts their bytes into requests, records each
 * one and answers it at once. Test code calls reply, received and pushEvent from its own thread;
 * the mutex guards the replies, requests and subscribers that both sides touch. The client list
 * belongs to the worker alone until the destructor has joined it.
 */
#pragma once

#include <QByteArray>
#include <QDir>
#include <QHash>
#include <QList>
#include <QString>
#include <QTemporaryDir>
#include <atomic>
#include <cstring>
#include <mutex>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

// sway's IPC socket, served from a thread of its own (the adapters wait for
// replies on the main thread): canned replies per message type, a record of
// the payloads received, and events pushed to every subscriber.
class FakeSwayServer {
public:
    FakeSwayServer()
    {
        listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray path = socketPath().toLocal8Bit();
        std::memcpy(address.sun_path, path.constData(), static_cast<size_t>(path.size()));
        bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof(address));
        listen(listener, 8);
        // Started last, once the listener is set up, because serve() polls it straight away.
        worker = std::thread([this] { serve(); });
    }
    ~FakeSwayServer()
    {
        stopping = true;
        // Joined before any descriptor is closed, so the worker cannot poll or read one that is
        // gone. The 20 ms poll timeout lets an idle worker notice the flag.
        worker.join();
        for (int fd : clients)
            close(fd);
        close(listener);
    }

    QString socketPath() const { return QDir(directory.path()).filePath(QStringLiteral("sway-ipc.sock")); }
    void reply(quint32 type, const QByteArray &json)
    {
        std::lock_guard lock(mutex);
        replies[type] = json;
    }
    QList<QByteArray> received(quint32 type)
    {
        std::lock_guard lock(mutex);
        return requests.value(type);
    }
    void pushEvent(quint32 type, const QByteArray &json)
    {
        std::lock_guard lock(mutex);
        // Each subscriber gets the event whatever its type, as the payload of a subscription is
        // recorded but not interpreted.
        for (int fd : subscribers)
            send(fd, message(type, json));
    }

private:
    static QByteArray message(quint32 type, const QByteArray &payload)
    {
        // The header is 14 bytes: 6 of magic, 4 of length and 4 of type, both in the machine's
        // byte order. The length counts the payload only, so a 17-byte payload makes a 31-byte
        // message.
        QByteArray bytes("i3-ipc");
        const quint32 length = static_cast<quint32>(payload.size());
        bytes.append(reinterpret_cast<const char *>(&length), 4).append(reinterpret_cast<const char *>(&type), 4);
        return bytes + payload;
    }
    static void send(int fd, const QByteArray &bytes)
    {
        (void)::send(fd, bytes.constData(), bytes.size(), MSG_NOSIGNAL);
    }

    void serve()
    {
        // Kept per connection across rounds, since a request may arrive in several reads.
        QHash<int, QByteArray> buffers;
        while (!stopping) {
            QList<pollfd> fds{{listener, POLLIN, 0}};
            for (int fd : clients)
                fds.append({fd, POLLIN, 0});
            if (poll(fds.data(), static_cast<nfds_t>(fds.size()), 20) <= 0)
                continue;
            if (fds[0].revents & POLLIN)
                clients.append(accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
            // Walks the polled list and not clients, so a connection accepted just above is first
            // read in the next round.
            for (qsizetype i = 1; i < fds.size(); ++i) {
                if (!(fds[i].revents & (POLLIN | POLLHUP)))
                    continue;
                char chunk[4096];
                const ssize_t n = read(fds[i].fd, chunk, sizeof(chunk));
                if (n <= 0)
                    continue;
                QByteArray &buffer = buffers[fds[i].fd];
                buffer.append(chunk, n);
                // One read can bring several requests, so whole ones are taken off until less than
                // a message is left. With a length of 10, for example, nothing is taken before 24
                // bytes have arrived.
                while (buffer.size() >= 14) {
                    quint32 length = 0, type = 0;
                    std::memcpy(&length, buffer.constData() + 6, 4);
                    std::memcpy(&type, buffer.constData() + 10, 4);
                    if (buffer.size() < 14 + qsizetype(length))
                        break;
                    const QByteArray payload = buffer.mid(14, length);
                    buffer.remove(0, 14 + length);
                    std::lock_guard lock(mutex);
                    // Recorded before the answer is sent, so a client that has its reply can rely
                    // on received() containing the request.
                    requests[type].append(payload);
                    // This type gets a fixed answer, so a reply scripted for it is not used.
                    if (type == 2) {
                        subscribers.append(fds[i].fd);
                        send(fds[i].fd, message(type, R"({"success": true})"));
                    } else {
                        // A type with no scripted reply is answered with an empty JSON array.
                        send(fds[i].fd, message(type, replies.value(type, "[]")));
                    }
                }
            }
        }
    }

    QTemporaryDir directory;
    int listener = -1;
    QList<int> clients;
    std::thread worker;
    std::atomic<bool> stopping = false;
    std::mutex mutex;
    QHash<quint32, QByteArray> replies;
    QHash<quint32, QList<QByteArray>> requests;
    QList<int> subscribers;
};
