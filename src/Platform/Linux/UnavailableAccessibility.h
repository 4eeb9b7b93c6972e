/*
 * Answers every call with a fixed refusal: no trust, no application element, and the failure code
 * for reading, probing or setting an attribute, paired with an empty value or false where one is
 * due.
 */
#pragma once

#include "Platform/Accessibility.h"

// Stands in where other applications' accessibility cannot be reached: never trusted.
class UnavailableAccessibility : public Accessibility {
public:
    bool isProcessTrusted(bool) override { return false; }
    ElementPtr applicationElement(qint64) override { return nullptr; }
    CopyResult copyAttributeValue(const ElementPtr &, const QString &) override { return {failure, {}}; }
    SettableResult isAttributeSettable(const ElementPtr &, const QString &) override { return {failure, false}; }
    int setAttributeValue(const ElementPtr &, const QString &, const Value &) override { return failure; }
};
