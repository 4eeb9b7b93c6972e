#pragma once

#include "Platform/AudioRecorderBackend.h"

// Records through GStreamer: the capture source (PulseAudio) is encoded to
// AAC in an MPEG-4 audio file.
class GStreamerAudioRecorderBackend : public AudioRecorderBackend {
public:
    // An empty device records from the audio server's default source.
    explicit GStreamerAudioRecorderBackend(const QString &device = {});

    std::shared_ptr<PlatformAudioRecorder> makeRecorder(const QString &filePath, const Settings &settings) override;

    // Initialises GStreamer once per process; throws PlatformError when it cannot.
    static void ensureInitialized();

private:
    QString m_device;
};
