/*
 * Puts text into another application, first by writing the focused element's value through
 * accessibility, otherwise by the clipboard and a synthesized paste shortcut. `insert` activates
 * the target, waits, and runs a `DirectWrite` off the main thread under a time limit. The two
 * sides settle through the atomic `step` who may still act, so the text is not both written and
 * pasted. `paste` then handles the cases where nothing was written, and can put the old clipboard
 * contents back afterwards.
 */
#include "Services/TextInsertionService.h"

#include "Support/ZorvanError.h"

#include <QTimer>
#include <atomic>
#include <chrono>
#include <functional>
#include <qcoro/qcorotimer.h>

using namespace std::chrono_literals;

namespace {

const QString focusedUIElementAttribute = QStringLiteral("AXFocusedUIElement");
const QString valueAttribute = QStringLiteral("AXValue");
const QString selectedTextRangeAttribute = QStringLiteral("AXSelectedTextRange");

// The first wait follows each activation, the second separates removing the trigger space from
// pasting, and the third leaves the target time to read the clipboard before its old contents
// return.
constexpr auto activationDelay = 120ms;
constexpr auto deleteDelay = 40ms;
constexpr auto restoreDelay = 180ms;
// How long the target may take over the direct write before it is pasted instead.
constexpr auto accessibilityTimeLimit = 300ms;

// Suspends without blocking the thread. A precise timer, because a coarse one
// may fire a little early and the waits are minimums the target app relies on.
QCoro::Task<> sleepFor(std::chrono::milliseconds duration)
{
    // Lives in the coroutine frame and so survives the suspension. The calling thread needs a
    // running event loop for it to fire.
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

    // Must run before the clipboard is cleared. An item whose types all lack data is still added,
    // as an empty entry, so the number of items stays the same.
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

    // Clears first, so an empty snapshot leaves the clipboard empty and not holding the
    // transcript.
    void restore(Pasteboard &pasteboard) const
    {
        pasteboard.clearContents();
        if (items.isEmpty())
            return;
        pasteboard.writeItems(items);
    }
};

// Gives null when the application element is missing, the query fails or the value is not an
// element; the direct write is then skipped and the text is pasted.
Accessibility::ElementPtr focusedElement(Accessibility &accessibility, qint64 processIdentifier)
{
    const auto applicationElement = accessibility.applicationElement(processIdentifier);
    if (!applicationElement)
        return nullptr;
    const auto result = accessibility.copyAttributeValue(applicationElement, focusedUIElementAttribute);
    if (result.status != Accessibility::success)
        return nullptr;
    if (const auto *element = std::get_if<Accessibility::ElementPtr>(&result.value))
        return *element;
    return nullptr;
}

std::optional<QString> stringValue(Accessibility &accessibility, const QString &attribute,
                                   const Accessibility::ElementPtr &element)
{
    const auto result = accessibility.copyAttributeValue(element, attribute);
    if (result.status != Accessibility::success)
        return std::nullopt;
    if (const auto *string = std::get_if<QString>(&result.value))
        return *string;
    return std::nullopt;
}

std::optional<Accessibility::TextRange> selectedTextRange(Accessibility &accessibility,
                                                          const Accessibility::ElementPtr &element)
{
    const auto result = accessibility.copyAttributeValue(element, selectedTextRangeAttribute);
    if (result.status != Accessibility::success)
        return std::nullopt;
    if (const auto *range = std::get_if<Accessibility::TextRange>(&result.value))
        return *range;
    return std::nullopt;
}

// Tells the paste path whether a delete key press is needed. The location is checked against the
// text because the two come from separate queries: in "ab " a caret at 3 finds the space at index
// 2, while a caret at 0 has nothing before it.
bool hasTriggerSpaceBeforeSelection(Accessibility &accessibility, const Accessibility::ElementPtr &element)
{
    const auto text = stringValue(accessibility, valueAttribute, element);
    if (!text)
        return false;
    const auto selection = selectedTextRange(accessibility, element);
    if (!selection)
        return false;
    const qint64 location = selection->location;
    return location >= 1 && location <= text->size() && text->at(location - 1) == QChar(u' ');
}

bool isSettable(Accessibility &accessibility, const Accessibility::ElementPtr &element, const QString &attribute)
{
    const auto result = accessibility.isAttributeSettable(element, attribute);
    return result.status == Accessibility::success && result.settable;
}

// `mayWrite` is asked right before the write that changes the text.
bool replaceSelection(Accessibility &accessibility, const QString &text, const Accessibility::ElementPtr &element,
                      bool replaceTriggerSpace, const std::function<bool()> &mayWrite)
{
    // Both attributes are needed: the write replaces the whole value, and the caret has to be
    // placed again afterwards.
    if (!isSettable(accessibility, element, valueAttribute) ||
        !isSettable(accessibility, element, selectedTextRangeAttribute))
        return false;
    const auto currentText = stringValue(accessibility, valueAttribute, element);
    if (!currentText)
        return false;
    const auto selection = selectedTextRange(accessibility, element);
    if (!selection)
        return false;
    const auto range = TextInsertionService::replacementRange(*currentText, *selection, replaceTriggerSpace);
    if (!range)
        return false;

    // With "Hi  " (two spaces), the caret at 4 and the trigger space to be replaced, the range is
    // {3, 1}; inserting "yo" gives "Hi yo" and puts the caret at 5.
    QString newValue = *currentText;
    newValue.replace(range->location, range->length, text);
    // Comes after the slow reads and directly before the write, so a run that was given up while
    // reading changes nothing.
    if (!mayWrite())
        return false;
    if (accessibility.setAttributeValue(element, valueAttribute, newValue) != Accessibility::success)
        return false;
    // The caret goes right after the new text; a refusal here leaves the text in place.
    accessibility.setAttributeValue(element, selectedTextRangeAttribute,
                                    Accessibility::TextRange{range->location + text.size(), 0});
    return true;
}

// The direct write, run where accessibility calls may block. `step` tells the
// main thread, which may stop waiting for it, whether the text went out.
struct DirectWrite {
    // The worker goes from reading to writing to done, or straight to done when it attempts no
    // write. The waiting side can move only reading to abandoned, and that state is final.
    enum class Step { reading, writing, done, abandoned };
    std::atomic<Step> step = Step::reading;
    // Valid once `step` is done.
    bool spaceBefore = false;
    // True only when the target accepted the new value; a refused write also ends in done, and the
    // text is then pasted.
    bool written = false;

