/*
 * Opens keyboards through libevdev and creates the uinput keyboard that takes their place, behind
 * the hooks of EvdevDevices. One SystemDevices object, kept alive by those hooks, gathers in
 * m_capabilities what the keyboards can send. openKeyboard() adds to that set until
 * openVirtualKeyboard() builds the device from it; afterwards a keyboard is accepted only when the
 * set already has its key and relative-axis codes. Closing the virtual keyboard starts the set
 * over.
 */
#include "Platform/Linux/EvdevDevices.h"

#include "Platform/PlatformError.h"

#include <libevdev/libevdev-uinput.h>
#include <libevdev/libevdev.h>
#include <linux/input.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// Also the mark by which openKeyboard() recognises this device and refuses to take it as an input.
const char *const virtualKeyboardName = "Zorvan virtual keyboard";

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

bool anyKeyDown(int fd)
{
    // One bit per key code: KEY_SPACE (57) is bit 1 of byte 7. When the query fails, no key counts
    // as down.
    unsigned char keys[KEY_MAX / 8 + 1] = {};
    if (::ioctl(fd, EVIOCGKEY(sizeof keys), keys) < 0)
        return false;
    for (unsigned char byte : keys) {
        if (byte != 0)
            return true;
    }
    return false;
}

// Every keyboard key, leaving out the mouse, joystick and tablet buttons so the
// desktop takes the device for a keyboard only.
bool isKeyboardKey(unsigned int code)
{
    // BTN_LEFT (0x110), for example, falls between BTN_MISC (0x100) and KEY_OK (0x160) and is left
    // out.
    return (code >= KEY_ESC && code < BTN_MISC) || (code >= KEY_OK && code < BTN_TRIGGER_HAPPY);
}

// What the virtual keyboard can send: every keyboard key and light, and
// whatever the keyboards opened before it can send besides (a keyboard with a
// touchpad of its own). A keyboard that comes later with more is left ungrabbed.
class SystemDevices {
public:
    SystemDevices() { resetCapabilities(); }
    ~SystemDevices() { libevdev_free(m_capabilities); }

    std::optional<EvdevDevices::Keyboard> openKeyboard(const std::string &path)
    {
        // Opened for writing too, because lights are set by writing LED records to the same
        // descriptor.
        int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0 && (errno == EACCES || errno == EPERM))
            fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC); // lights then stay as they are
        if (fd < 0)
            throw PlatformError(errnoText(errno));
        libevdev *device = nullptr;
        // A node libevdev cannot read as an input device is no keyboard, not an error.
        if (libevdev_new_from_fd(fd, &device) < 0) {
            ::close(fd);
            return std::nullopt;
        }
        const char *name = libevdev_get_name(device);
        const bool isOurs = (name && std::strcmp(name, virtualKeyboardName) == 0);
        // Either key is enough, so a device that carries Fn without Space is taken as well.
        const bool isKeyboard =
            libevdev_has_event_code(device, EV_KEY, KEY_SPACE) || libevdev_has_event_code(device, EV_KEY, KEY_FN);
        // adopt() comes last because it changes the shared set: a mouse or our own device must not
        // add its codes.
        if (isOurs || !isKeyboard || !adopt(device)) {
            libevdev_free(device);
            ::close(fd);
            return std::nullopt;
        }
        EvdevDevices::Keyboard keyboard;
        keyboard.fd = fd;
        // From here the hooks own the device and the descriptor. They share both, so neither grab
        // nor isAnyKeyDown may be called after close.
        keyboard.isAnyKeyDown = [fd] { return anyKeyDown(fd); };
        keyboard.grab = [device] { return libevdev_grab(device, LIBEVDEV_GRAB) == 0; };
        keyboard.close = [device, fd] {
            libevdev_grab(device, LIBEVDEV_UNGRAB);
            libevdev_free(device);
            ::close(fd);
        };
        return keyboard;
    }

    EvdevDevices::VirtualKeyboard openVirtualKeyboard(const std::shared_ptr<SystemDevices> &self)
    {
        std::lock_guard lock(m_mutex);
        libevdev_uinput *uinput = nullptr;
        // MANAGED lets libevdev open the uinput descriptor and close it on destroy, so the
        // descriptor handed out below must not be closed separately.
        const int rc = libevdev_uinput_create_from_device(m_capabilities, LIBEVDEV_UINPUT_OPEN_MANAGED, &uinput);
        if (rc < 0)
            throw PlatformError(errnoText(-rc));
        m_hasVirtualKeyboard = true;
        EvdevDevices::VirtualKeyboard keyboard;
        keyboard.fd = libevdev_uinput_get_fd(uinput);
        // Holding self keeps the object alive until the keyboard is closed, even when the
        // EvdevDevices hooks are gone by then.
        keyboard.close = [self, uinput] {
            libevdev_uinput_destroy(uinput);
            std::lock_guard lock(self->m_mutex);
            self->m_hasVirtualKeyboard = false;
            self->resetCapabilities();
        };
        return keyboard;
    }

private:
    // Before the virtual keyboard exists: adds what the keyboard can send. After:
    // whether the virtual keyboard can send all of that.
    bool adopt(libevdev *device)
    {
        std::lock_guard lock(m_mutex);
        for (const unsigned int type : {EV_KEY, EV_REL}) {
            const int max = libevdev_event_type_get_max(type);
            for (int code = 0; code <= max; ++code) {
                if (!libevdev_has_event_code(device, type, unsigned(code)) ||
                    libevdev_has_event_code(m_capabilities, type, unsigned(code)))
                    continue;
                // The uinput device's codes were fixed when it was created. A keyboard with REL_X,
                // for example, is refused now unless an earlier one brought that code into the
                // set.
                if (m_hasVirtualKeyboard)
                    return false;
                libevdev_enable_event_code(m_capabilities, type, unsigned(code), nullptr);
            }
        }
        return true;
    }

    void resetCapabilities()
    {
        if (m_capabilities)
            libevdev_free(m_capabilities);
        m_capabilities = libevdev_new();
        libevdev_set_name(m_capabilities, virtualKeyboardName);
        libevdev_enable_event_type(m_capabilities, EV_SYN);
        for (unsigned int code = 0; code <= KEY_MAX; ++code) {
            if (isKeyboardKey(code))
                libevdev_enable_event_code(m_capabilities, EV_KEY, code, nullptr);
        }
        // Keyboards send scan codes beside their key records, and the kernel drops events a device
        // did not declare.
        libevdev_enable_event_code(m_capabilities, EV_MSC, MSC_SCAN, nullptr);
        // Declaring the lights makes the desktop send their changes to this device, from where
        // they can be passed to the real keyboards.
        for (unsigned int code = 0; code <= LED_MAX; ++code)
            libevdev_enable_event_code(m_capabilities, EV_LED, code, nullptr);
    }

    // Guards the two fields below.
    std::mutex m_mutex;
    libevdev *m_capabilities = nullptr;
    bool m_hasVirtualKeyboard = false;
};

} // namespace

EvdevDevices EvdevDevices::system()
{
    auto devices = std::make_shared<SystemDevices>();
    EvdevDevices result;
    result.directory = "/dev/input";
    result.openKeyboard = [devices](const std::string &path) { return devices->openKeyboard(path); };
    result.openVirtualKeyboard = [devices] { return devices->openVirtualKeyboard(devices); };
    return result;
}
