#pragma once

#include "Platform/InputSourceProvider.h"
#include "Platform/Linux/InputSourceChangeFilter.h"

#include <QJsonObject>

class SwayIpc;

// The keyboard layout in front on sway: the active layout of a keyboard from
// get_inputs (sway names layouts by their description, which the xkb registry
// turns back into a layout), followed through sway's input events.
class SwayInputSourceProvider : public InputSourceProvider {
    Q_OBJECT
public:
    // An empty path reads $SWAYSOCK.
    explicit SwayInputSourceProvider(const QString &socketPath = {}, QObject *parent = nullptr);
    ~SwayInputSourceProvider() override;

    std::optional<InputSource> currentInputSource() const override;

private:
    void handleEvent(quint32 type, const QJsonObject &event);

    SwayIpc *ipc;
    // The keyboard whose layout last changed: with several keyboards, its layout is the one in use.
    QString lastSwitchedKeyboard;
    std::optional<InputSourceChangeFilter> changes;
};
