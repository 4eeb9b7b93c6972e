#pragma once

#include <QProcessEnvironment>

// The desktop the process runs on, read from the session's environment. Qt's
// platform says nothing about it: under XWayland Qt is on X11 while every
// native window lives on the Wayland compositor.
class DesktopSession {
public:
    enum class Family { x11, wlroots, kde, gnome, unknownWayland };

    static Family detect(const QProcessEnvironment &environment);
    static Family current() { return detect(QProcessEnvironment::systemEnvironment()); }
};
