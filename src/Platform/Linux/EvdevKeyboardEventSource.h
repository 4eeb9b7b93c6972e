#pragma once

#include "Platform/KeyboardEventSource.h"
#include "Platform/Linux/EvdevDevices.h"

#include <QObject>
#include <atomic>
#include <bitset>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class InputDeviceDirectoryWatcher;
struct input_event;

// The keyboard through evdev: every keyboard in the device directory is grabbed
// exclusively and its events are re-emitted through one virtual keyboard
// (uinput), except the Space events the tap swallows. Fn is KEY_FN, Space
// KEY_SPACE. Keyboards that appear later are grabbed as they come; one that
// vanishes has its held keys released on the virtual keyboard. Light changes
// the desktop writes to the virtual keyboard are passed on to every keyboard.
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
    // A keyboard found with keys down is grabbed once they are up, or after
    // this long: a key held across the grab would stay down in the desktop.
    static constexpr std::chrono::milliseconds releaseWaitLimit{1000};

    // Devices are opened when the first monitor or tap is installed and
    // released when the last one is removed. The installation gives none when
    // the virtual keyboard cannot be made, or when keyboards exist but none
    // could be opened; the next installation tries again.
    explicit EvdevKeyboardEventSource(EvdevDevices devices = EvdevDevices::system(),
                                      std::function<bool()> isApplicationActive = &isQtApplicationActive,
                                      std::chrono::milliseconds verdictTimeLimit = defaultVerdictTimeLimit,
                                      QObject *parent = nullptr);
    ~EvdevKeyboardEventSource() override;

    static bool isQtApplicationActive();

    std::optional<Token> addGlobalFlagsMonitor(FlagsHandler handler) override;
    std::optional<Token> addLocalFlagsMonitor(FlagsHandler handler) override;
    void removeMonitor(Token monitor) override;
    std::optional<Token> createKeyTap(KeyTapCallback callback) override;
    void enableKeyTap(Token tap, bool enabled) override;
    void invalidateKeyTap(Token tap) override;
    bool isSpaceKeyDown() const override;

    // Types one key (evdev codes) with the modifiers held, on the virtual
    // keyboard, in one piece between the keyboards' own records. Modifiers
    // already down there stay down, and no key it presses is left down. False,
    // with nothing written, when the virtual keyboard is not open. Any thread.
    bool postKeyStroke(quint16 keyCode, const std::vector<quint16> &modifierCodes);

private:
    struct Monitor {
        bool isGlobal = false;
        FlagsHandler handler;
    };
    struct VerdictRequest;
    class Reader;

    // What the virtual keyboard has been sent; shared by the reader and posters.
    struct Output {
        std::mutex mutex;
        int fd = -1;
        std::bitset<768> keysDown; // KEY_CNT
    };

    bool ensureDevicesOpen();
    void releaseDevicesIfUnused();
    // Under m_output.mutex: writes the records and follows the keys they press and release.
    bool writeOutputLocked(const std::vector<input_event> &records);
    void deliverFlags(quint64 modifierFlags);
    Verdict deliverKeyEvent(const KeyEvent &event);

    EvdevDevices m_devices;
    std::function<bool()> m_isApplicationActive;
    std::chrono::milliseconds m_verdictTimeLimit;

    // Main thread only.
    Token m_nextToken = 1;
    std::map<Token, Monitor> m_monitors;
    std::optional<Token> m_tap;
    KeyTapCallback m_tapCallback;
    bool m_isOpen = false;
    std::unique_ptr<InputDeviceDirectoryWatcher> m_watcher; // read by the reader while open
    std::optional<EvdevDevices::VirtualKeyboard> m_virtualKeyboard;
    int m_wakeFds[2] = {-1, -1};

    // Shared with the reader.
    std::thread m_reader;
    std::atomic<bool> m_isTapEnabled = false;
    std::atomic<bool> m_isStopping = false;
    std::atomic<bool> m_isSpaceDown = false;
    std::mutex m_verdictMutex;
    std::condition_variable m_verdictChanged;
    Output m_output;
};
