#pragma once

#include "Platform/KeyEventPoster.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>

class WaylandConnection;
struct xkb_context;
struct zwp_virtual_keyboard_manager_v1;
struct zwp_virtual_keyboard_v1;

// Keys through the compositor's virtual-keyboard protocol (wlroots). Clients
// take keys only with a full keymap, so the keyboard carries the keymap of the
// layout in use, compiled anew whenever that layout changes.
class VirtualKeyboardKeyEventPoster : public KeyEventPoster {
public:
    // currentLayout gives the layout in use as "layout" or "layout(variant)"; none means the default.
    using LayoutReader = std::function<std::optional<QString>()>;

    VirtualKeyboardKeyEventPoster(std::shared_ptr<WaylandConnection> connection, LayoutReader currentLayout);
    ~VirtualKeyboardKeyEventPoster() override;

    bool isAvailable() const { return manager != nullptr; }
    // Delete is BackSpace, V is the key that types v in the layout, the command flag is Control.
    bool postKeyPress(quint16 keyCode, quint64 flags) override;

private:
    bool prepareKeymap();
    void sendKey(quint32 evdevCode, bool pressed);

    std::shared_ptr<WaylandConnection> connection;
    LayoutReader currentLayout;
    zwp_virtual_keyboard_manager_v1 *manager = nullptr;
    zwp_virtual_keyboard_v1 *keyboard = nullptr;
    xkb_context *context = nullptr;
    std::optional<QString> keymapLayout; // the layout whose keymap the keyboard carries
    bool hasKeymap = false;
    quint32 vKey = 0;            // evdev code of the key that types v
    quint32 controlModifier = 0; // the keymap's Control mask
};
