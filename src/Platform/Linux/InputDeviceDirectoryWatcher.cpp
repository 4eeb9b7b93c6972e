/*
 * Turns inotify records for one directory into a list of changes to its event* nodes. The
 * constructor opens a non-blocking descriptor and sets the watch, readChanges() drains whatever is
 * queued, and deviceNames() lists the directory independently of that queue.
 */
#include "Platform/Linux/InputDeviceDirectoryWatcher.h"

#include "Platform/PlatformError.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace {

bool isDeviceName(const char *name)
{
    return std::strncmp(name, "event", 5) == 0;
}

} // namespace

InputDeviceDirectoryWatcher::InputDeviceDirectoryWatcher(std::string directory) : m_directory(std::move(directory))
{
    m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_fd < 0)
        throw PlatformError(QString::fromLocal8Bit(std::strerror(errno)));
    const uint32_t mask = IN_CREATE | IN_DELETE | IN_ATTRIB | IN_MOVED_FROM | IN_MOVED_TO | IN_ONLYDIR;
    if (::inotify_add_watch(m_fd, m_directory.c_str(), mask) < 0) {
        // Saved first because close() may overwrite errno. The descriptor is closed by hand, as
        // the destructor does not run when a constructor throws.
        const int error = errno;
        ::close(m_fd);
        throw PlatformError(QString::fromLocal8Bit(m_directory.c_str()) + QStringLiteral(": ") +
                            QString::fromLocal8Bit(std::strerror(error)));
    }
}

InputDeviceDirectoryWatcher::~InputDeviceDirectoryWatcher()
{
    ::close(m_fd);
}

std::vector<std::string> InputDeviceDirectoryWatcher::deviceNames() const
{
    std::vector<std::string> names;
    DIR *directory = ::opendir(m_directory.c_str());
    if (!directory)
        return names;
    while (const dirent *entry = ::readdir(directory)) {
        if (isDeviceName(entry->d_name))
            names.emplace_back(entry->d_name);
    }
    ::closedir(directory);
    // Sorted as text, not by number: event10 comes before event2.
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<InputDeviceDirectoryWatcher::Change> InputDeviceDirectoryWatcher::readChanges()
{
    std::vector<Change> changes;
    // Records are read in place, hence the alignment. One with the longest name, 255 bytes, needs
    // 16 + 256 = 272 bytes and so fits.
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t count = ::read(m_fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        // An empty queue ends the loop here, with EAGAIN.
        if (count <= 0)
            break;
        for (ssize_t offset = 0; offset < count;) {
            const auto *event = reinterpret_cast<const inotify_event *>(buffer + offset);
            // Records vary in size, as len counts the name with its padding: a len of 16 moves the
            // offset by 16 + 16 = 32.
            offset += ssize_t(sizeof(inotify_event) + event->len);
            if (event->mask & IN_Q_OVERFLOW) {
                // An overflow record has no name, so it must be handled before the name check
                // below drops it.
                changes.push_back({Change::Kind::lostTrack, {}});
                continue;
            }
            // A len of 0 means the event concerns the directory itself.
            if (event->len == 0 || !isDeviceName(event->name))
                continue;
            if (event->mask & (IN_CREATE | IN_MOVED_TO))
                changes.push_back({Change::Kind::appeared, event->name});
            else if (event->mask & (IN_DELETE | IN_MOVED_FROM))
                changes.push_back({Change::Kind::vanished, event->name});
            else if (event->mask & IN_ATTRIB)
                changes.push_back({Change::Kind::permissionsChanged, event->name});
        }
    }
    return changes;
}
