#pragma once

#include "Platform/MicrophoneAuthorization.h"

#include <chrono>
#include <qcoro/qcorotimer.h>

// Microphone authorization with a settable status and a scripted answer to
// the request. A request records itself and, like the real prompt, decides
// the status.
class FakeMicrophoneAuthorization : public MicrophoneAuthorization {
public:
    Status authorizationStatus() const override { return status; }
    QCoro::Task<bool> requestAccess() override
    {
        ++requestCount;
        if (answerDelay.count() > 0)
            co_await QCoro::sleepFor(answerDelay);
        status = grants ? Status::authorized : Status::denied;
        co_return grants;
    }

    Status status = Status::notDetermined;
    bool grants = true;
    std::chrono::milliseconds answerDelay{0};
    int requestCount = 0;
};
