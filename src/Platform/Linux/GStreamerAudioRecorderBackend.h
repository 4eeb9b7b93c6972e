#pragma once

#include "Platform/AudioRecorderBackend.h"

#include <chrono>

typedef struct _GstElement GstElement;

// Records through GStreamer: the capture source (PulseAudio) is encoded to
// AAC in an MPEG-4 audio file.
//
// Making the backend warms the audio path once per process on a thread of
// its own: GStreamer and its plugin registry, every element of a recording
// (a few buffers of a test tone go through the encoder and muxer) and a
// connection to the audio server. No capture stream is opened, so nothing of
// the microphone is used before a recording starts.
class GStreamerAudioRecorderBackend : public AudioRecorderBackend {
public:
    // An empty device records from the audio server's default source.
    explicit GStreamerAudioRecorderBackend(const QString &device = {});

    std::shared_ptr<PlatformAudioRecorder> makeRecorder(const QString &filePath, const Settings &settings) override;

    // Initialises GStreamer once per process; throws PlatformError when it cannot.
    static void ensureInitialized();
    // Gives a capture source (pulsesrc) its device and the client name.
    static void configureCaptureSource(GstElement *source, const QString &device);
    // Whether a capture source can connect to the audio server; it may block.
    static bool canOpenCaptureSource(const QString &device);
    // Whether the warm-up has run to its end within the limit; for measurements.
    static bool waitUntilWarm(std::chrono::milliseconds limit);

private:
    static void warmUp(const QString &device);

    QString m_device;
};
