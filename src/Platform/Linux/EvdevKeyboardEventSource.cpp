/*
 * Stands between the keyboards and the desktop: a reader thread takes the records of the grabbed
 * keyboards and writes them to one virtual keyboard, holding back Space while the tap's callback
 * on the main thread decides about it. The first monitor or tap opens the devices and starts the
 * thread; removing the last one stops it. Fn changes and Space events reach the main thread as
 * queued calls, and verdicts return under m_verdictMutex. The reader and postKeyStroke() both
 * write to the virtual keyboard, so its descriptor and key state are shared under m_output.mutex.
 */
#include "Platform/Linux/EvdevKeyboardEventSource.h"

#include "Platform/Linux/InputDeviceDirectoryWatcher.h"
#include "Platform/PlatformError.h"

#include <QGuiApplication>

#include <linux/input.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

static_assert(KEY_CNT == 768, "the virtual keyboard's key state covers every key code");

namespace {

using Clock = std::chrono::steady_clock;

// Continues after a partial write, so a record is not left cut in half. When the device's buffer
// is full it waits up to 100 ms for room and tries again; other errors end it with false.
bool writeAll(int fd, const char *data, std::size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN) {
                pollfd out{fd, POLLOUT, 0};
                ::poll(&out, 1, 100);
                continue;
            }
            return false;
        }
        data += written;
        size -= std::size_t(written);
    }
    return true;
}

input_event record(quint16 type, quint16 code, qint32 value)
{
    input_event event{};
    event.type = type;
    event.code = code;
    event.value = value;
    return event;
}

// Closes a group of records; programs reading the device act on the group when this arrives.
const input_event synReport = record(EV_SYN, SYN_REPORT, 0);

// Every device, whatever opened it: the reader thread waits in poll() only.
void setNonBlocking(int fd)
{
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// The records that arrived; bytes of one that arrived only in part wait in `partial`.
std::vector<input_event> takeRecords(std::string &partial, const char *data, std::size_t size)
{
    // With 24-byte records, 60 bytes give two records and leave 12 bytes in `partial` for the next
    // call. Copied out with memcpy because the string's bytes need not be aligned for input_event.
    partial.append(data, size);
    std::vector<input_event> records(partial.size() / sizeof(input_event));
    std::memcpy(records.data(), partial.data(), records.size() * sizeof(input_event));
    partial.erase(0, records.size() * sizeof(input_event));
    return records;
}

} // namespace

// One question from the reader to the main thread. Both sides hold it by shared_ptr, so an answer
// that comes after the reader gave up still has somewhere to go.
struct EvdevKeyboardEventSource::VerdictRequest {
    KeyEvent event;
    std::optional<Verdict> verdict; // under m_verdictMutex
};

// The reader thread and the keyboards it owns. Before the thread starts the
// main thread uses it to open and grab the keyboards already there.
class EvdevKeyboardEventSource::Reader {
public:
    // notAKeyboard is kept apart from failed because ensureDevicesOpen() takes only failures as a
    // sign of missing access.
    enum class Opening {
        opened,
        notAKeyboard,
        failed,
    };

    Reader(EvdevKeyboardEventSource &source, int wakeFd) : m_source(source), m_wakeFd(wakeFd) {}
    ~Reader()
    {
        // Matters when start-up is abandoned before the thread runs; run() empties the list itself
        // when it ends.
        for (const auto &keyboard : m_keyboards)
            keyboard->device.close();
    }

    Opening open(const std::string &name);
    // Grabs the keyboards that no longer wait for keys to be released.
    void grabWaitingKeyboards();
    void run();

private:
    // Starts ungrabbed, its input still reaching the desktop directly. Once grabbed, its input
    // gets there only through the virtual keyboard.
    struct Keyboard {
        std::string name;
        ino_t node = 0; // tells a node made anew from the one that was opened
        EvdevDevices::Keyboard device;
        bool isGrabbed = false;
        // From this time on it is grabbed even if a key still seems to be down.
        Clock::time_point grabDeadline;
        std::string partial;
        // What is physically held, including a swallowed Space; m_output.keysDown instead holds
        // what the desktop was told.
        std::set<quint16> keysDown;
    };

