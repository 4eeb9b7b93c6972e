#pragma once

#include <functional>
#include <optional>
#include <string>

// How the evdev keyboard source reaches the devices: the system's keyboards
// and uinput by default, descriptors a test feeds otherwise.
struct EvdevDevices {
    // One keyboard, opened but not yet grabbed. Its descriptor carries
    // input_event records; LED records written to it set its lights.
    struct Keyboard {
        int fd = -1;
        // Whether keys are down on it right now; none: never.
        std::function<bool()> isAnyKeyDown;
        // Takes it for this process alone; false when refused. None: nothing to grab.
        std::function<bool()> grab;
        // Releases the grab and closes the descriptor; called once.
        std::function<void()> close;
    };

    // The device every passed-on record is written to. The LED records the
    // desktop writes to it can be read from the same descriptor.
    struct VirtualKeyboard {
        int fd = -1;
        std::function<void()> close;
    };

    // Holds the event* nodes; watched for keyboards coming and going.
    std::string directory;
    // None when the node is no keyboard to grab (a mouse, the virtual keyboard
    // itself). Throws PlatformError when it cannot be opened.
    std::function<std::optional<Keyboard>(const std::string &path)> openKeyboard;
    // Made after the keyboards present at the start are open, so it can send
    // whatever they can. Throws PlatformError.
    std::function<VirtualKeyboard()> openVirtualKeyboard;

    // The keyboards under /dev/input and a uinput device.
    static EvdevDevices system();
};
