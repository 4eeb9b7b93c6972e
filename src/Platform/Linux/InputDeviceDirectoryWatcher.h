#pragma once

#include <string>
#include <vector>

// Watches a directory of input device nodes (/dev/input) for event* nodes that
// appear, vanish or get new permissions (udev sets them after the node exists).
// Works with or without udev: it watches the directory itself.
class InputDeviceDirectoryWatcher {
public:
    struct Change {
        enum class Kind {
            appeared,
            permissionsChanged,
            vanished,
            // Changes were lost (the queue overflowed): compare with deviceNames().
            lostTrack,
        };
        Kind kind;
        std::string name;
    };

    // Throws PlatformError when the directory cannot be watched.
    explicit InputDeviceDirectoryWatcher(std::string directory);
    ~InputDeviceDirectoryWatcher();
    InputDeviceDirectoryWatcher(const InputDeviceDirectoryWatcher &) = delete;
    InputDeviceDirectoryWatcher &operator=(const InputDeviceDirectoryWatcher &) = delete;

    // Readable when changes are waiting.
    int fd() const { return m_fd; }
    std::string pathOf(const std::string &name) const { return m_directory + '/' + name; }
    // The event* nodes there now, sorted.
    std::vector<std::string> deviceNames() const;
    // What happened since the last call; never blocks.
    std::vector<Change> readChanges();

private:
    std::string m_directory;
    int m_fd = -1;
};
