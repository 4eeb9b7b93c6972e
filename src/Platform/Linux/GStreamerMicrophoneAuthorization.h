#pragma once

#include "Platform/MicrophoneAuthorization.h"

#include <QString>

// Linux has no capture permission prompt: access is granted when a capture
// source of the audio server can be opened. Undecided until the first request;
// once asked, every status read checks again, so a server that comes or goes
// later is seen.
class GStreamerMicrophoneAuthorization : public MicrophoneAuthorization {
public:
    explicit GStreamerMicrophoneAuthorization(const QString &device = {});

    Status authorizationStatus() const override;
    QCoro::Task<bool> requestAccess() override;

private:
    bool canOpenSource() const;

    QString m_device;
    bool m_checked = false;
};
