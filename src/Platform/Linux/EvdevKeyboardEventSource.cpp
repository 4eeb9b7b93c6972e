#include "Platform/Linux/EvdevKeyboardEventSource.h"

#include "Platform/PlatformError.h"

#include <QDir>
#include <QGuiApplication>

#include <libevdev/libevdev-uinput.h>
#include <libevdev/libevdev.h>
#include <linux/input.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

const char *const virtualKeyboardName = "Zorvan virtual keyboard";

bool writeAll(int fd, const char *data, std::size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN) {
                pollfd out{fd, POLLOUT, 0};
                ::poll(&out, 1, 100);
                continue;
            }
            return false;
        }
        data += written;
        size -= std::size_t(written);
    }
    return true;
}

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

bool anyKeyDown(int fd)
{
    unsigned char keys[KEY_MAX / 8 + 1] = {};
    if (::ioctl(fd, EVIOCGKEY(sizeof keys), keys) < 0)
        return false;
    for (unsigned char byte : keys) {
        if (byte != 0)
            return true;
    }
    return false;
}

} // namespace

struct EvdevKeyboardEventSource::VerdictRequest {
    KeyEvent event;
    std::optional<Verdict> verdict; // under m_verdictMutex
};

EvdevKeyboardEventSource::EvdevKeyboardEventSource(DeviceOpener openDevices, std::function<bool()> isApplicationActive,
                                                   std::chrono::milliseconds verdictTimeLimit, QObject *parent)
    : QObject(parent), m_openDevices(std::move(openDevices)), m_isApplicationActive(std::move(isApplicationActive)),
      m_verdictTimeLimit(verdictTimeLimit)
{
}

EvdevKeyboardEventSource::~EvdevKeyboardEventSource()
{
    m_monitors.clear();
    m_tap.reset();
    m_tapCallback = nullptr;
    releaseDevicesIfUnused();
}

bool EvdevKeyboardEventSource::isQtApplicationActive()
{
    return qGuiApp && QGuiApplication::applicationState() == Qt::ApplicationActive;
}

std::optional<KeyboardEventSource::Token> EvdevKeyboardEventSource::addGlobalFlagsMonitor(FlagsHandler handler)
{
    if (!ensureDevicesOpen())
        return std::nullopt;
    const Token token = m_nextToken++;
    m_monitors[token] = Monitor{true, std::move(handler)};
    return token;
}

std::optional<KeyboardEventSource::Token> EvdevKeyboardEventSource::addLocalFlagsMonitor(FlagsHandler handler)
{
    if (!ensureDevicesOpen())
        return std::nullopt;
    const Token token = m_nextToken++;
    m_monitors[token] = Monitor{false, std::move(handler)};
    return token;
}

void EvdevKeyboardEventSource::removeMonitor(Token monitor)
{
    m_monitors.erase(monitor);
    releaseDevicesIfUnused();
}

std::optional<KeyboardEventSource::Token> EvdevKeyboardEventSource::createKeyTap(KeyTapCallback callback)
{
    // One tap is all the trigger needs; a second would have to share the verdict.
    if (m_tap || !ensureDevicesOpen())
        return std::nullopt;
    m_tap = m_nextToken++;
    m_tapCallback = std::move(callback);
    m_isTapEnabled = false;
    return m_tap;
}

void EvdevKeyboardEventSource::enableKeyTap(Token tap, bool enabled)
{
    if (m_tap == tap)
        m_isTapEnabled = enabled;
}

void EvdevKeyboardEventSource::invalidateKeyTap(Token tap)
{
    if (m_tap != tap)
        return;
    m_isTapEnabled = false;
    m_tap.reset();
    m_tapCallback = nullptr;
    releaseDevicesIfUnused();
}

bool EvdevKeyboardEventSource::ensureDevicesOpen()
{
    if (m_devices)
        return true;
    Devices devices;
    try {
        devices = m_openDevices();
    } catch (const PlatformError &) {
        // No access to the keyboards: the installation gives none and a later one tries again.
        return false;
    }
    if (::pipe2(m_wakeFds, O_CLOEXEC | O_NONBLOCK) != 0) {
        if (devices.close)
            devices.close();
        return false;
    }
    m_isStopping = false;
    m_isFnDown = false;
    m_spaceDownWasSwallowed = false;
    m_reader = std::thread(&EvdevKeyboardEventSource::readLoop, this, devices.inputFds, devices.outputFd, m_wakeFds[0]);
    m_devices = std::move(devices);
    return true;
}

