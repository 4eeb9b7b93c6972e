#pragma once

#include <QString>
#include <QUrl>
#include <memory>
#include <optional>

// A running application that can receive text.
class RunningApplication {
public:
    virtual ~RunningApplication() = default;
    virtual qint64 processIdentifier() const = 0;
    virtual std::optional<QString> localizedName() const = 0;
    // Brings the application to the front; whether that succeeded.
    virtual bool activate() = 0;
    // Whether the application is still running.
    virtual bool isTerminated() const = 0;
};

// The desktop: which application is in front, and opening addresses.
class Workspace {
public:
    virtual ~Workspace() = default;
    virtual std::shared_ptr<RunningApplication> frontmostApplication() = 0;
    virtual bool openURL(const QUrl &url) = 0;
};
