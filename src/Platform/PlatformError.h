#pragma once

#include <QString>
#include <stdexcept>

// A failure reported by the platform (transport, file system, JSON reader),
// carried with the platform's own message, unchanged.
class PlatformError : public std::runtime_error {
public:
    explicit PlatformError(const QString &message) : std::runtime_error(message.toStdString()), m_message(message) {}
    const QString &message() const { return m_message; }

private:
    QString m_message;
};
