#pragma once

#include <QtGlobal>
#include <cerrno>
#include <csignal>

// What the kernel says of another process.
struct ProcessStatus {
    // Whether no process has this id any more (one we may not signal still runs).
    static bool hasExited(qint64 pid) { return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH; }
};