    void perform(Accessibility &accessibility, const QString &text, qint64 processIdentifier, bool replaceTriggerSpace)
    {
        if (const auto element = focusedElement(accessibility, processIdentifier)) {
            // Looked up before the write, which would change the text being examined.
            spaceBefore = replaceTriggerSpace && hasTriggerSpaceBeforeSelection(accessibility, element);
            written = replaceSelection(accessibility, text, element, replaceTriggerSpace, [this] {
                // Fails once the waiting side has set abandoned, and the write is then dropped.
                Step expected = Step::reading;
                return step.compare_exchange_strong(expected, Step::writing);
            });
        }
        // Publishes the two results by setting done last. An abandoned run matches neither case
        // and keeps its state.
        Step expected = Step::reading;
        if (!step.compare_exchange_strong(expected, Step::done) && expected == Step::writing)
            step = Step::done;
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

// The service must outlive the returned task, because its members are used again after the waits.
QCoro::Task<void> TextInsertionService::insert(QString text, TextInsertionTarget target, bool restoreClipboard,
                                               bool replaceTriggerSpace)
{
    if (!m_accessibility->isProcessTrusted(false))
        throw ZorvanError::accessibilityPermissionDenied();
    const std::shared_ptr<RunningApplication> application = target.application;
    // Not every application names its process; only one that went away is gone.
    if (!application || application->isTerminated())
        throw ZorvanError::textInsertionFailed(QStringLiteral("The target app is no longer running."));
    if (!application->activate())
        throw activationFailed(*application);

    co_await sleepFor(activationDelay);

    // A hung application holds every accessibility call, so they run elsewhere.
    auto run = std::make_shared<DirectWrite>();
    // Named, not a temporary of the co_await: GCC 12 mishandles those.
    std::function<void()> directWrite = [run, accessibility = m_accessibility, text,
                                         pid = application->processIdentifier(), replaceTriggerSpace] {
        // The closure shares ownership of `run` and the accessibility object, so both stay alive
        // if it is still working after insert has returned.
        run->perform(*accessibility, text, pid, replaceTriggerSpace);
    };
    const bool finished = co_await m_accessibility->runOffMainThread(std::move(directWrite), accessibilityTimeLimit);
    DirectWrite::Step step = DirectWrite::Step::reading;
    // After a timeout both sides compete for `step`. Winning here keeps the worker from writing;
    // losing loads its state, writing or done, into the local `step`. When the worker finished in
    // time, the exchange is not tried and `run->written` decides.
    if (!finished && run->step.compare_exchange_strong(step, DirectWrite::Step::abandoned)) {
        // No answer: paste, and leave the transcript on the clipboard, since
        // the target may read it only once it answers again.
        co_await paste(text, application, false, false);
        co_return;
    }
    // The new text went out; the target applies it when it answers again.
    if (step == DirectWrite::Step::writing || run->written)
        co_return;
    // Reached when the worker is done but wrote nothing, so pasting cannot insert the text twice.
    co_await paste(text, application, restoreClipboard, run->spaceBefore);
}

// Checks the reported selection against the text and, if asked, widens it over the trigger space.
// For a text of 5 units, {2, 3} is accepted since 3 fits into 5 - 2, while {4, 2} gives nothing
// since only 1 unit is left.
std::optional<Accessibility::TextRange>
TextInsertionService::replacementRange(const QString &text, const Accessibility::TextRange &selectedRange,
                                       bool replaceTriggerSpace)
{
    const qint64 location = selectedRange.location;
    const qint64 length = selectedRange.length;
    // Compared without the sum, which could overflow on absurd ranges.
    if (location < 0 || length < 0 || location > text.size() || length > text.size() - location)
        return std::nullopt;
    // Moves the start back by one and keeps the end: {4, 2} becomes {3, 3}, both ending at 6.
    if (replaceTriggerSpace && location > 0 && text.at(location - 1) == QChar(u' '))
        return Accessibility::TextRange{location - 1, length + 1};
    return selectedRange;
}

QCoro::Task<void> TextInsertionService::paste(QString text, std::shared_ptr<RunningApplication> application,
                                              bool restoreClipboard, bool deleteTriggerSpace)
{
    const auto pasteboard = m_pasteboard;
    std::optional<PasteboardSnapshot> snapshot;
    // Taken before the clear below, which discards what the user had copied.
    if (restoreClipboard)
        snapshot = PasteboardSnapshot::capture(*pasteboard);

    pasteboard->clearContents();
    if (!pasteboard->writeString(text))
        throw ZorvanError::textInsertionFailed(QStringLiteral("Couldn't write the transcript to the clipboard."));
    // Activated again because the user may have switched applications during the direct attempt,
    // and the key presses are meant for the target.
    if (!application->activate())
        throw activationFailed(*application);

    co_await sleepFor(activationDelay);

    // Pressed only if a space was seen before the selection; otherwise the key could remove a
    // character the user wants.
    if (deleteTriggerSpace) {
        sendDeleteBackward();
        co_await sleepFor(deleteDelay);
    }
    sendPasteShortcut();

    // The shortcut is only posted here and the target reads the clipboard later, so restoring at
    // once could make it paste the old contents. If an earlier step throws, this is not reached
    // and the transcript stays on the clipboard.
    if (snapshot) {
        co_await sleepFor(restoreDelay);
        snapshot->restore(*pasteboard);
    }
}

// Posts the delete key without modifiers. A failure throws, so the paste shortcut is not sent
// after it.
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
