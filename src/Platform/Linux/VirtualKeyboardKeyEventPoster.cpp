/*
 * Types Backspace or the key for v, with or without Control, through a Wayland virtual keyboard.
 * The constructor binds the manager and creates the xkb context. Each press goes through
 * prepareKeymap, which creates the keyboard on first use and uploads a keymap when needed; sendKey
 * then queues the events and a roundtrip delivers them. The keymap also decides vKey and
 * controlModifier, so both must be read after prepareKeymap has succeeded.
 */
#include "Platform/Linux/VirtualKeyboardKeyEventPoster.h"

#include "Platform/Linux/WaylandConnection.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <linux/input-event-codes.h>
#include <sys/mman.h>
#include <unistd.h>
#include <virtual-keyboard-unstable-v1-client-protocol.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

namespace {

// xkb key codes are evdev codes offset by 8.
constexpr quint32 xkbOffset = 8;

quint32 nowMs()
{
    using namespace std::chrono;
    // The cast keeps the low 32 bits, so the value wraps about every 49.7 days; the protocol's
    // timestamps are milliseconds with no defined base.
    return static_cast<quint32>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// The evdev code of the first key that types sym on the first level of the first layout.
std::optional<quint32> keyTyping(xkb_keymap *keymap, xkb_keysym_t sym)
{
    for (xkb_keycode_t code = xkb_keymap_min_keycode(keymap); code <= xkb_keymap_max_keycode(keymap); ++code) {
        const xkb_keysym_t *syms = nullptr;
        const int count = xkb_keymap_key_get_syms_by_level(keymap, code, 0, 0, &syms);
        for (int i = 0; i < count; ++i) {
            // Codes below 8 have no evdev counterpart and would wrap in the unsigned subtraction.
            // With v on xkb code 55 the result is 47, which is KEY_V.
            if (syms[i] == sym && code >= xkbOffset)
                return code - xkbOffset;
        }
    }
    return std::nullopt;
}

} // namespace

VirtualKeyboardKeyEventPoster::VirtualKeyboardKeyEventPoster(std::shared_ptr<WaylandConnection> waylandConnection,
                                                             LayoutReader layoutReader)
    : connection(std::move(waylandConnection)), currentLayout(std::move(layoutReader))
{
    if (!connection || !connection->seat())
        return;
    manager =
        static_cast<zwp_virtual_keyboard_manager_v1 *>(connection->bind(&zwp_virtual_keyboard_manager_v1_interface, 1));
    context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
}

VirtualKeyboardKeyEventPoster::~VirtualKeyboardKeyEventPoster()
{
    if (keyboard)
        zwp_virtual_keyboard_v1_destroy(keyboard);
    if (manager)
        zwp_virtual_keyboard_manager_v1_destroy(manager);
    if (context)
        xkb_context_unref(context);
    // The destroy requests are merely queued until now, and the shared connection may outlive this
    // object.
    if (connection)
        connection->flush();
}

bool VirtualKeyboardKeyEventPoster::prepareKeymap()
{
    const std::optional<QString> layout = currentLayout ? currentLayout() : std::nullopt;
    // hasKeymap is needed because "no layout" is a real value: the first press without a layout
    // would otherwise match the initial keymapLayout and skip the upload.
    if (hasKeymap && layout == keymapLayout)
        return true;

    // "de(nodeadkeys)" is layout "de", variant "nodeadkeys".
    QByteArray layoutName, variantName;
    if (layout) {
        // For that example open is 2: left(2) gives "de", mid(3) gives "nodeadkeys)", and
        // chopped(1) drops the bracket.
        const qsizetype open = layout->indexOf(QLatin1Char('('));
        layoutName = (open < 0 ? *layout : layout->left(open)).toUtf8();
        if (open >= 0)
            variantName = layout->mid(open + 1).chopped(layout->endsWith(QLatin1Char(')')) ? 1 : 0).toUtf8();
    }
    const xkb_rule_names names{nullptr, nullptr, layout ? layoutName.constData() : nullptr,
                               layout ? variantName.constData() : nullptr, nullptr};
    xkb_keymap *keymap = xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    // A layout that does not compile falls back to the default keymap. keymapLayout still records
    // the requested layout, so the next press does not compile it again.
    if (!keymap)
        keymap = xkb_keymap_new_from_names(context, nullptr, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (!keymap)
        return false;

    char *text = xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1);
    const size_t size = text ? std::strlen(text) + 1 : 0;
    const int fd = memfd_create("zorvan-keymap", MFD_CLOEXEC);
    bool written = fd >= 0 && text && write(fd, text, size) == static_cast<ssize_t>(size);
    std::free(text);
    // A layout without a v (Cyrillic, Greek) still pastes with the key at V's place.
    vKey = keyTyping(keymap, XKB_KEY_v).value_or(KEY_V);
    const xkb_mod_index_t control = xkb_keymap_mod_get_index(keymap, XKB_MOD_NAME_CTRL);
    // The index becomes a bit: index 2 gives the mask 4.
    controlModifier = control == XKB_MOD_INVALID ? 0 : 1u << control;
    xkb_keymap_unref(keymap);
    if (!written) {
        if (fd >= 0)
            close(fd);
        return false;
    }

    if (!keyboard)
        keyboard = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(manager, connection->seat());
    zwp_virtual_keyboard_v1_keymap(keyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd, static_cast<quint32>(size));
    // libwayland duplicates the descriptor when it queues the request, so ours can be closed
    // before the flush.
    close(fd);
    hasKeymap = true;
    keymapLayout = layout;
    return true;
}

void VirtualKeyboardKeyEventPoster::sendKey(quint32 evdevCode, bool pressed)
{
    zwp_virtual_keyboard_v1_key(keyboard, nowMs(), evdevCode,
                                pressed ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
}

bool VirtualKeyboardKeyEventPoster::postKeyPress(quint16 keyCode, quint64 flags)
{
    if (!manager || !context || (keyCode != deleteKeyCode && keyCode != vKeyCode))
        return false;
    if (!prepareKeymap())
        return false;
    const quint32 key = keyCode == deleteKeyCode ? KEY_BACKSPACE : vKey;
    const bool control = (flags & commandFlag) != 0;
    if (control) {
        sendKey(KEY_LEFTCTRL, true);
        // Modifier state travels in its own request, sent before the key so that the key is read
        // with Control held.
        zwp_virtual_keyboard_v1_modifiers(keyboard, controlModifier, 0, 0, 0);
    }
    sendKey(key, true);
    sendKey(key, false);
    if (control) {
        sendKey(KEY_LEFTCTRL, false);
        zwp_virtual_keyboard_v1_modifiers(keyboard, 0, 0, 0, 0);
    }
    return connection->roundtrip();
}
