/*
 * Reads and writes the text of other applications over AT-SPI. Each attribute call passes through
 * onAtspiThread(), which starts libatspi if needed, runs the matching "Here" method on the one
 * AT-SPI thread and returns a fallback when the time limit passes. A caller begins with
 * applicationElement(), asks it for the focused element, then reads or sets that element's value
 * and selection. Focus comes from the events stored per process or, failing that, from a walk
 * through the application's tree. AT-SPI counts characters while callers count UTF-16 units, so
 * ranges are converted in both directions.
 */
#include "Platform/Linux/AtspiAccessibility.h"

#include "Platform/Linux/AtspiThread.h"
#include "Platform/Linux/SerialWorker.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDBusVariant>
#include <QPromise>
#include <atspi/atspi.h>
#include <map>
#include <mutex>

namespace {

const QString focusedUIElementAttribute = QStringLiteral("AXFocusedUIElement");
const QString valueAttribute = QStringLiteral("AXValue");
const QString selectedTextRangeAttribute = QStringLiteral("AXSelectedTextRange");

// Stops a tree walk in very large applications.
constexpr int walkLimit = 4000;
// How long the AT-SPI thread waits for one reply from an application.
constexpr std::chrono::milliseconds methodTimeout{1000};

// Either a whole application, known only by its process, or one accessible object. The "Here"
// methods tell the two apart by whether object is null.
class AtspiElement : public AccessibilityElement {
public:
    // object null: the application of a process, looked up when used.
    AtspiElement(qint64 processIdentifier, AtspiAccessible *object)
        : processIdentifier(processIdentifier), object(object)
    {
        // The element takes a reference of its own; the caller keeps its own reference and must
        // still release it.
        if (object)
            g_object_ref(object);
    }
    ~AtspiElement() override
    {
        // libatspi's object caches belong to its thread.
        if (object)
            AtspiAccessibility::atspiThread()->post([object = object] { g_object_unref(object); });
    }
    // A copy would release the same reference a second time.
    AtspiElement(const AtspiElement &) = delete;
    AtspiElement &operator=(const AtspiElement &) = delete;

