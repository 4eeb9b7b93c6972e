#pragma once

#include "Platform/KeyEventPoster.h"

#include <QTimer>
#include <functional>
#include <memory>

class X11Display;

// Synthesized keys through XTest: Delete is BackSpace, Command+V is the paste
// shortcut of the window in front (X11PasteShortcut: Control+V for most).
class XTestKeyEventPoster : public KeyEventPoster {
public:
    // `preparePrimaryPaste` runs just before a paste into a window that reads
    // PRIMARY, to put the clipboard's text there; when it fails nothing is
    // pasted, since the window would get an older selection.
    explicit XTestKeyEventPoster(std::function<bool()> preparePrimaryPaste = {});
    ~XTestKeyEventPoster() override;

    bool postKeyPress(quint16 keyCode, quint64 flags) override;

private:
    unsigned char keycodeFor(unsigned long keysym);
    void restoreSpareKeycode();

    std::function<bool()> preparePrimaryPaste;
    std::shared_ptr<X11Display> display;
    bool hasXTest = false;
    // A keycode without symbols lent to a key the layout lacks; given back
    // shortly after, once the receiver has read the events with the loan in place.
    unsigned char spareKeycode = 0;
    QTimer restoreTimer;
};
