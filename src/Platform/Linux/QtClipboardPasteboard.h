#pragma once

#include "Platform/Pasteboard.h"

#include <functional>
#include <memory>
#include <optional>

class X11Display;

// The CLIPBOARD selection through QClipboard. An X11 clipboard holds one item:
// items() answers it with every format the owner offers, and writeItems()
// writes one item holding the first item's formats plus those of later items
// whose types are not yet there (the first item's data wins for a type).
//
// Some targets paste PRIMARY instead (xterm's Shift+Insert). While the window
// in front is one, writeString() puts the text into PRIMARY as well, and the
// next clearContents() gives PRIMARY back what it held before, unless someone
// else selected something meanwhile. The window in front when the text is
// written need not be the one it is pasted into: copyClipboardTextToPrimary()
// serves a paste that finds it reads PRIMARY.
class QtClipboardPasteboard : public Pasteboard {
public:
    // Whether the paste target reads PRIMARY; by default asked of the X
    // server about the window in front (never, without an X display).
    explicit QtClipboardPasteboard(std::function<bool()> targetReadsPrimary = {});
    ~QtClipboardPasteboard() override;
    QtClipboardPasteboard(const QtClipboardPasteboard &) = delete;
    QtClipboardPasteboard &operator=(const QtClipboardPasteboard &) = delete;

    QList<Item> items() const override;
    void clearContents() override;
    bool writeString(const QString &text) override;
    bool writeItems(const QList<Item> &items) override;

    // Puts CLIPBOARD's text into PRIMARY too, given back like writeString()'s;
    // false without a text on the clipboard or without PRIMARY.
    bool copyClipboardTextToPrimary();

private:
    void writePrimary(const QString &text);

    std::function<bool()> m_targetReadsPrimary;
    std::shared_ptr<X11Display> m_display;
    // What PRIMARY held before writeString() took it; an empty item when nothing.
    std::optional<Item> m_savedPrimary;
};
