#pragma once

#include "Platform/InputSourceProvider.h"
#include "Platform/Linux/InputSourceChangeFilter.h"

typedef struct _GSettings GSettings;

// GNOME's input source in front: the first of org.gnome.desktop.input-sources
// mru-sources (the one GNOME Shell switched to last; "current" is no longer
// kept), else the first configured source. An xkb layout is named through the
// xkb registry; an input method engine only by its engine name. Without the
// schema there is no source.
class GSettingsInputSourceProvider : public InputSourceProvider {
    Q_OBJECT
public:
    explicit GSettingsInputSourceProvider(QObject *parent = nullptr);
    ~GSettingsInputSourceProvider() override;

    std::optional<InputSource> currentInputSource() const override;

private:
    static void onSettingChanged(GSettings *settings, const char *key, void *self);
    void announceChange();

    GSettings *settings = nullptr;
    std::optional<InputSourceChangeFilter> changes;
};
