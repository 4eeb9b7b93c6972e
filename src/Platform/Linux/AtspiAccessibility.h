#pragma once

#include "Platform/Accessibility.h"

#include <QString>
#include <chrono>
#include <functional>

typedef struct _AtspiAccessible AtspiAccessible;
class AtspiThread;

// Other applications' text through AT-SPI. Trusted means the desktop's
// accessibility bus is enabled; asking with a prompt enables it (there is no
// dialog on Linux). An application's focused element is the one that last
// reported focus, else found by walking its tree. Ranges are UTF-16 code units
// here and characters (code points) in AT-SPI.
//
// Every AT-SPI call runs on a thread of its own, since it waits for the
// application to answer. A call made from the main thread waits at most
// `callTimeLimit` and then fails; runOffMainThread() waits without blocking.
class AtspiAccessibility : public Accessibility {
public:
    static constexpr std::chrono::milliseconds defaultCallTimeLimit{250};

    explicit AtspiAccessibility(std::chrono::milliseconds callTimeLimit = defaultCallTimeLimit);
    ~AtspiAccessibility() override;
    AtspiAccessibility(const AtspiAccessibility &) = delete;
    AtspiAccessibility &operator=(const AtspiAccessibility &) = delete;

    bool isProcessTrusted(bool prompt) override;
    ElementPtr applicationElement(qint64 processIdentifier) override;
    CopyResult copyAttributeValue(const ElementPtr &element, const QString &attribute) override;
    SettableResult isAttributeSettable(const ElementPtr &element, const QString &attribute) override;
    int setAttributeValue(const ElementPtr &element, const QString &attribute, const Value &value) override;
    QCoro::Task<bool> runOffMainThread(std::function<void()> work, std::chrono::milliseconds timeLimit) override;

    // Offsets between characters (code points) and UTF-16 units of a text;
    // offsets past the end count one unit per character, so they stay past it.
    static qint64 utf16Offset(const QString &text, qint64 characterOffset);
    static qint64 characterOffset(const QString &text, qint64 utf16Offset);

    // The thread every libatspi call is made on.
    static AtspiThread *atspiThread();

private:
    // Connects to the accessibility bus once; false for good when it is absent,
    // since AT-SPI aborts the process on any later call.
    static bool ensureConnected();
    template <typename Result> Result onAtspiThread(std::function<Result()> call, Result fallback);
    // On the AT-SPI thread; static, since a call may still run after a caller gave up on it.
    static CopyResult copyAttributeValueHere(const ElementPtr &element, const QString &attribute);
    static SettableResult isAttributeSettableHere(const ElementPtr &element, const QString &attribute);
    static int setAttributeValueHere(const ElementPtr &element, const QString &attribute, const Value &value);

    std::chrono::milliseconds m_callTimeLimit;
};
