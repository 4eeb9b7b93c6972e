#include "Services/TextInsertionService.h"

#include "Support/ZorvanError.h"

#include <QTimer>
#include <chrono>
#include <qcoro/qcorotimer.h>

using namespace std::chrono_literals;

namespace {

const QString focusedUIElementAttribute = QStringLiteral("AXFocusedUIElement");
const QString valueAttribute = QStringLiteral("AXValue");
const QString selectedTextRangeAttribute = QStringLiteral("AXSelectedTextRange");

constexpr auto activationDelay = 120ms;
constexpr auto deleteDelay = 40ms;
constexpr auto restoreDelay = 180ms;

// Suspends without blocking the thread. A precise timer, because a coarse one
// may fire a little early and the waits are minimums the target app relies on.
QCoro::Task<> sleepFor(std::chrono::milliseconds duration)
{
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setSingleShot(true);
    timer.start(duration);
    co_await timer;
}

ZorvanError activationFailed(const RunningApplication &application)
{
    const QString name = application.localizedName().value_or(QStringLiteral("the target app"));
    return ZorvanError::textInsertionFailed(QStringLiteral("Couldn't bring ") + name +
                                            QStringLiteral(" back to the front."));
}

// Every item's types that carry data, in order.
struct PasteboardSnapshot {
    QList<Pasteboard::Item> items;

    static PasteboardSnapshot capture(const Pasteboard &pasteboard)
    {
        PasteboardSnapshot snapshot;
        for (const Pasteboard::Item &item : pasteboard.items()) {
            Pasteboard::Item entry;
            for (const auto &typeAndData : item)
                if (!typeAndData.second.isNull())
                    entry.append(typeAndData);
            snapshot.items.append(entry);
        }
        return snapshot;
    }

    void restore(Pasteboard &pasteboard) const
    {
        pasteboard.clearContents();
        if (items.isEmpty())
            return;
        pasteboard.writeItems(items);
    }
};

} // namespace

TextInsertionService::TextInsertionService(std::shared_ptr<Accessibility> accessibility,
                                           std::shared_ptr<Pasteboard> pasteboard,
                                           std::shared_ptr<KeyEventPoster> keyEventPoster)
    : m_accessibility(std::move(accessibility)), m_pasteboard(std::move(pasteboard)),
      m_keyEventPoster(std::move(keyEventPoster))
{
}

QCoro::Task<void> TextInsertionService::insert(QString text, TextInsertionTarget target, bool restoreClipboard,
                                               bool replaceTriggerSpace)
{
    if (!m_accessibility->isProcessTrusted(false))
        throw ZorvanError::accessibilityPermissionDenied();
    const std::shared_ptr<RunningApplication> application = target.application;
    if (!application || application->processIdentifier() == 0)
        throw ZorvanError::textInsertionFailed(QStringLiteral("The target app is no longer running."));
    if (!application->activate())
        throw activationFailed(*application);

    co_await sleepFor(activationDelay);

    const Accessibility::ElementPtr element = focusedElement(*application);
    if (!element) {
        co_await paste(text, application, restoreClipboard, false);
        co_return;
    }
    const bool spaceBefore = replaceTriggerSpace && hasTriggerSpaceBeforeSelection(element);
    if (replaceSelection(text, element, replaceTriggerSpace))
        co_return;
    co_await paste(text, application, restoreClipboard, spaceBefore);
}

Accessibility::ElementPtr TextInsertionService::focusedElement(const RunningApplication &application)
{
    const auto applicationElement = m_accessibility->applicationElement(application.processIdentifier());
    if (!applicationElement)
        return nullptr;
    const auto result = m_accessibility->copyAttributeValue(applicationElement, focusedUIElementAttribute);
    if (result.status != Accessibility::success)
        return nullptr;
    if (const auto *element = std::get_if<Accessibility::ElementPtr>(&result.value))
        return *element;
    return nullptr;
}

std::optional<QString> TextInsertionService::stringValue(const QString &attribute,
                                                         const Accessibility::ElementPtr &element)
{
    const auto result = m_accessibility->copyAttributeValue(element, attribute);
    if (result.status != Accessibility::success)
        return std::nullopt;
    if (const auto *string = std::get_if<QString>(&result.value))
        return *string;
    return std::nullopt;
}

