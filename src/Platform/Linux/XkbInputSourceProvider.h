#pragma once

#include "Platform/InputSourceProvider.h"
#include "Platform/Linux/InputSourceChangeFilter.h"

#include <memory>

class QSocketNotifier;
class X11Display;

// The X server's current XKB group: its layout (with variant) as source and
// input mode id, the xkeyboard-config description as the name and the layout's
// ISO 639 languages as two-letter codes. Without an X display there is no source.
class XkbInputSourceProvider : public InputSourceProvider {
    Q_OBJECT
public:
    explicit XkbInputSourceProvider(QObject *parent = nullptr);
    ~XkbInputSourceProvider() override;

    std::optional<InputSource> currentInputSource() const override;

private:
    void readEvents();

    std::shared_ptr<X11Display> display;      // queries only
    std::shared_ptr<X11Display> eventDisplay; // notifications only, so none wait unread in another queue
    int xkbEventBase = 0;
    QSocketNotifier *notifier = nullptr;
    std::optional<InputSourceChangeFilter> changes;
};
