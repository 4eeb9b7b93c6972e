#pragma once

#include "Platform/KeyboardEventSource.h"

#include <map>

// Scripted keyboard: each source can be refused, flags events are fed through
// either monitor, key events through the tap (whose verdict is returned), and
// the tap can be switched off as the system would.
class FakeKeyboardEventSource : public KeyboardEventSource {
public:
    struct Tap {
        KeyTapCallback callback;
        bool isEnabled = false;
    };

    std::optional<Token> addGlobalFlagsMonitor(FlagsHandler handler) override
    {
        if (refusesGlobalMonitor)
            return std::nullopt;
        globalMonitors[nextToken] = std::move(handler);
        return nextToken++;
    }
    std::optional<Token> addLocalFlagsMonitor(FlagsHandler handler) override
    {
        if (refusesLocalMonitor)
            return std::nullopt;
        localMonitors[nextToken] = std::move(handler);
        return nextToken++;
    }
    void removeMonitor(Token monitor) override
    {
        globalMonitors.erase(monitor);
        localMonitors.erase(monitor);
    }
    std::optional<Token> createKeyTap(KeyTapCallback callback) override
    {
        if (refusesKeyTap)
            return std::nullopt;
        taps[nextToken] = Tap{std::move(callback)};
        return nextToken++;
    }
    void enableKeyTap(Token tap, bool enabled) override
    {
        ++enableCallCount;
        taps.at(tap).isEnabled = enabled;
    }
    void invalidateKeyTap(Token tap) override { taps.erase(tap); }
    bool isSpaceKeyDown() const override { return isSpaceDown; }

    int installedSourceCount() const { return int(globalMonitors.size() + localMonitors.size() + taps.size()); }

    void sendGlobalFlags(quint64 flags)
    {
        for (const auto &[token, handler] : std::map(globalMonitors))
            handler(FlagsEvent{flags});
    }
    void sendLocalFlags(quint64 flags)
    {
        for (const auto &[token, handler] : std::map(localMonitors))
            handler(FlagsEvent{flags});
    }
    void sendGlobalFn(bool down) { sendGlobalFlags(down ? functionKeyFlag : 0); }
    void sendLocalFn(bool down) { sendLocalFlags(down ? functionKeyFlag : 0); }

    // Through every enabled tap; passed on unless one swallows it. The keyboard's
    // own Space state follows even when no tap is enabled.
    Verdict sendKey(const KeyEvent &event)
    {
        if (event.keyCode == spaceKeyCode && event.type == KeyEvent::Type::keyDown)
            isSpaceDown = true;
        if (event.keyCode == spaceKeyCode && event.type == KeyEvent::Type::keyUp)
            isSpaceDown = false;
        Verdict verdict = Verdict::passOn;
        for (const auto &[token, tap] : std::map(taps)) {
            if (tap.isEnabled && tap.callback(event) == Verdict::swallow)
                verdict = Verdict::swallow;
        }
        return verdict;
    }
    Verdict sendKeyDown(quint16 keyCode, bool fnFlag = false, bool isAutoRepeat = false)
    {
        return sendKey({KeyEvent::Type::keyDown, keyCode, isAutoRepeat ? 1 : 0, fnFlag ? functionKeyFlag : 0});
    }
    Verdict sendKeyUp(quint16 keyCode, bool fnFlag = false)
    {
        return sendKey({KeyEvent::Type::keyUp, keyCode, 0, fnFlag ? functionKeyFlag : 0});
    }
    Verdict sendSpaceDown(bool fnFlag = false, bool isAutoRepeat = false)
    {
        return sendKeyDown(spaceKeyCode, fnFlag, isAutoRepeat);
    }
    Verdict sendSpaceUp(bool fnFlag = false) { return sendKeyUp(spaceKeyCode, fnFlag); }

    // The system switches every tap off; it tells them so at once unless
    // `notifies` is false (then through notifyTapsDisabled later).
    void disableTaps(KeyEvent::Type reason, bool notifies = true)
    {
        for (auto &[token, tap] : taps)
            tap.isEnabled = false;
        if (notifies)
            notifyTapsDisabled(reason);
    }
    void notifyTapsDisabled(KeyEvent::Type reason)
    {
        for (const auto &[token, tap] : std::map(taps))
            tap.callback(KeyEvent{reason});
    }

    bool refusesGlobalMonitor = false;
    bool refusesLocalMonitor = false;
    bool refusesKeyTap = false;
    bool isSpaceDown = false;

    std::map<Token, FlagsHandler> globalMonitors;
    std::map<Token, FlagsHandler> localMonitors;
    std::map<Token, Tap> taps;
    int enableCallCount = 0;
    Token nextToken = 1;
};
