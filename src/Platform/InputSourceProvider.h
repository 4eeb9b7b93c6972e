#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>

// The current keyboard input source and its change notification.
class InputSourceProvider : public QObject {
    Q_OBJECT
public:
    struct InputSource {
        std::optional<QString> sourceID;
        std::optional<QString> inputModeID;
        std::optional<QString> localizedName;
        QStringList languages;
    };

    using QObject::QObject;
    ~InputSourceProvider() override = default;

    virtual std::optional<InputSource> currentInputSource() const = 0;

Q_SIGNALS:
    // Emitted after the selected input source changed.
    void selectedInputSourceChanged();
};