    const qint64 processIdentifier;
    AtspiAccessible *const object;
};

AtspiElement *elementOf(const Accessibility::ElementPtr &element)
{
    // Gives null for an empty pointer as well as for an element of another implementation; callers
    // treat both as a failure.
    return dynamic_cast<AtspiElement *>(element.get());
}

// An object that returns no state set counts as not having the state.
bool hasState(AtspiAccessible *object, AtspiStateType state)
{
    AtspiStateSet *states = atspi_accessible_get_state_set(object);
    if (!states)
        return false;
    const bool has = atspi_state_set_contains(states, state);
    g_object_unref(states);
    return has;
}

// Nothing means that the object has no text interface or the call failed; an empty text field
// gives an empty string instead.
std::optional<QString> textOf(AtspiAccessible *object)
{
    AtspiText *text = atspi_accessible_get_text_iface(object);
    if (!text)
        return std::nullopt;
    GError *error = nullptr;
    // The range from 0 to -1 asks for the whole text.
    gchar *contents = atspi_text_get_text(text, 0, -1, &error);
    g_object_unref(text);
    std::optional<QString> result;
    if (contents && !error)
        result = QString::fromUtf8(contents);
    g_free(contents);
    g_clear_error(&error);
    return result;
}

// Focus as last reported by each process.
std::mutex focusMutex;
// Each stored pointer owns a reference, released when a newer focus in the same process replaces
// it.
std::map<qint64, AtspiAccessible *> focusByProcess;

void onFocusChanged(AtspiEvent *event, void *)
{
    // A detail1 of 1 reports focus gained. Losses are not recorded, so an entry can be out of date
    // and focusedObject() checks its state before using it.
    if (event->source && event->detail1 == 1) {
        GError *error = nullptr;
        const qint64 pid = atspi_accessible_get_process_id(event->source, &error);
        g_clear_error(&error);
        if (pid > 0) {
            std::lock_guard lock(focusMutex);
            AtspiAccessible *&slot = focusByProcess[pid];
            if (slot)
                g_object_unref(slot);
            slot = static_cast<AtspiAccessible *>(g_object_ref(event->source));
        }
    }
    // The listener owns the event it is handed, so it is freed whether or not the event was
    // stored.
    g_boxed_free(ATSPI_TYPE_EVENT, event);
}

// Compares the process of each child of the desktop and stops at the first match. The caller owns
// the returned reference; the others are released along the way.
AtspiAccessible *findApplication(qint64 processIdentifier)
{
    AtspiAccessible *desktop = atspi_get_desktop(0);
    if (!desktop)
        return nullptr;
    AtspiAccessible *found = nullptr;
    GError *error = nullptr;
    const gint count = atspi_accessible_get_child_count(desktop, &error);
    g_clear_error(&error);
    for (gint i = 0; i < count && !found; ++i) {
        AtspiAccessible *application = atspi_accessible_get_child_at_index(desktop, i, &error);
        g_clear_error(&error);
        if (!application)
            continue;
        if (qint64(atspi_accessible_get_process_id(application, &error)) == processIdentifier)
            found = application;
        else
            g_object_unref(application);
        g_clear_error(&error);
    }
    g_object_unref(desktop);
    return found;
}

// Depth first through showing objects; a new reference, or null.
AtspiAccessible *findFocused(AtspiAccessible *object, int &budget)
{
    // The budget is shared by the whole walk, not counted per branch. Starting at 4000, the 4000th
    // object leaves 0 and is still examined; the next one makes it -1, which also ends the loops
    // of all callers.
    if (--budget < 0)
        return nullptr;
    if (hasState(object, ATSPI_STATE_FOCUSED))
        return static_cast<AtspiAccessible *>(g_object_ref(object));
    // Such containers, large tables for instance, can report a huge number of children, so the
    // walk does not enter them.
    if (hasState(object, ATSPI_STATE_MANAGES_DESCENDANTS))
        return nullptr;
    GError *error = nullptr;
    const gint count = atspi_accessible_get_child_count(object, &error);
    if (error) {
        // Most likely the application does not answer: each further call would wait as long.
        g_clear_error(&error);
        budget = -1;
        return nullptr;
    }
    for (gint i = 0; i < count && budget >= 0; ++i) {
        AtspiAccessible *child = atspi_accessible_get_child_at_index(object, i, &error);
        g_clear_error(&error);
        if (!child)
            continue;
        AtspiAccessible *found = nullptr;
        // Hidden branches are skipped to save calls, but a frame is entered even when it does not
        // report itself as showing.
        if (hasState(child, ATSPI_STATE_SHOWING) || atspi_accessible_get_role(child, nullptr) == ATSPI_ROLE_FRAME)
            found = findFocused(child, budget);
        // Releasing the child is fine even when it is the match, because findFocused() returned a
        // separate reference.
        g_object_unref(child);
        if (found)
            return found;
    }
    return nullptr;
}

// Tries the last reported focus first, as that takes one state query where the tree walk may take
// thousands. The caller owns the returned reference.
AtspiAccessible *focusedObject(qint64 processIdentifier)
{
    if (processIdentifier <= 0)
        return nullptr;
    {
        // The inner block ends the lock before the tree walk starts.
        std::lock_guard lock(focusMutex);
        auto it = focusByProcess.find(processIdentifier);
        if (it != focusByProcess.end() && hasState(it->second, ATSPI_STATE_FOCUSED))
            return static_cast<AtspiAccessible *>(g_object_ref(it->second));
    }
    AtspiAccessible *application = findApplication(processIdentifier);
    if (!application)
        return nullptr;
    int budget = walkLimit;
    AtspiAccessible *focused = findFocused(application, budget);
    g_object_unref(application);
    return focused;
}

QDBusInterface statusInterface()
{
    return QDBusInterface(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                          QStringLiteral("org.freedesktop.DBus.Properties"), QDBusConnection::sessionBus());
}

} // namespace

AtspiAccessibility::AtspiAccessibility(std::chrono::milliseconds callTimeLimit) : m_callTimeLimit(callTimeLimit) {}
AtspiAccessibility::~AtspiAccessibility() = default;