void EvdevKeyboardEventSource::releaseDevicesIfUnused()
{
    if (!m_devices || !m_monitors.empty() || m_tap)
        return;
    {
        std::lock_guard lock(m_verdictMutex);
        m_isStopping = true;
    }
    m_verdictChanged.notify_all();
    const char wake = 1;
    [[maybe_unused]] const ssize_t ignored = ::write(m_wakeFds[1], &wake, 1);
    m_reader.join();
    ::close(m_wakeFds[0]);
    ::close(m_wakeFds[1]);
    m_wakeFds[0] = m_wakeFds[1] = -1;
    if (m_devices->close)
        m_devices->close();
    m_devices.reset();
}

void EvdevKeyboardEventSource::readLoop(std::vector<int> inputFds, int outputFd, int wakeFd)
{
    std::vector<pollfd> polled;
    for (int fd : inputFds)
        polled.push_back({fd, POLLIN, 0});
    polled.push_back({wakeFd, POLLIN, 0});
    // Bytes of a record that arrived only in part.
    std::vector<std::string> partial(inputFds.size());
    std::string output;

    const auto flush = [&] {
        if (!output.empty())
            writeAll(outputFd, output.data(), output.size());
        output.clear();
    };

    while (!m_isStopping) {
        if (::poll(polled.data(), polled.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (polled.back().revents != 0)
            break;
        for (std::size_t i = 0; i + 1 < polled.size(); ++i) {
            if (polled[i].revents == 0)
                continue;
            char buffer[64 * sizeof(input_event)];
            const ssize_t count = ::read(polled[i].fd, buffer, sizeof buffer);
            if (count < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            if (count <= 0) {
                // Gone (unplugged, or the stream ended): stop polling it.
                polled[i].fd = -1;
                continue;
            }
            std::string &bytes = partial[i];
            bytes.append(buffer, std::size_t(count));
            std::size_t offset = 0;
            for (; offset + sizeof(input_event) <= bytes.size(); offset += sizeof(input_event)) {
                input_event event;
                std::memcpy(&event, bytes.data() + offset, sizeof event);
                if (event.type == EV_KEY && event.code == evdevSpaceKeyCode && m_isTapEnabled) {
                    // What came before reaches the desktop without waiting for the verdict.
                    flush();
                }
                if (event.type == EV_KEY && !passesOn(event.code, event.value))
                    continue;
                output.append(reinterpret_cast<const char *>(&event), sizeof event);
            }
            bytes.erase(0, offset);
            flush();
        }
    }
}

bool EvdevKeyboardEventSource::passesOn(quint16 code, qint32 value)
{
    if (code == evdevFnKeyCode) {
        const bool isDown = value != 0;
        if (isDown != m_isFnDown) {
            m_isFnDown = isDown;
            const quint64 flags = isDown ? functionKeyFlag : 0;
            QMetaObject::invokeMethod(
                this, [this, flags] { deliverFlags(flags); }, Qt::QueuedConnection);
        }
        return true;
    }
    if (code != evdevSpaceKeyCode)
        return true;

    bool passOn = true;
    if (m_isTapEnabled) {
        auto request = std::make_shared<VerdictRequest>();
        request->event.type = value == 0 ? KeyEvent::Type::keyUp : KeyEvent::Type::keyDown;
        request->event.keyCode = spaceKeyCode;
        request->event.autorepeat = value == 2 ? 1 : 0;
        request->event.flags = m_isFnDown ? functionKeyFlag : 0;
        QMetaObject::invokeMethod(
            this,
            [this, request] {
                const Verdict verdict = deliverKeyEvent(request->event);
                {
                    std::lock_guard lock(m_verdictMutex);
                    request->verdict = verdict;
                }
                m_verdictChanged.notify_all();
            },
            Qt::QueuedConnection);

        std::unique_lock lock(m_verdictMutex);
        m_verdictChanged.wait_for(lock, m_verdictTimeLimit,
                                  [&] { return request->verdict.has_value() || m_isStopping.load(); });
        if (request->verdict) {
            passOn = *request->verdict == Verdict::passOn;
        } else if (!m_isStopping) {
            // The main thread is too slow: the tap goes off until it is enabled again,
            // and the late verdict is ignored.
            m_isTapEnabled = false;
            lock.unlock();
            QMetaObject::invokeMethod(
                this, [this] { deliverKeyEvent(KeyEvent{KeyEvent::Type::tapDisabledByTimeout}); },
                Qt::QueuedConnection);
        }
    }

    if (value == 1) {
        m_spaceDownWasSwallowed = !passOn;
    } else if (value == 0) {
        // A release whose press reached the desktop must reach it too, or the key stays down there.
        if (!m_spaceDownWasSwallowed)
            passOn = true;
        m_spaceDownWasSwallowed = false;
    }
    return passOn;
}

void EvdevKeyboardEventSource::deliverFlags(quint64 modifierFlags)
{
    const bool toLocal = m_isApplicationActive && m_isApplicationActive();
    std::vector<FlagsHandler> handlers;
    for (const auto &[token, monitor] : m_monitors) {
        if (monitor.isGlobal != toLocal)
            handlers.push_back(monitor.handler);
    }
    for (const FlagsHandler &handler : handlers)
        handler(FlagsEvent{modifierFlags});
}

KeyboardEventSource::Verdict EvdevKeyboardEventSource::deliverKeyEvent(const KeyEvent &event)
{
    if (!m_tap || !m_tapCallback)
        return Verdict::passOn;
    const KeyTapCallback callback = m_tapCallback;
    return callback(event);
}

EvdevKeyboardEventSource::Devices EvdevKeyboardEventSource::openSystemDevices()
{
    struct Keyboard {
        int fd;
        libevdev *device;
    };
    std::vector<Keyboard> keyboards;
    const auto closeKeyboards = [](const std::vector<Keyboard> &opened) {
        for (const Keyboard &keyboard : opened) {
            libevdev_grab(keyboard.device, LIBEVDEV_UNGRAB);
            libevdev_free(keyboard.device);
            ::close(keyboard.fd);
        }
    };

    int lastError = 0;
    const QStringList names = QDir(QStringLiteral("/dev/input")).entryList({QStringLiteral("event*")}, QDir::System);
    for (const QString &name : names) {
        const QByteArray path = QByteArrayLiteral("/dev/input/") + name.toLocal8Bit();
        const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            lastError = errno;
            continue;
        }
        libevdev *device = nullptr;
        if (libevdev_new_from_fd(fd, &device) < 0) {
            ::close(fd);
            continue;
        }
        const char *deviceName = libevdev_get_name(device);
        const bool isOurs = deviceName && std::strcmp(deviceName, virtualKeyboardName) == 0;
        const bool isKeyboard =
            libevdev_has_event_code(device, EV_KEY, KEY_SPACE) || libevdev_has_event_code(device, EV_KEY, KEY_FN);
        if (isOurs || !isKeyboard) {
            libevdev_free(device);
            ::close(fd);
            continue;
        }
        keyboards.push_back({fd, device});
    }
    if (keyboards.empty()) {
        throw PlatformError(lastError != 0 ? errnoText(lastError)
                                           : QStringLiteral("No keyboard device found under /dev/input."));
    }

    // A key held across the grab would stay down in the desktop: wait briefly for its release.
    for (int attempt = 0; attempt < 100; ++attempt) {
        bool held = false;
        for (const Keyboard &keyboard : keyboards)
            held = held || anyKeyDown(keyboard.fd);
        if (!held)
            break;
        ::usleep(10000);
    }

    for (const Keyboard &keyboard : keyboards) {
        const int rc = libevdev_grab(keyboard.device, LIBEVDEV_GRAB);
        if (rc < 0) {
            closeKeyboards(keyboards);
            throw PlatformError(errnoText(-rc));
        }
    }

    // The re-emitting device can send whatever the keyboards can.
    libevdev *prototype = libevdev_new();
    libevdev_set_name(prototype, virtualKeyboardName);
    libevdev_enable_event_type(prototype, EV_SYN);
    for (const Keyboard &keyboard : keyboards) {
        for (const unsigned int type : {EV_KEY, EV_MSC, EV_LED, EV_REL}) {
            const int max = libevdev_event_type_get_max(type);
            for (int code = 0; code <= max; ++code) {
                if (libevdev_has_event_code(keyboard.device, type, unsigned(code)))
                    libevdev_enable_event_code(prototype, type, unsigned(code), nullptr);
            }
        }
    }
    libevdev_uinput *uinput = nullptr;
    const int rc = libevdev_uinput_create_from_device(prototype, LIBEVDEV_UINPUT_OPEN_MANAGED, &uinput);
    libevdev_free(prototype);
    if (rc < 0) {
        closeKeyboards(keyboards);
        throw PlatformError(errnoText(-rc));
    }

    Devices devices;
    for (const Keyboard &keyboard : keyboards)
        devices.inputFds.push_back(keyboard.fd);
    devices.outputFd = libevdev_uinput_get_fd(uinput);
    devices.close = [keyboards, uinput, closeKeyboards] {
        libevdev_uinput_destroy(uinput);
        closeKeyboards(keyboards);
    };
    return devices;
}