    void handleDirectoryChanges();
    // The node now under the name; 0 when there is none.
    ino_t nodeOf(const std::string &name) const;
    Keyboard *find(const std::string &name) const;
    // Whether it is still there.
    bool read(Keyboard &keyboard);
    void noteKey(Keyboard &keyboard, quint16 code, qint32 value);
    bool passesOn(quint16 code, qint32 value);
    // Space as the tap sees it, from its evdev value.
    KeyEvent spaceEvent(qint32 value) const;
    // Hands the tap, on the main thread, an event it has no say on.
    void tell(const KeyEvent &event) const;
    void updateFn();
    bool isHeldAnywhere(quint16 code) const;
    // Destroys the keyboard, so pointers to it are dead afterwards.
    void drop(Keyboard *keyboard);
    void readLights();
    void writeLights(const Keyboard &keyboard, std::vector<input_event> lights) const;
    void flush(std::vector<input_event> &output);

    EvdevKeyboardEventSource &m_source;
    int m_wakeFd;
    std::vector<std::unique_ptr<Keyboard>> m_keyboards;
    // False once reading the virtual keyboard failed. run() then polls -1 in its place, which
    // poll() skips; the failed descriptor would otherwise wake the loop over and over.
    bool m_isOutputReadable = true;
    std::string m_outputPartial;
    // The last value of each light the desktop set, for keyboards that are grabbed later.
    std::map<quint16, qint32> m_lights;
    bool m_isFnDown = false;
    // Whether the press of the Space now held was kept from the desktop; its release is judged by
    // this.
    bool m_spaceDownWasSwallowed = false;
};

EvdevKeyboardEventSource::Reader::Opening EvdevKeyboardEventSource::Reader::open(const std::string &name)
{
    // Read before opening: if the node is replaced in between, the stored number differs from the
    // new node's, and the next report of that name opens it again.
    const ino_t node = nodeOf(name);
    if (node == 0)
        return Opening::failed;
    std::optional<EvdevDevices::Keyboard> device;
    try {
        device = m_source.m_devices.openKeyboard(m_source.m_watcher->pathOf(name));
    } catch (const PlatformError &) {
        // No access yet: udev may still be setting its permissions.
        return Opening::failed;
    }
    if (!device)
        return Opening::notAKeyboard;
    setNonBlocking(device->fd);
    auto keyboard = std::make_unique<Keyboard>();
    keyboard->name = name;
    keyboard->node = node;
    keyboard->device = std::move(*device);
    keyboard->grabDeadline = Clock::now() + releaseWaitLimit;
    m_keyboards.push_back(std::move(keyboard));
    return Opening::opened;
}

void EvdevKeyboardEventSource::Reader::grabWaitingKeyboards()
{
    for (auto it = m_keyboards.begin(); it != m_keyboards.end();) {
        Keyboard &keyboard = **it;
        // A key held during the grab would have its press seen by the desktop but not its release,
        // so the grab waits until the keys are up or the deadline passes.
        if (keyboard.isGrabbed ||
            (Clock::now() < keyboard.grabDeadline && keyboard.device.isAnyKeyDown && keyboard.device.isAnyKeyDown())) {
            ++it;
            continue;
        }
        // What it sent so far reached the desktop already.
        char buffer[64 * sizeof(input_event)];
        // The loop ends because the descriptor is non-blocking: once the queue is empty, read()
        // returns -1.
        while (::read(keyboard.device.fd, buffer, sizeof buffer) > 0) {
        }
        if (keyboard.device.grab && !keyboard.device.grab()) {
            // Another program holds it.
            keyboard.device.close();
            it = m_keyboards.erase(it);
            continue;
        }
        keyboard.isGrabbed = true;
        // The desktop sends only changes, so a keyboard that joins late has to be given the
        // current lights.
        if (!m_lights.empty()) {
            std::vector<input_event> lights;
            for (const auto &[code, value] : m_lights)
                lights.push_back(record(EV_LED, code, value));
            writeLights(keyboard, lights);
        }
        ++it;
    }
}