// Here "trusted" means that accessibility is switched on for the session and libatspi has started.
// With prompt set no dialog appears: the method turns the IsEnabled property on itself.
bool AtspiAccessibility::isProcessTrusted(bool prompt)
{
    QDBusInterface status = statusInterface();
    if (!status.isValid())
        return false;
    QDBusReply<QDBusVariant> enabled =
        status.call(QStringLiteral("Get"), QStringLiteral("org.a11y.Status"), QStringLiteral("IsEnabled"));
    bool isEnabled = enabled.isValid() && enabled.value().variant().toBool();
    if (!isEnabled && prompt) {
        QDBusReply<void> set = status.call(QStringLiteral("Set"), QStringLiteral("org.a11y.Status"),
                                           QStringLiteral("IsEnabled"), QVariant::fromValue(QDBusVariant(true)));
        isEnabled = set.isValid();
    }
    // The connection is attempted only once accessibility is enabled, since ensureConnected()
    // makes a single attempt per process.
    return isEnabled && ensureConnected();
}

AtspiThread *AtspiAccessibility::atspiThread()
{
    // Lives as long as the process: libatspi cannot be started a second time.
    static AtspiThread *const thread = new AtspiThread;
    return thread;
}

bool AtspiAccessibility::ensureConnected()
{
    static std::once_flag once;
    static bool connected = false;
    // Threads arriving during the first attempt wait for it to end. A failed start is not
    // repeated: connected stays false, and attribute calls then return their fallback.
    std::call_once(once, [] {
        atspiThread()->runAndWait(
            [] {
                // A failed start leaves AT-SPI unusable: nothing may call it afterwards.
                if (atspi_init() != 0)
                    return;
                connected = true;
                // Events and replies are read on this thread, never on the main one.
                atspi_set_main_context(atspiThread()->context());
                // In milliseconds: 1000 for one reply, and 2000 as libatspi's separate allowance
                // for applications that are just starting.
                atspi_set_timeout(int(methodTimeout.count()), int(2 * methodTimeout.count()));
                AtspiEventListener *listener = atspi_event_listener_new(&onFocusChanged, nullptr, nullptr);
                GError *error = nullptr;
                // A failed registration is tolerated. focusByProcess then stays empty and
                // focusedObject() relies on the tree walk alone.
                atspi_event_listener_register(listener, "object:state-changed:focused", &error);
                g_clear_error(&error);
                // The listener stays registered for the life of the process.
            },
            std::chrono::hours(1));
    });
    return connected;
}

// Runs call on the AT-SPI thread and waits at most m_callTimeLimit. That limit covers the whole
// call, which may need many replies, while methodTimeout covers one reply.
template <typename Result> Result AtspiAccessibility::onAtspiThread(std::function<Result()> call, Result fallback)
{
    if (!ensureConnected())
        return fallback;
    // Shared with the lambda, so the result still exists if the lambda outlives this function
    // after a time-out.
    auto result = std::make_shared<Result>(fallback);
    if (!atspiThread()->runAndWait([result, call = std::move(call)] { *result = call(); }, m_callTimeLimit))
        return fallback;
    return *result;
}

Accessibility::ElementPtr AtspiAccessibility::applicationElement(qint64 processIdentifier)
{
    // Makes no AT-SPI call and does not check that the process exists; the lookup waits until the
    // focused element is requested.
    return std::make_shared<AtspiElement>(processIdentifier, nullptr);
}

Accessibility::CopyResult AtspiAccessibility::copyAttributeValue(const ElementPtr &element, const QString &attribute)
{
    // The lambda holds its own copy of the element pointer, keeping the element alive until the
    // call is finished. A time-out looks the same as any other failure.
    return onAtspiThread<CopyResult>([element, attribute] { return copyAttributeValueHere(element, attribute); },
                                     {failure, {}});
}

Accessibility::SettableResult AtspiAccessibility::isAttributeSettable(const ElementPtr &element,
                                                                      const QString &attribute)
{
    return onAtspiThread<SettableResult>([element, attribute] { return isAttributeSettableHere(element, attribute); },
                                         {failure, false});
}

