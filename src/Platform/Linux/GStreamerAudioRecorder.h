#pragma once

#include "Platform/AudioRecorderBackend.h"

#include <gst/gst.h>
#include <memory>

// One recording: pulsesrc ! audioconvert ! audioresample ! caps ! level !
// audioconvert ! voaacenc ! aacparse ! mp4mux ! filesink.
//
// Every state change runs on a worker thread of the recorder's own: an audio
// server that stops answering can hold one for half a minute, and the caller
// (the main thread) only ever waits for the time limits below, suspended.
// A start given up at its limit is wound down by the worker whenever the
// server lets it, and the file it may have created is removed then.
class GStreamerAudioRecorder : public PlatformAudioRecorder {
public:
    static constexpr float silenceFloor = -160.0f;
    // How long record() waits for audio to flow, and stop() for the file to be finished.
    static constexpr int startTimeLimitMs = 1500;
    static constexpr int stopTimeLimitMs = 2000;

    // Throws PlatformError when an element is missing.
    GStreamerAudioRecorder(const QString &filePath, const AudioRecorderBackend::Settings &settings,
                           const QString &device);
    ~GStreamerAudioRecorder() override;
    GStreamerAudioRecorder(const GStreamerAudioRecorder &) = delete;
    GStreamerAudioRecorder &operator=(const GStreamerAudioRecorder &) = delete;

    bool prepareToRecord() override;
    void setMeteringEnabled(bool enabled) override;
    QCoro::Task<bool> record() override;
    QCoro::Task<> stop() override;
    void updateMeters() override;
    float peakPower(int channel) const override;
    double currentTime() const override;

    // The pipeline, for measurements; the encoder element is named "encoder".
    GstElement *pipeline() const;

    struct State;

private:
    std::shared_ptr<State> m_state;
    bool m_recording = false;
};
