#pragma once

#include "Platform/Linux/EvdevDevices.h"
#include "Platform/PlatformError.h"
#include "Support/WaitUntil.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <linux/input.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

struct EvdevRecord {
    quint16 type;
    quint16 code;
    qint32 value;
    bool operator==(const EvdevRecord &) const = default;
};

inline void PrintTo(const EvdevRecord &r, std::ostream *os)
{
    *os << "{" << r.type << "," << r.code << "," << r.value << "}";
}

inline const EvdevRecord synReport{EV_SYN, SYN_REPORT, 0};

inline EvdevRecord key(quint16 code, qint32 value)
{
    return {EV_KEY, code, value};
}

// The reader thread changes what these tests wait for, so they look every millisecond.
template <typename Condition> bool waitFor(Condition condition, int timeoutMs = 2000)
{
    return waitUntil(condition, timeoutMs, 1);
}

// A device directory the test scripts. A keyboard is a socket pair: the source
// reads one end as it would an evdev node and writes lights to it, the test
// writes records to the other. A file named after it stands for its node. The
// virtual keyboard is a socket pair as well.
class ScriptedEvdevDevices {
public:
    struct Keyboard {
        std::atomic<int> testFd = -1;
        std::atomic<int> sourceFd = -1;
        std::atomic<int> opens = 0;
        std::atomic<int> grabs = 0;
        std::atomic<int> closes = 0;
        std::atomic<bool> refusesAccess = false;
        std::atomic<bool> hasKeysDown = false;
    };

    ScriptedEvdevDevices()
    {
        // A keyboard that hangs up while lights are written to it must not end the test.
        std::signal(SIGPIPE, SIG_IGN);
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, m_virtualKeyboard), 0);
        ::fcntl(m_virtualKeyboard[0], F_SETFL, O_NONBLOCK);
    }
    ~ScriptedEvdevDevices()
    {
        for (const auto &[name, generations] : m_keyboards) {
            for (const auto &keyboard : generations)
                hangUp(*keyboard);
        }
        ::close(m_virtualKeyboard[0]);
        ::close(m_virtualKeyboard[1]);
    }

    EvdevDevices devices()
    {
        EvdevDevices devices;
        devices.directory = m_directory.path().toStdString();
        devices.openKeyboard = [this](const std::string &path) { return openKeyboard(path); };
        devices.openVirtualKeyboard = [this] {
            ++virtualKeyboardOpens;
            if (refusesVirtualKeyboard)
                throw PlatformError(QStringLiteral("No such device"));
            return EvdevDevices::VirtualKeyboard{m_virtualKeyboard[1], [this] { ++virtualKeyboardCloses; }};
        };
        return devices;
    }

    // A keyboard appears: its node is made last, as the kernel does.
    Keyboard &plug(const std::string &name, bool hasKeysDown = false)
    {
        Keyboard &keyboard = add(name, hasKeysDown);
        makeNode(name);
        return keyboard;
    }

    // Its device goes: the source's end hangs up and the node is removed, or only one of the two.
    void unplug(const std::string &name, bool hangsUp = true, bool removesNode = true)
    {
        if (hangsUp)
            hangUp(current(name));
        if (removesNode) {
            EXPECT_EQ(::unlink(pathOf(name).c_str()), 0);
        }
    }

    // A new device takes the node's place at once; no removal is seen.
    Keyboard &replace(const std::string &name)
    {
        Keyboard &keyboard = add(name, false);
        makeNode(".staging");
        EXPECT_EQ(::rename(pathOf(".staging").c_str(), pathOf(name).c_str()), 0);
        return keyboard;
    }

    // Its device ends; it stays the current one under its name.
    static void hangUp(Keyboard &keyboard)
    {
        for (std::atomic<int> *fd : {&keyboard.testFd, &keyboard.sourceFd}) {
            const int closing = fd->exchange(-1);
            if (closing >= 0)
                ::close(closing);
        }
    }

    // A node that is no keyboard (a mouse).
    void addOtherDevice(const std::string &name) { makeNode(name); }

    Keyboard &current(const std::string &name)
    {
        std::lock_guard lock(m_mutex);
        return *m_keyboards.at(name).back();
    }

    void send(const std::string &name, const std::vector<EvdevRecord> &records)
    {
        writeRecords(current(name).testFd, records);
    }
    // What the desktop writes to the virtual keyboard (light changes).
    void sendToVirtualKeyboard(const std::vector<EvdevRecord> &records) { writeRecords(m_virtualKeyboard[0], records); }

    // What the virtual keyboard was sent, until `count` records came or the
    // time ran out; runs the event loop meanwhile unless told not to.
    std::vector<EvdevRecord> receive(std::size_t count, bool processesEvents = true, int timeoutMs = 2000)
    {
        return readRecords(m_virtualKeyboard[0], m_received, count, processesEvents, timeoutMs);
    }
    // What was written to a keyboard (its lights).
    std::vector<EvdevRecord> receiveOn(const std::string &name, std::size_t count, int timeoutMs = 2000)
    {
        std::vector<EvdevRecord> pending;
        return readRecords(current(name).testFd, pending, count, true, timeoutMs);
    }

    bool waitUntilGrabbed(const std::string &name, int timeoutMs = 1000)
    {
        Keyboard &keyboard = current(name);
        return waitFor([&] { return keyboard.grabs == 1; }, timeoutMs);
    }

    std::string pathOf(const std::string &name) const { return m_directory.path().toStdString() + "/" + name; }

    std::atomic<bool> refusesVirtualKeyboard = false;
    std::atomic<int> virtualKeyboardOpens = 0;
    std::atomic<int> virtualKeyboardCloses = 0;

