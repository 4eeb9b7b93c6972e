#pragma once

#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>
#include <variant>

// An element of another application's accessibility tree (opaque).
class AccessibilityElement {
public:
    virtual ~AccessibilityElement() = default;
};

// Reading and writing other applications' text through accessibility.
// Statuses follow the accessibility API: 0 is success, anything else a failure.
class Accessibility {
public:
    static constexpr int success = 0;
    static constexpr int failure = -25200;
    static constexpr int attributeUnsupported = -25205;
    static constexpr int noValue = -25212;

    // A range in UTF-16 code units.
    struct TextRange {
        qint64 location = 0;
        qint64 length = 0;
        bool operator==(const TextRange &) const = default;
    };
    using ElementPtr = std::shared_ptr<AccessibilityElement>;
    // A text (attributed texts arrive as their plain text), a range, an element, or nothing.
    using Value = std::variant<std::monostate, QString, TextRange, ElementPtr>;

    struct CopyResult {
        int status = failure;
        Value value;
    };
    struct SettableResult {
        int status = failure;
        bool settable = false;
    };

    virtual ~Accessibility() = default;
    virtual bool isProcessTrusted(bool prompt) = 0;
    virtual ElementPtr applicationElement(qint64 processIdentifier) = 0;
    virtual CopyResult copyAttributeValue(const ElementPtr &element, const QString &attribute) = 0;
    virtual SettableResult isAttributeSettable(const ElementPtr &element, const QString &attribute) = 0;
    virtual int setAttributeValue(const ElementPtr &element, const QString &attribute, const Value &value) = 0;

    // Runs `work`, which calls this object, where an application that does not
    // answer cannot hold up the main thread. Resumes on the main thread with
    // true once `work` has finished, or with false when `timeLimit` passed
    // first; `work` may then still be running, or run later. By default it
    // runs at once, on the calling thread.
    virtual QCoro::Task<bool> runOffMainThread(std::function<void()> work, std::chrono::milliseconds timeLimit)
    {
        Q_UNUSED(timeLimit);
        work();
        co_return true;
    }
};