int AtspiAccessibility::setAttributeValue(const ElementPtr &element, const QString &attribute, const Value &value)
{
    return onAtspiThread<int>([element, attribute, value] { return setAttributeValueHere(element, attribute, value); },
                              failure);
}

QCoro::Task<bool> AtspiAccessibility::runOffMainThread(std::function<void()> work, std::chrono::milliseconds timeLimit)
{
    // Without a connection the attribute calls inside work return their fallback instead of
    // waiting for an application, and on the AT-SPI thread itself there is no other thread to move
    // to.
    if (!ensureConnected() || atspiThread()->isCurrent()) {
        work();
        co_return true;
    }
    // QPromise can only be moved; behind a shared pointer the lambda stays copyable, and the
    // promise lives until work is done even if the caller has already resumed.
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    const QFuture<void> done = promise->future();
    atspiThread()->post([promise, work = std::move(work)] {
        work();
        promise->finish();
    });
    // Named apart from the co_await: g++ 12 can destroy a temporary inside a
    // co_await expression twice.
    QCoro::Task<bool> waiting = finishesWithin(done, timeLimit);
    co_return co_await std::move(waiting);
}

// Must run on the AT-SPI thread. An application element answers only the focused-element
// attribute, and an object element only its value and selected range.
Accessibility::CopyResult AtspiAccessibility::copyAttributeValueHere(const ElementPtr &element,
                                                                     const QString &attribute)
{
    AtspiElement *target = elementOf(element);
    if (!target)
        return {failure, {}};
    if (!target->object) {
        if (attribute != focusedUIElementAttribute)
            return {attributeUnsupported, {}};
        AtspiAccessible *focused = focusedObject(target->processIdentifier);
        // An unknown process, an application without focus and a walk cut short by its budget all
        // end here as noValue.
        if (!focused)
            return {noValue, {}};
        auto result = std::make_shared<AtspiElement>(target->processIdentifier, focused);
        // The new element holds its own reference, so the one from focusedObject() is given back.
        g_object_unref(focused);
        return {success, ElementPtr(result)};
    }
    if (attribute == valueAttribute) {
        std::optional<QString> text = textOf(target->object);
        if (!text)
            return {attributeUnsupported, {}};
        return {success, *text};
    }
    if (attribute == selectedTextRangeAttribute) {
        // The text is needed to convert offsets. With a letter, an emoji and a letter, characters
        // 1 to 2 become location 1 and length 2, because the emoji takes two UTF-16 units.
        std::optional<QString> text = textOf(target->object);
        AtspiText *textInterface = atspi_accessible_get_text_iface(target->object);
        if (!text || !textInterface) {
            if (textInterface)
                g_object_unref(textInterface);
            return {attributeUnsupported, {}};
        }
        GError *error = nullptr;
        qint64 start = 0, end = 0;
        if (atspi_text_get_n_selections(textInterface, &error) > 0 && !error) {
            AtspiRange *range = atspi_text_get_selection(textInterface, 0, &error);
            if (range) {
                // Puts the offsets in ascending order, so the length cannot become negative when a
                // selection is reported backwards.
                start = std::min(range->start_offset, range->end_offset);
                end = std::max(range->start_offset, range->end_offset);
                g_free(range);
            }
        } else {
            // An error from counting the selections is dropped and the caret is tried instead,
            // giving a range of length 0. Only an error from that second call makes the result a
            // failure.
            g_clear_error(&error);
            start = end = atspi_text_get_caret_offset(textInterface, &error);
        }
        g_object_unref(textInterface);
        if (error) {
            g_clear_error(&error);
            return {failure, {}};
        }
        const qint64 location = utf16Offset(*text, start);
        return {success, TextRange{location, utf16Offset(*text, end) - location}};
    }
    return {attributeUnsupported, {}};
}

Accessibility::SettableResult AtspiAccessibility::isAttributeSettableHere(const ElementPtr &element,
                                                                          const QString &attribute)
{
    AtspiElement *target = elementOf(element);
    if (!target)
        return {failure, false};
    if (!target->object || (attribute != valueAttribute && attribute != selectedTextRangeAttribute))
        return {attributeUnsupported, false};
    AtspiEditableText *editable = atspi_accessible_get_editable_text_iface(target->object);
    // Both conditions must hold: an object that offers the editing interface without the editable
    // state is reported as success with settable false.
    const bool settable = editable && hasState(target->object, ATSPI_STATE_EDITABLE);
    if (editable)
        g_object_unref(editable);
    return {success, settable};
}

