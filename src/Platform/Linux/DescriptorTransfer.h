#pragma once

#include <QByteArray>
#include <chrono>
#include <optional>

// Reads and writes on a pipe or socket whose other end another process holds,
// each bounded by a deadline: a peer that stalls must not hold the main thread.
struct DescriptorTransfer {
    using Deadline = std::chrono::steady_clock::time_point;

    // Everything until the writer closes its end; nothing when it does not before the deadline.
    static std::optional<QByteArray> readUntilClosed(int fd, Deadline deadline);
    // Exactly size bytes; false on an error, an early end or the deadline.
    static bool readExactly(int fd, char *into, qsizetype size, Deadline deadline);
    // All of data; false when the reader goes away or stops taking it before the deadline.
    // The descriptor is left non-blocking.
    static bool writeAll(int fd, const QByteArray &data, Deadline deadline);
};
