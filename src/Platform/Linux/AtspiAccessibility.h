#pragma once

#include "Platform/Accessibility.h"

#include <QString>

typedef struct _AtspiAccessible AtspiAccessible;

// Other applications' text through AT-SPI. Trusted means the desktop's
// accessibility bus is enabled; asking with a prompt enables it (there is no
// dialog on Linux). An application's focused element is the one that last
// reported focus, else found by walking its tree. Ranges are UTF-16 code units
// here and characters (code points) in AT-SPI.
class AtspiAccessibility : public Accessibility {
public:
    AtspiAccessibility();
    ~AtspiAccessibility() override;
    AtspiAccessibility(const AtspiAccessibility &) = delete;
    AtspiAccessibility &operator=(const AtspiAccessibility &) = delete;

    bool isProcessTrusted(bool prompt) override;
    ElementPtr applicationElement(qint64 processIdentifier) override;
    CopyResult copyAttributeValue(const ElementPtr &element, const QString &attribute) override;
    SettableResult isAttributeSettable(const ElementPtr &element, const QString &attribute) override;
    int setAttributeValue(const ElementPtr &element, const QString &attribute, const Value &value) override;

    // Offsets between characters (code points) and UTF-16 units of a text;
    // offsets past the end count one unit per character, so they stay past it.
    static qint64 utf16Offset(const QString &text, qint64 characterOffset);
    static qint64 characterOffset(const QString &text, qint64 utf16Offset);

private:
    // Connects to the accessibility bus once; false for good when it is absent,
    // since AT-SPI aborts the process on any later call.
    static bool ensureConnected();
    AtspiAccessible *focusedObject(qint64 processIdentifier);
};