// Must run on the AT-SPI thread. A value of the wrong kind, such as a range for the text
// attribute, is a failure rather than an unsupported attribute.
int AtspiAccessibility::setAttributeValueHere(const ElementPtr &element, const QString &attribute, const Value &value)
{
    AtspiElement *target = elementOf(element);
    if (!target)
        return failure;
    if (!target->object)
        return attributeUnsupported;
    GError *error = nullptr;
    bool done = false;
    if (attribute == valueAttribute) {
        const QString *text = std::get_if<QString>(&value);
        AtspiEditableText *editable = atspi_accessible_get_editable_text_iface(target->object);
        if (!text || !editable) {
            if (editable)
                g_object_unref(editable);
            return failure;
        }
        // Replaces the entire contents. The temporary UTF-8 array lives until the end of this
        // statement, so the pointer stays valid during the call.
        done = atspi_editable_text_set_text_contents(editable, text->toUtf8().constData(), &error);
        g_object_unref(editable);
    } else if (attribute == selectedTextRangeAttribute) {
        const TextRange *range = std::get_if<TextRange>(&value);
        std::optional<QString> text = textOf(target->object);
        AtspiText *textInterface = atspi_accessible_get_text_iface(target->object);
        if (!range || !text || !textInterface) {
            if (textInterface)
                g_object_unref(textInterface);
            return failure;
        }
        const gint start = gint(characterOffset(*text, range->location));
        // Each end is converted on its own, since a length in UTF-16 units is not a length in
        // characters: with a letter, an emoji and a letter, location 1 and length 2 become
        // characters 1 to 2.
        const gint end = gint(characterOffset(*text, range->location + range->length));
        // An empty range moves the caret. Otherwise an existing first selection is changed, and a
        // new one is added only when there is none.
        if (start == end) {
            done = atspi_text_set_caret_offset(textInterface, start, &error);
        } else if (atspi_text_get_n_selections(textInterface, nullptr) > 0) {
            done = atspi_text_set_selection(textInterface, 0, start, end, &error);
        } else {
            done = atspi_text_add_selection(textInterface, start, end, &error);
        }
        g_object_unref(textInterface);
    } else {
        return attributeUnsupported;
    }
    // The error text is discarded; the outcome rests on done alone.
    g_clear_error(&error);
    return done ? success : failure;
}

qint64 AtspiAccessibility::utf16Offset(const QString &text, qint64 characterOffset)
{
    qint64 units = 0, characters = 0;
    const qint64 length = text.size();
    // A surrogate pair advances two units for one character, while an unpaired surrogate counts as
    // one character of one unit.
    while (characters < characterOffset && units < length) {
        units +=
            (text.at(units).isHighSurrogate() && units + 1 < length && text.at(units + 1).isLowSurrogate()) ? 2 : 1;
        ++characters;
    }
    // An offset past the end keeps its excess instead of being clamped: in "ab", character 5 gives
    // 2 + 3 = 5. A negative offset gives 0.
    return units + std::max<qint64>(0, characterOffset - characters);
}

qint64 AtspiAccessibility::characterOffset(const QString &text, qint64 utf16Offset)
{
    qint64 units = 0, characters = 0;
    const qint64 length = text.size();
    // An offset in the middle of a surrogate pair is rounded up to the character after it: for a
    // single emoji, unit 1 gives character 1.
    while (units < utf16Offset && units < length) {
        units +=
            (text.at(units).isHighSurrogate() && units + 1 < length && text.at(units + 1).isLowSurrogate()) ? 2 : 1;
        ++characters;
    }
    // The excess is zero for offsets inside the text. Past the end it is carried over, so for a
    // single emoji unit 5 gives 1 + 3 = 4, which utf16Offset() turns back into 5.
    return characters + std::max<qint64>(0, utf16Offset - std::max(units, length));
}
