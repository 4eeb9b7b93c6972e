#pragma once

#include <qcoro/qcorotask.h>

// Whether the process may capture audio.
class MicrophoneAuthorization {
public:
    enum class Status { notDetermined, restricted, denied, authorized };

    virtual ~MicrophoneAuthorization() = default;
    virtual Status authorizationStatus() const = 0;
    // Asks for access; answers whether it was granted.
    virtual QCoro::Task<bool> requestAccess() = 0;
};
