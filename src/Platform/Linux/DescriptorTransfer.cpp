/*
 * Moves bytes over a pipe or socket against one absolute deadline. waitFor() polls until the
 * descriptor is ready, then a single read or write takes what it can, and the public calls repeat
 * this until the stream ends or the wanted size is done. Interrupted or momentarily blocked calls
 * go back to the poll, so a retry does not extend the time.
 */
#include "Platform/Linux/DescriptorTransfer.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Whether fd became ready for events before the deadline.
bool waitFor(int fd, short events, DescriptorTransfer::Deadline deadline)
{
    for (;;) {
        // Worked out anew in each pass, so an interrupted poll does not start the full wait again.
        // A deadline already past is raised to 0, which checks once without blocking; a negative
        // value would make poll() wait forever.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd entry{fd, events, 0};
        const int ready = ::poll(&entry, 1, std::max<int>(0, static_cast<int>(left.count())));
        if (ready > 0)
            return true;
        if (ready == 0 || errno != EINTR)
            return false;
    }
}

bool isRetry(ssize_t count)
{
    return count < 0 && (errno == EINTR || errno == EAGAIN);
}

// A socket whose reader went away must not raise SIGPIPE; a pipe has no such flag.
ssize_t writeSome(int fd, const char *data, size_t size)
{
    const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
    if (sent < 0 && errno == ENOTSOCK)
        return ::write(fd, data, size);
    return sent;
}

} // namespace

std::optional<QByteArray> DescriptorTransfer::readUntilClosed(int fd, Deadline deadline)
{
    QByteArray data;
    char chunk[65536];
    while (waitFor(fd, POLLIN, deadline)) {
        const ssize_t count = ::read(fd, chunk, sizeof(chunk));
        if (count == 0)
            return data;
        if (isRetry(count))
            continue;
        if (count < 0)
            return std::nullopt;
        data.append(chunk, count);
    }
    // Bytes read before the deadline are dropped: the caller gets the whole stream or nothing.
    return std::nullopt;
}

bool DescriptorTransfer::readExactly(int fd, char *into, qsizetype size, Deadline deadline)
{
    qsizetype done = 0;
    while (done < size) {
        if (!waitFor(fd, POLLIN, deadline))
            return false;
        // Asks for no more than is missing, so bytes after the wanted ones stay for the next read.
        const ssize_t count = ::read(fd, into + done, static_cast<size_t>(size - done));
        if (isRetry(count))
            continue;
        if (count <= 0)
            return false;
        done += count;
    }
    return true;
}

bool DescriptorTransfer::writeAll(int fd, const QByteArray &data, Deadline deadline)
{
    // A blocking write of more than the pipe holds would wait past any deadline.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    qsizetype written = 0;
    while (written < data.size()) {
        if (!waitFor(fd, POLLOUT, deadline))
            return false;
        const ssize_t count = writeSome(fd, data.constData() + written, static_cast<size_t>(data.size() - written));
        if (isRetry(count))
            continue;
        if (count <= 0)
            return false;
        written += count;
    }
    return true;
}