private:
    Keyboard &add(const std::string &name, bool hasKeysDown)
    {
        auto keyboard = std::make_shared<Keyboard>();
        int fds[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        keyboard->testFd = fds[0];
        keyboard->sourceFd = fds[1];
        ::fcntl(keyboard->testFd, F_SETFL, O_NONBLOCK);
        keyboard->hasKeysDown = hasKeysDown;
        std::lock_guard lock(m_mutex);
        m_keyboards[name].push_back(keyboard);
        return *keyboard;
    }

    void makeNode(const std::string &nodeName)
    {
        std::FILE *node = std::fopen(pathOf(nodeName).c_str(), "w");
        ASSERT_NE(node, nullptr);
        std::fclose(node);
    }

    std::optional<EvdevDevices::Keyboard> openKeyboard(const std::string &path)
    {
        const std::string name = path.substr(path.rfind('/') + 1);
        std::shared_ptr<Keyboard> keyboard;
        {
            std::lock_guard lock(m_mutex);
            const auto it = m_keyboards.find(name);
            if (it == m_keyboards.end())
                return std::nullopt;
            keyboard = it->second.back();
        }
        if (keyboard->refusesAccess)
            throw PlatformError(QStringLiteral("Permission denied"));
        const int fd = ::fcntl(keyboard->sourceFd, F_DUPFD_CLOEXEC, 0);
        if (fd < 0)
            throw PlatformError(QStringLiteral("No such device"));
        ++keyboard->opens;
        EvdevDevices::Keyboard opened;
        opened.fd = fd;
        opened.isAnyKeyDown = [keyboard] { return keyboard->hasKeysDown.load(); };
        opened.grab = [keyboard] {
            ++keyboard->grabs;
            return true;
        };
        opened.close = [keyboard, fd] {
            ::close(fd);
            ++keyboard->closes;
        };
        return opened;
    }

    static void writeRecords(int fd, const std::vector<EvdevRecord> &records)
    {
        std::vector<input_event> events;
        for (const EvdevRecord &r : records) {
            input_event event{};
            event.type = r.type;
            event.code = r.code;
            event.value = r.value;
            events.push_back(event);
        }
        const char *data = reinterpret_cast<const char *>(events.data());
        std::size_t left = events.size() * sizeof(input_event);
        while (left > 0) {
            const ssize_t written = ::write(fd, data, left);
            if (written < 0 && errno == EAGAIN) {
                pollfd out{fd, POLLOUT, 0};
                ASSERT_EQ(::poll(&out, 1, 2000), 1) << "the source reads nothing";
                continue;
            }
            ASSERT_GT(written, 0);
            data += written;
            left -= std::size_t(written);
        }
    }

    static std::vector<EvdevRecord> readRecords(int fd, std::vector<EvdevRecord> &pending, std::size_t count,
                                                bool processesEvents, int timeoutMs)
    {
        QElapsedTimer timer;
        timer.start();
        while (pending.size() < count && timer.elapsed() < timeoutMs) {
            if (processesEvents)
                QCoreApplication::processEvents();
            pollfd in{fd, POLLIN, 0};
            if (::poll(&in, 1, 5) > 0) {
                input_event event;
                while (::read(fd, &event, sizeof event) == ssize_t(sizeof event))
                    pending.push_back({event.type, event.code, event.value});
            }
        }
        std::vector<EvdevRecord> result = pending;
        pending.clear();
        return result;
    }

    QTemporaryDir m_directory;
    int m_virtualKeyboard[2] = {-1, -1};
    std::vector<EvdevRecord> m_received;
    std::mutex m_mutex;
    std::map<std::string, std::vector<std::shared_ptr<Keyboard>>> m_keyboards;
};
