/*
 * Replaces the platform's accessibility interface with elements kept in hash maps, so a test can
 * prepare a focused field, let code read and write it, and inspect the result. A lookup goes from
 * a process identifier to its application element, through "AXFocusedUIElement" to the field, and
 * on to that field's attributes. Injected statuses are checked before the normal behaviour, and
 * counters and lists record the calls made.
 */
#pragma once

#include "Platform/Accessibility.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QSet>

// An element with attributes, settable flags and injectable statuses.
// An attribute that is not present copies with `noValue`.
class FakeAccessibilityElement : public AccessibilityElement {
public:
    // A text field holding `text` with `selection`, both attributes settable.
    static std::shared_ptr<FakeAccessibilityElement> textField(const QString &text, Accessibility::TextRange selection)
    {
        auto element = std::make_shared<FakeAccessibilityElement>();
        element->attributes.insert(QStringLiteral("AXValue"), text);
        element->attributes.insert(QStringLiteral("AXSelectedTextRange"), selection);
        element->settable = {QStringLiteral("AXValue"), QStringLiteral("AXSelectedTextRange")};
        return element;
    }

    std::optional<QString> text() const
    {
        const auto value = attributes.value(QStringLiteral("AXValue"));
        // A value of another type gives nullopt here instead of throwing.
        if (const QString *string = std::get_if<QString>(&value))
            return *string;
        return std::nullopt;
    }
    std::optional<Accessibility::TextRange> selection() const
    {
        // Reads the map that setAttributeValue() updates, so it shows the selection as the last
        // successful write left it.
        const auto value = attributes.value(QStringLiteral("AXSelectedTextRange"));
        if (const auto *range = std::get_if<Accessibility::TextRange>(&value))
            return *range;
        return std::nullopt;
    }

    QHash<QString, Accessibility::Value> attributes;
    // Independent of `attributes`: writing a settable attribute that is not present yet creates
    // it.
    QSet<QString> settable;
    // Statuses to answer instead of acting, per attribute.
    QHash<QString, int> copyStatuses;
    QHash<QString, int> settableStatuses;
    // An entry here also keeps the value unchanged, so a success status imitates a write that is
    // accepted but has no effect.
    QHash<QString, int> setStatuses;

    // Every set call, in order, whether it succeeded or not.
    QList<QPair<QString, Accessibility::Value>> writes;
};

// Applications by process identifier, each an element whose
// "AXFocusedUIElement" names the focused element.
class FakeAccessibility : public Accessibility {
public:
    void setFocusedElement(qint64 processIdentifier, Accessibility::ElementPtr element)
    {
        application(processIdentifier)->attributes.insert(QStringLiteral("AXFocusedUIElement"), std::move(element));
    }
    std::shared_ptr<FakeAccessibilityElement> application(qint64 processIdentifier)
    {
        // The reference points into the hash, so the element created below is stored and later
        // calls for the same process get the same one.
        auto &element = applications[processIdentifier];
        if (!element)
            element = std::make_shared<FakeAccessibilityElement>();
        return element;
    }

    bool isProcessTrusted(bool prompt) override
    {
        trustQueries.append(prompt);
        // Trust gained through a prompt stays: with trustedAfterPrompt set, queries with false,
        // true, false answer false, true, true.
        if (prompt && trustedAfterPrompt)
            trusted = true;
        return trusted;
    }
    // An unknown process gets an empty element, not null, so asking for its focus answers noValue.
    ElementPtr applicationElement(qint64 processIdentifier) override { return application(processIdentifier); }

    CopyResult copyAttributeValue(const ElementPtr &element, const QString &attribute) override
    {
        // Counted before the checks, so failed copies are included.
        ++copyCount;
        auto *fake = dynamic_cast<FakeAccessibilityElement *>(element.get());
        if (!fake)
            return {failure, {}};
        // An injected status hides a value that is present; the result carries no value.
        if (fake->copyStatuses.contains(attribute))
            return {fake->copyStatuses.value(attribute), {}};
        if (!fake->attributes.contains(attribute))
            return {noValue, {}};
        return {success, fake->attributes.value(attribute)};
    }
    SettableResult isAttributeSettable(const ElementPtr &element, const QString &attribute) override
    {
        auto *fake = dynamic_cast<FakeAccessibilityElement *>(element.get());
        if (!fake)
            return {failure, false};
        if (fake->settableStatuses.contains(attribute))
            return {fake->settableStatuses.value(attribute), false};
        // An attribute that is not settable is still a successful query with the answer false.
        return {success, fake->settable.contains(attribute)};
    }
    int setAttributeValue(const ElementPtr &element, const QString &attribute, const Value &value) override
    {
        auto *fake = dynamic_cast<FakeAccessibilityElement *>(element.get());
        if (!fake)
            return failure;
        // Recorded ahead of the checks below, so a test can see attempts that were refused.
        fake->writes.append({attribute, value});
        if (fake->setStatuses.contains(attribute))
            return fake->setStatuses.value(attribute);
        if (!fake->settable.contains(attribute))
            return attributeUnsupported;
        fake->attributes.insert(attribute, value);
        return success;
    }

    bool trusted = true;
    bool trustedAfterPrompt = false;
    QList<bool> trustQueries; // the prompt flag of every trust query
    int copyCount = 0;
    QHash<qint64, std::shared_ptr<FakeAccessibilityElement>> applications;
};