std::optional<Accessibility::TextRange>
TextInsertionService::selectedTextRange(const Accessibility::ElementPtr &element)
{
    const auto result = m_accessibility->copyAttributeValue(element, selectedTextRangeAttribute);
    if (result.status != Accessibility::success)
        return std::nullopt;
    if (const auto *range = std::get_if<Accessibility::TextRange>(&result.value))
        return *range;
    return std::nullopt;
}

bool TextInsertionService::hasTriggerSpaceBeforeSelection(const Accessibility::ElementPtr &element)
{
    const auto text = stringValue(valueAttribute, element);
    if (!text)
        return false;
    const auto selection = selectedTextRange(element);
    if (!selection)
        return false;
    const qint64 location = selection->location;
    return location >= 1 && location <= text->size() && text->at(location - 1) == QChar(u' ');
}

std::optional<Accessibility::TextRange>
TextInsertionService::replacementRange(const QString &text, const Accessibility::TextRange &selectedRange,
                                       bool replaceTriggerSpace)
{
    const qint64 location = selectedRange.location;
    const qint64 length = selectedRange.length;
    // Compared without the sum, which could overflow on absurd ranges.
    if (location < 0 || length < 0 || location > text.size() || length > text.size() - location)
        return std::nullopt;
    if (replaceTriggerSpace && location > 0 && text.at(location - 1) == QChar(u' '))
        return Accessibility::TextRange{location - 1, length + 1};
    return selectedRange;
}

bool TextInsertionService::isSettable(const Accessibility::ElementPtr &element, const QString &attribute)
{
    const auto result = m_accessibility->isAttributeSettable(element, attribute);
    return result.status == Accessibility::success && result.settable;
}

bool TextInsertionService::replaceSelection(const QString &text, const Accessibility::ElementPtr &element,
                                            bool replaceTriggerSpace)
{
    if (!isSettable(element, valueAttribute) || !isSettable(element, selectedTextRangeAttribute))
        return false;
    const auto currentText = stringValue(valueAttribute, element);
    if (!currentText)
        return false;
    const auto selection = selectedTextRange(element);
    if (!selection)
        return false;
    const auto range = replacementRange(*currentText, *selection, replaceTriggerSpace);
    if (!range)
        return false;

    QString newValue = *currentText;
    newValue.replace(range->location, range->length, text);
    if (m_accessibility->setAttributeValue(element, valueAttribute, newValue) != Accessibility::success)
        return false;
    // The caret goes right after the new text; a refusal here leaves the text in place.
    m_accessibility->setAttributeValue(element, selectedTextRangeAttribute,
                                       Accessibility::TextRange{range->location + text.size(), 0});
    return true;
}

QCoro::Task<void> TextInsertionService::paste(QString text, std::shared_ptr<RunningApplication> application,
                                              bool restoreClipboard, bool deleteTriggerSpace)
{
    const auto pasteboard = m_pasteboard;
    std::optional<PasteboardSnapshot> snapshot;
    if (restoreClipboard)
        snapshot = PasteboardSnapshot::capture(*pasteboard);

    pasteboard->clearContents();
    if (!pasteboard->writeString(text))
        throw ZorvanError::textInsertionFailed(QStringLiteral("Couldn't write the transcript to the clipboard."));
    if (!application->activate())
        throw activationFailed(*application);

    co_await sleepFor(activationDelay);

    if (deleteTriggerSpace) {
        sendDeleteBackward();
        co_await sleepFor(deleteDelay);
    }
    sendPasteShortcut();

    if (snapshot) {
        co_await sleepFor(restoreDelay);
        snapshot->restore(*pasteboard);
    }
}

void TextInsertionService::sendDeleteBackward()
{
    if (!m_keyEventPoster->postKeyPress(KeyEventPoster::deleteKeyCode, 0))
        throw ZorvanError::textInsertionFailed(QStringLiteral("Couldn't remove the trigger space before pasting."));
}

void TextInsertionService::sendPasteShortcut()
{
    if (!m_keyEventPoster->postKeyPress(KeyEventPoster::vKeyCode, KeyEventPoster::commandFlag))
        throw ZorvanError::textInsertionFailed(QStringLiteral("Couldn't synthesize the paste shortcut."));
}
