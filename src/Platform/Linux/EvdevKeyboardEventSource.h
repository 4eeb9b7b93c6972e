#pragma once

#include "Platform/KeyboardEventSource.h"

#include <QObject>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// The keyboard through evdev: every keyboard under /dev/input is grabbed
// exclusively and its events are re-emitted through one uinput device, except
// the Space events the tap swallows. Fn is KEY_FN, Space KEY_SPACE.
//
// A reader thread does the copying. It never waits for the main thread except
// for a Space press or release while the tap is enabled; then it waits at most
// `verdictTimeLimit`, passes the event on when the limit runs out and reports
// the tap as disabled by a time-out, so a stuck main thread never freezes the
// keyboard.
//
// Flags changes go to the global monitors while another application is active
// and to the local monitors while this one is, so each reaches exactly one side.
class EvdevKeyboardEventSource : public QObject, public KeyboardEventSource {
    Q_OBJECT

public:
    static constexpr quint16 evdevFnKeyCode = 464;   // KEY_FN
    static constexpr quint16 evdevSpaceKeyCode = 57; // KEY_SPACE
    static constexpr std::chrono::milliseconds defaultVerdictTimeLimit{200};

    // Open descriptors: input devices to read input_event records from, and
    // the output to write the re-emitted records to.
    struct Devices {
        std::vector<int> inputFds;
        int outputFd = -1;
        // Releases grabs and closes the descriptors; called once, after the
        // reader has stopped.
        std::function<void()> close;
    };
    // Throws PlatformError when the devices cannot be opened.
    using DeviceOpener = std::function<Devices()>;

    // Devices are opened when the first monitor or tap is installed and
    // released when the last one is removed; an opening failure makes that
    // installation give none, and the next installation tries again.
    explicit EvdevKeyboardEventSource(DeviceOpener openDevices = &openSystemDevices,
                                      std::function<bool()> isApplicationActive = &isQtApplicationActive,
                                      std::chrono::milliseconds verdictTimeLimit = defaultVerdictTimeLimit,
                                      QObject *parent = nullptr);
    ~EvdevKeyboardEventSource() override;

    // Every keyboard under /dev/input, grabbed, and a uinput device able to
    // emit what they can. Throws PlatformError.
    static Devices openSystemDevices();
    static bool isQtApplicationActive();

    std::optional<Token> addGlobalFlagsMonitor(FlagsHandler handler) override;
    std::optional<Token> addLocalFlagsMonitor(FlagsHandler handler) override;
    void removeMonitor(Token monitor) override;
    std::optional<Token> createKeyTap(KeyTapCallback callback) override;
    void enableKeyTap(Token tap, bool enabled) override;
    void invalidateKeyTap(Token tap) override;

private:
    struct Monitor {
        bool isGlobal = false;
        FlagsHandler handler;
    };
    struct VerdictRequest;

    bool ensureDevicesOpen();
    void releaseDevicesIfUnused();
    void readLoop(std::vector<int> inputFds, int outputFd, int wakeFd);
    // On the reader thread: whether to pass the event on.
    bool passesOn(quint16 code, qint32 value);
    void deliverFlags(quint64 modifierFlags);
    Verdict deliverKeyEvent(const KeyEvent &event);

    DeviceOpener m_openDevices;
    std::function<bool()> m_isApplicationActive;
    std::chrono::milliseconds m_verdictTimeLimit;

    // Main thread only.
    Token m_nextToken = 1;
    std::map<Token, Monitor> m_monitors;
    std::optional<Token> m_tap;
    KeyTapCallback m_tapCallback;
    std::optional<Devices> m_devices;
    int m_wakeFds[2] = {-1, -1};

    // Shared with the reader.
    std::thread m_reader;
    std::atomic<bool> m_isTapEnabled = false;
    std::atomic<bool> m_isStopping = false;
    std::mutex m_verdictMutex;
    std::condition_variable m_verdictChanged;

    // Reader thread only.
    bool m_isFnDown = false;
    bool m_spaceDownWasSwallowed = false;
};