void EvdevKeyboardEventSource::Reader::run()
{
    // The virtual keyboard and the watcher are set before this thread starts and reset after it is
    // joined, so both descriptors hold for the whole loop.
    const int outputFd = m_source.m_virtualKeyboard->fd;
    const int watcherFd = m_source.m_watcher->fd();
    std::vector<pollfd> polled;
    while (!m_source.m_isStopping) {
        grabWaitingKeyboards();
        const bool isWaiting = std::any_of(m_keyboards.begin(), m_keyboards.end(),
                                           [](const auto &keyboard) { return !keyboard->isGrabbed; });
        // Places 0 to 2 are fixed and the keyboards follow, so polled[3] belongs to
        // m_keyboards[0]. The list must not change between here and the filling of `ready`.
        polled.clear();
        polled.push_back({m_wakeFd, POLLIN, 0});
        polled.push_back({watcherFd, POLLIN, 0});
        polled.push_back({m_isOutputReadable ? outputFd : -1, POLLIN, 0});
        for (const auto &keyboard : m_keyboards)
            polled.push_back({keyboard->device.fd, POLLIN, 0});
        // While a keyboard waits to be grabbed, the loop comes round every 10 ms to check its keys
        // and deadline; otherwise it sleeps until something arrives.
        if (::poll(polled.data(), polled.size(), isWaiting ? 10 : -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        // The wake pipe is written only to stop the thread, so its byte need not be read.
        if (polled[0].revents != 0)
            break;

        // Taken by their place in `polled` before any is read, as dropping one moves the others.
        std::vector<Keyboard *> ready;
        for (std::size_t i = 3; i < polled.size(); ++i) {
            if (polled[i].revents != 0)
                ready.push_back(m_keyboards[i - 3].get());
        }
        for (Keyboard *keyboard : ready) {
            if (!read(*keyboard))
                drop(keyboard);
        }
        if (polled[2].revents != 0)
            readLights();
        // Comes after the keyboards in `ready` were read, because it can drop some of them and
        // leave those pointers dangling.
        if (polled[1].revents != 0)
            handleDirectoryChanges();
    }
    // Closing gives up the grabs while the main thread waits in join(); the virtual keyboard is
    // closed after that.
    for (const auto &keyboard : m_keyboards)
        keyboard->device.close();
    m_keyboards.clear();
}

void EvdevKeyboardEventSource::Reader::handleDirectoryChanges()
{
    using Kind = InputDeviceDirectoryWatcher::Change::Kind;
    for (const InputDeviceDirectoryWatcher::Change &change : m_source.m_watcher->readChanges()) {
        Keyboard *known = find(change.name);
        switch (change.kind) {
        case Kind::appeared:
            // The same name again is a new device (one re-created after a suspend), unless it is the node we hold.
            if (known && known->node == nodeOf(change.name))
                break;
            if (known)
                drop(known);
            open(change.name);
            break;
        // The second chance for a node that could not be opened when it appeared because udev had
        // not yet set its permissions.
        case Kind::permissionsChanged:
            if (!known)
                open(change.name);
            break;
        case Kind::vanished:
            if (known)
                drop(known);
            break;
        // Single changes were missed, so the held keyboards are compared with what the directory
        // contains now.
        case Kind::lostTrack: {
            const std::vector<std::string> names = m_source.m_watcher->deviceNames();
            std::vector<Keyboard *> gone;
            for (const auto &keyboard : m_keyboards) {
                // A node made anew under the same name counts as gone too, and the loop below
                // opens the new one. The keyboards are collected first because drop() changes the
                // list being walked.
                if (std::find(names.begin(), names.end(), keyboard->name) == names.end() ||
                    keyboard->node != nodeOf(keyboard->name))
                    gone.push_back(keyboard.get());
            }
            for (Keyboard *keyboard : gone)
                drop(keyboard);
            for (const std::string &name : names) {
                if (!find(name))
                    open(name);
            }
            break;
        }
        }
    }
}

ino_t EvdevKeyboardEventSource::Reader::nodeOf(const std::string &name) const
{
    struct stat node {};
    return ::stat(m_source.m_watcher->pathOf(name).c_str(), &node) == 0 ? node.st_ino : 0;
}

EvdevKeyboardEventSource::Reader::Keyboard *EvdevKeyboardEventSource::Reader::find(const std::string &name) const
{
    for (const auto &keyboard : m_keyboards) {
        if (keyboard->name == name)
            return keyboard.get();
    }
    return nullptr;
}

bool EvdevKeyboardEventSource::Reader::read(Keyboard &keyboard)
{
    char buffer[64 * sizeof(input_event)];
    const ssize_t count = ::read(keyboard.device.fd, buffer, sizeof buffer);
    // An interruption or an empty queue is harmless. Other errors, such as ENODEV after
    // unplugging, report the keyboard as gone, and run() drops it.
    if (count < 0)
        return errno == EINTR || errno == EAGAIN;
    if (count == 0)
        return false; // the stream ended: gone
    if (!keyboard.isGrabbed)
        return true; // reached the desktop by itself

    std::vector<input_event> output;
    for (const input_event &event : takeRecords(keyboard.partial, buffer, std::size_t(count))) {
        // The lights it reports are the ones set on it, already known to the desktop.
        if (event.type == EV_LED)
            continue;
        if (event.type == EV_KEY) {
            // Noted before the verdict and also for a key that is then swallowed, so Fn and Space
            // states follow the physical keys.
            noteKey(keyboard, event.code, event.value);
            // What came before reaches the desktop without waiting for the verdict.
            if (event.code == evdevSpaceKeyCode && m_source.m_isTapEnabled)
                flush(output);
            // A swallowed Space loses just its key record; the scan code and SYN records around it
            // still go out.
            if (!passesOn(event.code, event.value))
                continue;
        }
        output.push_back(event);
    }
    flush(output);
    return true;
}

void EvdevKeyboardEventSource::Reader::noteKey(Keyboard &keyboard, quint16 code, qint32 value)
{
    // The value is 1 for a press, 2 for an auto-repeat and 0 for a release; a repeat inserts a
    // code that is normally there already.
    if (value != 0)
        keyboard.keysDown.insert(code);
    else
        keyboard.keysDown.erase(code);
    if (code == evdevFnKeyCode)
        updateFn();
    if (code == evdevSpaceKeyCode)
        m_source.m_isSpaceDown = isHeldAnywhere(code);
}

void EvdevKeyboardEventSource::Reader::updateFn()
{
    // With Fn held on two keyboards, releasing it on one changes nothing and no event is sent.
    const bool isDown = isHeldAnywhere(evdevFnKeyCode);
    if (isDown == m_isFnDown)
        return;
    m_isFnDown = isDown;
    const quint64 flags = isDown ? functionKeyFlag : 0;
    EvdevKeyboardEventSource *source = &m_source;
    // Queued, so the handlers run on the source's own thread. Qt discards the call if the source
    // is destroyed first.
    QMetaObject::invokeMethod(
        source, [source, flags] { source->deliverFlags(flags); }, Qt::QueuedConnection);
}

bool EvdevKeyboardEventSource::Reader::isHeldAnywhere(quint16 code) const
{
    return std::any_of(m_keyboards.begin(), m_keyboards.end(),
                       [code](const auto &keyboard) { return keyboard->keysDown.count(code) != 0; });
}

bool EvdevKeyboardEventSource::Reader::passesOn(quint16 code, qint32 value)
{
    if (code != evdevSpaceKeyCode)
        return true;

    // Stays true without an enabled tap or without an answer, so Space keeps working when nobody
    // decides.
    bool passOn = true;
    if (m_source.m_isTapEnabled) {
        EvdevKeyboardEventSource *source = &m_source;
        auto request = std::make_shared<VerdictRequest>();
        request->event = spaceEvent(value);
        QMetaObject::invokeMethod(
            source,
            [source, request] {
                const Verdict verdict = source->deliverKeyEvent(request->event);
                {
                    // Set under the mutex the reader waits with, so the answer cannot slip in
                    // between its check and its sleep unnoticed.
                    std::lock_guard lock(source->m_verdictMutex);
                    request->verdict = verdict;
                }
                source->m_verdictChanged.notify_all();
            },
            Qt::QueuedConnection);

        // The wait releases the mutex and ends on a verdict, on the time limit or on stopping.
        // Stopping must end it because the main thread is then in join() and cannot run the queued
        // call.
        std::unique_lock lock(source->m_verdictMutex);
        source->m_verdictChanged.wait_for(lock, source->m_verdictTimeLimit,
                                          [&] { return request->verdict.has_value() || source->m_isStopping.load(); });
        if (request->verdict) {
            passOn = *request->verdict == Verdict::passOn;
        } else if (!source->m_isStopping) {
            // The main thread is too slow: the tap goes off until it is enabled again,
            // and the late verdict is ignored.
            source->m_isTapEnabled = false;
            lock.unlock();
            tell(KeyEvent{KeyEvent::Type::tapDisabledByTimeout});
        }
    }

    // Auto-repeats (2) leave the flag alone, so it describes the original press until the release
    // clears it.
    if (value == 1) {
        m_spaceDownWasSwallowed = !passOn;
    } else if (value == 0) {
        // A release whose press reached the desktop must reach it too, or the key stays down there.
        if (!m_spaceDownWasSwallowed)
            passOn = true;
        m_spaceDownWasSwallowed = false;
    }
    return passOn;
}

KeyboardEventSource::KeyEvent EvdevKeyboardEventSource::Reader::spaceEvent(qint32 value) const
{
    // A press (1) and a repeat (2) both become keyDown, told apart by the third value, 0 or 1; a
    // release (0) becomes keyUp.
    return KeyEvent{value == 0 ? KeyEvent::Type::keyUp : KeyEvent::Type::keyDown, spaceKeyCode, value == 2 ? 1 : 0,
                    m_isFnDown ? functionKeyFlag : 0};
}

void EvdevKeyboardEventSource::Reader::tell(const KeyEvent &event) const
{
    EvdevKeyboardEventSource *source = &m_source;
    QMetaObject::invokeMethod(
        source, [source, event] { source->deliverKeyEvent(event); }, Qt::QueuedConnection);
}

void EvdevKeyboardEventSource::Reader::drop(Keyboard *keyboard)
{
    const auto it = std::find_if(m_keyboards.begin(), m_keyboards.end(),
                                 [keyboard](const auto &known) { return known.get() == keyboard; });
    // Kept alive past the erase because its held keys are needed below. With it out of the list,
    // isHeldAnywhere() counts the other keyboards alone.
    std::unique_ptr<Keyboard> gone = std::move(*it);
    m_keyboards.erase(it);
    gone->device.close();

    // Its held keys would stay down in the desktop: release those no other keyboard holds.
    std::vector<input_event> releases;
    {
        std::lock_guard lock(m_source.m_output.mutex);
        // If Shift is held on two keyboards and one is unplugged, no release is sent. A swallowed
        // Space gets none either, since the desktop never saw it go down.
        for (const quint16 code : gone->keysDown) {
            if (!isHeldAnywhere(code) && code < m_source.m_output.keysDown.size() && m_source.m_output.keysDown[code])
                releases.push_back(record(EV_KEY, code, 0));
        }
        if (!releases.empty()) {
            releases.push_back(synReport);
            m_source.writeOutputLocked(releases);
        }
    }
    if (gone->keysDown.count(evdevSpaceKeyCode) && !isHeldAnywhere(evdevSpaceKeyCode)) {
        m_source.m_isSpaceDown = false;
        m_spaceDownWasSwallowed = false;
        // The trigger learns of the release; there is nothing left to swallow, so no verdict is awaited.
        if (m_source.m_isTapEnabled)
            tell(spaceEvent(0));
    }
    // Fn held on the dropped keyboard now counts as released, and the monitors are told.
    updateFn();
}

void EvdevKeyboardEventSource::Reader::readLights()
{
    char buffer[64 * sizeof(input_event)];
    const ssize_t count = ::read(m_source.m_virtualKeyboard->fd, buffer, sizeof buffer);
    if (count < 0 && (errno == EINTR || errno == EAGAIN))
        return;
    if (count <= 0) {
        m_isOutputReadable = false;
        return;
    }
    std::vector<input_event> lights;
    for (const input_event &event : takeRecords(m_outputPartial, buffer, std::size_t(count))) {
        if (event.type == EV_LED) {
            m_lights[event.code] = event.value;
            lights.push_back(event);
        }
    }
    if (lights.empty())
        return;
    // Keyboards still waiting are given the lights from m_lights when they are grabbed.
    for (const auto &keyboard : m_keyboards) {
        if (keyboard->isGrabbed)
            writeLights(*keyboard, lights);
    }
}

void EvdevKeyboardEventSource::Reader::writeLights(const Keyboard &keyboard, std::vector<input_event> lights) const
{
    lights.push_back(synReport);
    // A keyboard that cannot take them (opened read-only) keeps its lights.
    [[maybe_unused]] const ssize_t ignored =
        ::write(keyboard.device.fd, lights.data(), lights.size() * sizeof(input_event));
}

void EvdevKeyboardEventSource::Reader::flush(std::vector<input_event> &output)
{
    if (output.empty())
        return;
    // Held for the whole batch, so a stroke from postKeyStroke() cannot land in the middle of it.
    // Clearing the batch lets read() go on filling it after an early flush.
    std::lock_guard lock(m_source.m_output.mutex);
    m_source.writeOutputLocked(output);
    output.clear();
}

EvdevKeyboardEventSource::EvdevKeyboardEventSource(EvdevDevices devices, std::function<bool()> isApplicationActive,
                                                   std::chrono::milliseconds verdictTimeLimit, QObject *parent)
    : QObject(parent), m_devices(std::move(devices)), m_isApplicationActive(std::move(isApplicationActive)),
      m_verdictTimeLimit(verdictTimeLimit)
{
}

EvdevKeyboardEventSource::~EvdevKeyboardEventSource()
{
    // With no monitor and no tap left, the release below goes ahead and joins the reader while the
    // members it uses still exist.
    m_monitors.clear();
    m_tap.reset();
    m_tapCallback = nullptr;
    releaseDevicesIfUnused();
}

bool EvdevKeyboardEventSource::isQtApplicationActive()
{
    return qGuiApp && QGuiApplication::applicationState() == Qt::ApplicationActive;
}

std::optional<KeyboardEventSource::Token> EvdevKeyboardEventSource::addGlobalFlagsMonitor(FlagsHandler handler)
{
    if (!ensureDevicesOpen())
        return std::nullopt;
    // Monitors and the tap draw from the same counter, so their tokens never coincide.
    const Token token = m_nextToken++;
    // The flag decides when deliverFlags() calls the handler: true while the application is
    // inactive, false while it is active.
    m_monitors[token] = Monitor{true, std::move(handler)};
    return token;
}

std::optional<KeyboardEventSource::Token> EvdevKeyboardEventSource::addLocalFlagsMonitor(FlagsHandler handler)
{
    if (!ensureDevicesOpen())
        return std::nullopt;
    const Token token = m_nextToken++;
    m_monitors[token] = Monitor{false, std::move(handler)};
    return token;
}

void EvdevKeyboardEventSource::removeMonitor(Token monitor)
{
    m_monitors.erase(monitor);
    releaseDevicesIfUnused();
}

std::optional<KeyboardEventSource::Token> EvdevKeyboardEventSource::createKeyTap(KeyTapCallback callback)
{
    // One tap is all the trigger needs; a second would have to share the verdict.
    if (m_tap || !ensureDevicesOpen())
        return std::nullopt;
    m_tap = m_nextToken++;
    m_tapCallback = std::move(callback);
    // A new tap starts switched off; Space passes unasked until enableKeyTap().
    m_isTapEnabled = false;
    return m_tap;
}

void EvdevKeyboardEventSource::enableKeyTap(Token tap, bool enabled)
{
    // A token that is not the current tap's is ignored. Enabling also brings back a tap that was
    // switched off by a time-out.
    if (m_tap == tap)
        m_isTapEnabled = enabled;
}

void EvdevKeyboardEventSource::invalidateKeyTap(Token tap)
{
    if (m_tap != tap)
        return;
    // Events already queued for the tap still arrive, but deliverKeyEvent() then finds no callback
    // and answers passOn.
    m_isTapEnabled = false;
    m_tap.reset();
    m_tapCallback = nullptr;
    releaseDevicesIfUnused();
}

bool EvdevKeyboardEventSource::isSpaceKeyDown() const
{
    // Follows the physical key on the grabbed keyboards, swallowed or not, and is reset to false
    // when the devices are released.
    return m_isSpaceDown;
}

// The order matters: watcher, wake pipe, scan of the keyboards, virtual keyboard, first grabs,
// thread. The virtual keyboard follows the scan so that it can send whatever the keyboards found
// can. A step that fails undoes the earlier ones, so a later call can start afresh.
bool EvdevKeyboardEventSource::ensureDevicesOpen()
{
    if (m_isOpen)
        return true;
    try {
        m_watcher = std::make_unique<InputDeviceDirectoryWatcher>(m_devices.directory);
    } catch (const PlatformError &) {
        return false;
    }
    if (::pipe2(m_wakeFds, O_CLOEXEC | O_NONBLOCK) != 0) {
        m_watcher.reset();
        return false;
    }
    const auto fail = [this] {
        ::close(m_wakeFds[0]);
        ::close(m_wakeFds[1]);
        m_wakeFds[0] = m_wakeFds[1] = -1;
        m_watcher.reset();
        return false;
    };

    // Watched before the scan, so a keyboard that comes meanwhile is not missed.
    auto reader = std::make_unique<Reader>(*this, m_wakeFds[0]);
    bool hasKeyboard = false;
    bool hasFailed = false;
    for (const std::string &name : m_watcher->deviceNames()) {
        const Reader::Opening opening = reader->open(name);
        hasKeyboard = hasKeyboard || opening == Reader::Opening::opened;
        hasFailed = hasFailed || opening == Reader::Opening::failed;
    }
    // Keyboards that cannot be opened mean no access; none at all may still come.
    if (hasFailed && !hasKeyboard) {
        // Closes the keyboards opened so far, before the watcher and the pipe go.
        reader.reset();
        return fail();
    }
    try {
        m_virtualKeyboard = m_devices.openVirtualKeyboard();
    } catch (const PlatformError &) {
        reader.reset();
        return fail();
    }
    setNonBlocking(m_virtualKeyboard->fd);
    {
        std::lock_guard lock(m_output.mutex);
        m_output.fd = m_virtualKeyboard->fd;
        m_output.keysDown.reset();
    }
    // Still true from an earlier release; the new thread would leave its loop at once.
    m_isStopping = false;
    m_isSpaceDown = false;
    // Needs the virtual keyboard in place, as a grabbed key would otherwise reach nobody. Done
    // here so that keyboards with no key down are grabbed before the call returns.
    reader->grabWaitingKeyboards();
    // The thread takes ownership of the reader, and the main thread does not touch it from here
    // on.
    m_reader = std::thread([reader = std::move(reader)] { reader->run(); });
    m_isOpen = true;
    return true;
}

void EvdevKeyboardEventSource::releaseDevicesIfUnused()
{
    // Called after every removal; it acts only when the last monitor and the tap are gone.
    if (!m_isOpen || !m_monitors.empty() || m_tap)
        return;
    {
        // Set under the mutex so that a reader about to wait for a verdict either sees it or is
        // woken by the notification.
        std::lock_guard lock(m_verdictMutex);
        m_isStopping = true;
    }
    m_verdictChanged.notify_all();
    const char wake = 1;
    // Wakes the reader from a poll() that may have no time limit.
    [[maybe_unused]] const ssize_t ignored = ::write(m_wakeFds[1], &wake, 1);
    // The descriptors and the watcher may go only after this, as the reader uses them until it
    // ends.
    m_reader.join();
    ::close(m_wakeFds[0]);
    ::close(m_wakeFds[1]);
    m_wakeFds[0] = m_wakeFds[1] = -1;
    m_watcher.reset();
    {
        // Makes postKeyStroke() refuse before the device is closed, so it cannot write to a
        // descriptor that is gone or reused.
        std::lock_guard lock(m_output.mutex);
        m_output.fd = -1;
        m_output.keysDown.reset();
    }
    if (m_virtualKeyboard->close)
        m_virtualKeyboard->close();
    m_virtualKeyboard.reset();
    m_isSpaceDown = false;
    m_isOpen = false;
}

// The caller holds m_output.mutex, so the key state and the written records change together.
bool EvdevKeyboardEventSource::writeOutputLocked(const std::vector<input_event> &records)
{
    for (const input_event &event : records) {
        // An auto-repeat changes nothing; the device keeps its keys as they were.
        if (event.type == EV_KEY && event.code < m_output.keysDown.size() && event.value != 2)
            m_output.keysDown[event.code] = event.value != 0;
    }
    return writeAll(m_output.fd, reinterpret_cast<const char *>(records.data()), records.size() * sizeof(input_event));
}

// Control (29) with V (47), neither held, gives eight records: 29 down, SYN, 47 down, SYN, 47 up,
// SYN, 29 up, SYN. They go out as one batch under the lock, so no typed key comes between them.
bool EvdevKeyboardEventSource::postKeyStroke(quint16 keyCode, const std::vector<quint16> &modifierCodes)
{
    if (keyCode >= m_output.keysDown.size())
        return false;
    std::lock_guard lock(m_output.mutex);
    if (m_output.fd < 0)
        return false;
    std::vector<input_event> records;
    std::vector<quint16> pressed;
    for (const quint16 modifier : modifierCodes) {
        // A modifier the desktop already has down is used as it is and not released afterwards, as
        // the user is still holding it. `pressed` lists those that have to be undone.
        if (modifier < m_output.keysDown.size() && !m_output.keysDown[modifier]) {
            records.push_back(record(EV_KEY, modifier, 1));
            pressed.push_back(modifier);
        }
    }
    if (!records.empty())
        records.push_back(synReport);
    // A key held down already needs a release first, or its press would change nothing.
    if (m_output.keysDown[keyCode]) {
        records.push_back(record(EV_KEY, keyCode, 0));
        records.push_back(synReport);
    }
    records.push_back(record(EV_KEY, keyCode, 1));
    records.push_back(synReport);
    records.push_back(record(EV_KEY, keyCode, 0));
    records.push_back(synReport);
    for (auto it = pressed.rbegin(); it != pressed.rend(); ++it)
        records.push_back(record(EV_KEY, *it, 0));
    if (!pressed.empty())
        records.push_back(synReport);
    return writeOutputLocked(records);
}

void EvdevKeyboardEventSource::deliverFlags(quint64 modifierFlags)
{
    const bool toLocal = m_isApplicationActive && m_isApplicationActive();
    // Copied before any is called, because a handler may add or remove monitors and so disturb the
    // loop over the map.
    std::vector<FlagsHandler> handlers;
    for (const auto &[token, monitor] : m_monitors) {
        // While the application is active, toLocal is true and the monitors with isGlobal false
        // match; while it is inactive, the global ones do.
        if (monitor.isGlobal != toLocal)
            handlers.push_back(monitor.handler);
    }
    for (const FlagsHandler &handler : handlers)
        handler(FlagsEvent{modifierFlags});
}

KeyboardEventSource::Verdict EvdevKeyboardEventSource::deliverKeyEvent(const KeyEvent &event)
{
    // A queued event can arrive after its tap was invalidated.
    if (!m_tap || !m_tapCallback)
        return Verdict::passOn;
    // The callback may invalidate its own tap, which clears m_tapCallback; the copy keeps it alive
    // until it returns.
    const KeyTapCallback callback = m_tapCallback;
    return callback(event);
}
