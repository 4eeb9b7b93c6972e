#pragma once

#include "Platform/MicrophoneAuthorization.h"

#include <QString>
#include <memory>

// Linux has no capture permission prompt: access is granted when a capture
// source of the audio server can be opened. Undecided until the first request.
//
// Opening the source talks to the audio server, which may not answer, so it
// never happens on the caller's thread: a status read returns the last answer
// at once and, when that answer is a refusal or has grown old, checks again in
// the background (one check at a time), so that a server that comes or goes
// is seen by a later read. A request waits, suspended, for a fresh check for
// at most checkTimeLimitMs, unless an earlier check granted access less than
// grantedAnswerLifetimeMs ago. The first check runs when the object is made.
class GStreamerMicrophoneAuthorization : public MicrophoneAuthorization {
public:
    static constexpr int checkTimeLimitMs = 1500;
    // A granted answer is checked again once it is this old.
    static constexpr int grantedAnswerLifetimeMs = 10 * 60 * 1000;

    explicit GStreamerMicrophoneAuthorization(const QString &device = {});

    Status authorizationStatus() const override;
    QCoro::Task<bool> requestAccess() override;

    struct State;

private:
    std::shared_ptr<State> m_state;
};
