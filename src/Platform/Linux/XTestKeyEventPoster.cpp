/*
 * Presses Backspace or V, with the modifiers the target window expects, as fake XTest events.
 * postKeyPress picks the shortcut, resolves every keysym through keycodeFor and sends events only
 * after that. When the layout has no v, keycodeFor writes one onto an empty keycode, and
 * restoreSpareKeycode clears it again on a timer or in the destructor. The timer needs a running
 * Qt event loop.
 */
#include "Platform/Linux/XTestKeyEventPoster.h"

#include "Platform/Linux/X11Display.h"
#include "Platform/Linux/X11PasteShortcut.h"

#include <vector>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

// Where V sits on a PC keyboard (evdev KEY_V + 8), for when no keycode is free.
constexpr unsigned char fixedVKeycode = 55;

} // namespace

XTestKeyEventPoster::XTestKeyEventPoster(std::function<bool()> preparePrimaryPaste)
    : preparePrimaryPaste(std::move(preparePrimaryPaste)), display(X11Display::open())
{
    if (display) {
        int eventBase = 0, errorBase = 0, major = 0, minor = 0;
        hasXTest = XTestQueryExtension(display->handle(), &eventBase, &errorBase, &major, &minor);
    }
    restoreTimer.setSingleShot(true);
    restoreTimer.setInterval(300);
    QObject::connect(&restoreTimer, &QTimer::timeout, [this] { restoreSpareKeycode(); });
}

XTestKeyEventPoster::~XTestKeyEventPoster()
{
    // The mapping lives in the server and would stay changed after this client has gone.
    restoreSpareKeycode();
}

bool XTestKeyEventPoster::postKeyPress(quint16 keyCode, quint64 flags)
{
    if (!display || !hasXTest)
        return false;
    if (keyCode != deleteKeyCode && keyCode != vKeyCode)
        return false;

    Display *dpy = display->handle();
    display->discardPendingEvents();
    // Command+V is whatever paste shortcut the window in front takes.
    const bool isPaste = keyCode == vKeyCode && (flags & commandFlag);
    // For other keys the value merely selects plain Control below, so Delete with the command flag
    // becomes Control+BackSpace.
    const X11PasteShortcut shortcut = isPaste ? X11PasteShortcuts::forFrontWindow(dpy) : X11PasteShortcut::controlV;
    KeySym keysym = keyCode == deleteKeyCode ? XK_BackSpace : XK_v;
    std::vector<KeySym> modifierSyms;
    if (flags & commandFlag) {
        switch (shortcut) {
        case X11PasteShortcut::controlV:
            modifierSyms = {XK_Control_L};
            break;
        case X11PasteShortcut::controlShiftV:
            modifierSyms = {XK_Control_L, XK_Shift_L};
            break;
        case X11PasteShortcut::shiftInsert:
            modifierSyms = {XK_Shift_L};
            keysym = XK_Insert;
            break;
        }
    }
    std::vector<unsigned char> modifiers;
    // All keycodes are resolved before anything is pressed, so a failure cannot leave a modifier
    // held down.
    for (const KeySym modifier : modifierSyms) {
        const unsigned char code = keycodeFor(modifier);
        if (code == 0)
            return false;
        modifiers.push_back(code);
    }
    const unsigned char key = keycodeFor(keysym);
    if (key == 0)
        return false;
    // Done after the keycodes are known, so that PRIMARY is not replaced for a paste that cannot
    // be sent.
    if (X11PasteShortcuts::readsPrimary(shortcut) && preparePrimaryPaste && !preparePrimaryPaste())
        return false;

    for (const unsigned char modifier : modifiers)
        XTestFakeKeyEvent(dpy, modifier, True, CurrentTime);
    XTestFakeKeyEvent(dpy, key, True, CurrentTime);
    XTestFakeKeyEvent(dpy, key, False, CurrentTime);
    // Released in reverse: Control, Shift go down, then Shift, Control come up.
    for (auto modifier = modifiers.rbegin(); modifier != modifiers.rend(); ++modifier)
        XTestFakeKeyEvent(dpy, *modifier, False, CurrentTime);
    XSync(dpy, False);
    return true;
}

unsigned char XTestKeyEventPoster::keycodeFor(unsigned long keysym)
{
    // Asked of the server each time: the layout may have changed since the last press.
    Display *dpy = display->handle();
    int minKeycode = 0, maxKeycode = 0;
    XDisplayKeycodes(dpy, &minKeycode, &maxKeycode);
    int perKeycode = 0;
    KeySym *map = XGetKeyboardMapping(dpy, minKeycode, maxKeycode - minKeycode + 1, &perKeycode);
    if (!map)
        return 0;
    // The map is one flat array with a row per keycode. With minKeycode 8 and 7 columns, code 55
    // in column 1 is at (55 - 8) * 7 + 1 = 330.
    const auto symbol = [&](int code, int column) { return map[(code - minKeycode) * perKeycode + column]; };
    unsigned char found = 0;
    // Columns form the outer loop so that a key giving the symbol without modifiers wins over a
    // lower keycode that has it in a later column.
    for (int column = 0; column < perKeycode && !found; ++column) {
        for (int code = minKeycode; code <= maxKeycode && !found; ++code) {
            if (symbol(code, column) == keysym)
                found = static_cast<unsigned char>(code);
        }
    }
    // The layout has no V (for example Russian alone): lend V to a keycode
    // that carries no symbols, or else press the key where V usually sits.
    unsigned char spare = 0;
    if (!found && keysym == XK_v) {
        for (int code = maxKeycode; code >= minKeycode && !spare; --code) {
            bool empty = true;
            for (int column = 0; column < perKeycode && empty; ++column)
                empty = symbol(code, column) == NoSymbol;
            if (empty)
                spare = static_cast<unsigned char>(code);
        }
    }
    XFree(map);

    if (found) {
        // The v found is our own loan: restarting the 300 ms keeps it in place until the receiver
        // has looked up this press.
        if (found == spareKeycode)
            restoreTimer.start();
        return found;
    }
    if (keysym != XK_v)
        return 0;
    if (!spare)
        return fixedVKeycode;

    KeySym symbols[2] = {XK_v, XK_V};
    // Two symbols for one keycode: v plain and V with Shift, so Control+Shift+V works as well.
    XChangeKeyboardMapping(dpy, spare, 2, symbols, 1);
    // The server must have the new mapping before the fake key event uses it.
    XSync(dpy, False);
    spareKeycode = spare;
    restoreTimer.start();
    return spare;
}

void XTestKeyEventPoster::restoreSpareKeycode()
{
    restoreTimer.stop();
    // Without a loan there is nothing to undo, so repeated calls change nothing.
    if (!spareKeycode || !display)
        return;
    KeySym none = NoSymbol;
    XChangeKeyboardMapping(display->handle(), spareKeycode, 1, &none, 1);
    XSync(display->handle(), False);
    spareKeycode = 0;
}
