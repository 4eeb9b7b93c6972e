#pragma once

#include "Platform/InputSourceProvider.h"
#include "Platform/Linux/InputSourceChangeFilter.h"

#include <QDBusConnection>

// KDE's keyboard layout in front through KWin's org.kde.keyboard /Layouts:
// getLayout's entry of getLayoutsList, named through the xkb registry by its
// description, followed through layoutChanged. KWin publishes the interface
// only while more than one layout is configured: with a single layout (or
// outside KDE) there is no source.
class KdeKeyboardLayoutInputSourceProvider : public InputSourceProvider {
    Q_OBJECT
public:
    explicit KdeKeyboardLayoutInputSourceProvider(QDBusConnection bus = QDBusConnection::sessionBus(),
                                                  QObject *parent = nullptr);
    ~KdeKeyboardLayoutInputSourceProvider() override;

    std::optional<InputSource> currentInputSource() const override;

private Q_SLOTS:
    void announceChange();

private:
    QDBusConnection bus;
    std::optional<InputSourceChangeFilter> changes;
};
