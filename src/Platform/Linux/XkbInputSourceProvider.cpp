/*
 * Reports the X server's active keyboard layout and signals when it changes. One display object
 * answers state queries, while a second receives XKB events and wakes readEvents() through a
 * notifier on its socket. readEvents() drains that queue, then looks up the current source once
 * and lets the change filter decide whether to emit. If setup fails, both displays are dropped and
 * queries return no source.
 */
#include "Platform/Linux/XkbInputSourceProvider.h"

#include "Platform/Linux/X11Display.h"
#include "Platform/Linux/XkbLayoutRegistry.h"

#include <QSocketNotifier>
#include <cstdio>
#include <cstdlib>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XKBrules.h>

XkbInputSourceProvider::XkbInputSourceProvider(QObject *parent) : InputSourceProvider(parent)
{
    display = X11Display::open();
    eventDisplay = X11Display::open();
    int opcode = 0, errorBase = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
    // On failure no notifier is made, so readEvents() is not called with a null eventDisplay or an
    // empty change filter.
    if (!display || !eventDisplay ||
        !XkbQueryExtension(eventDisplay->handle(), &opcode, &xkbEventBase, &errorBase, &major, &minor)) {
        display.reset();
        eventDisplay.reset();
        return;
    }
    Display *dpy = eventDisplay->handle();
    XkbSelectEvents(dpy, XkbUseCoreKbd, XkbNewKeyboardNotifyMask, XkbNewKeyboardNotifyMask);
    // Limiting the details to the group keeps modifier presses from waking the process.
    XkbSelectEventDetails(dpy, XkbUseCoreKbd, XkbStateNotify, XkbGroupStateMask, XkbGroupStateMask);
    // The selections sit in Xlib's output buffer until flushed, and the server sends no events
    // before it has them.
    XFlush(dpy);

    changes.emplace(currentInputSource());

    notifier = new QSocketNotifier(ConnectionNumber(dpy), QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &XkbInputSourceProvider::readEvents);
}

XkbInputSourceProvider::~XkbInputSourceProvider() = default;

std::optional<InputSourceProvider::InputSource> XkbInputSourceProvider::currentInputSource() const
{
    if (!display)
        return std::nullopt;
    Display *dpy = display->handle();

    XkbStateRec state{};
    if (XkbGetState(dpy, XkbUseCoreKbd, &state) != Success)
        return std::nullopt;

    XkbRF_VarDefsRec names{};
    char *rulesFile = nullptr;
    if (!XkbRF_GetNamesProp(dpy, &rulesFile, &names))
        return std::nullopt;
    const QStringList groupLayouts = QString::fromUtf8(names.layout ? names.layout : "").split(QLatin1Char(','));
    const QStringList groupVariants = QString::fromUtf8(names.variant ? names.variant : "").split(QLatin1Char(','));
    // The strings come back malloc'ed and are ours to free; the lists above hold copies.
    std::free(rulesFile);
    std::free(names.model);
    std::free(names.layout);
    std::free(names.variant);
    std::free(names.options);

    // The group wraps around the layout list: with "us,de", group 1 gives "de" and group 2 gives 2
    // % 2 = 0, "us". A shorter variant list yields an empty variant.
    const int group = groupLayouts.isEmpty() ? 0 : state.group % groupLayouts.size();
    const QString layout = groupLayouts.value(group).trimmed();
    if (layout.isEmpty())
        return std::nullopt;
    return XkbLayoutRegistry::shared().inputSource(layout, groupVariants.value(group).trimmed());
}

void XkbInputSourceProvider::readEvents()
{
    Display *dpy = eventDisplay->handle();
    bool changed = false;
    // Events already moved into Xlib's queue don't make the socket readable again, so stopping
    // early would leave them waiting for the next one.
    while (XPending(dpy) > 0) {
        XEvent event;
        XNextEvent(dpy, &event);
        if (event.type != xkbEventBase)
            continue;
        const auto *xkb = reinterpret_cast<const XkbEvent *>(&event);
        if (xkb->any.xkb_type == XkbNewKeyboardNotify)
            changed = true;
        else if (xkb->any.xkb_type == XkbStateNotify && (xkb->state.changed & XkbGroupStateMask))
            changed = true;
    }
    if (changed && changes->changed(currentInputSource()))
        Q_EMIT selectedInputSourceChanged();
}
