#pragma once

#include "Platform/AudioRecorderBackend.h"

#include <condition_variable>
#include <gst/gst.h>
#include <mutex>
#include <optional>
#include <vector>

// One recording: pulsesrc ! audioconvert ! audioresample ! caps ! level !
// audioconvert ! voaacenc ! aacparse ! mp4mux ! filesink.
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
    bool record() override;
    void stop() override;
    void updateMeters() override;
    float peakPower(int channel) const override;
    double currentTime() const override;

    // The pipeline, for measurements; the encoder element is named "encoder".
    GstElement *pipeline() const { return m_pipeline; }

private:
    static GstBusSyncReply onBusMessage(GstBus *bus, GstMessage *message, gpointer self);
    static GstPadProbeReturn onEncoderBuffer(GstPad *pad, GstPadProbeInfo *info, gpointer self);
    void takeLevel(const GstStructure *structure);
    void shutDown();

    GstElement *m_pipeline = nullptr;
    GstElement *m_level = nullptr;
    GstPad *m_afterSource = nullptr;
    int m_channels = 1;
    bool m_recording = false;

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_audioFlowing = false;
    bool m_finished = false;
    std::optional<QString> m_error;
    std::vector<float> m_pendingPeaks; // highest peak per channel since the last update
    std::vector<float> m_peaks;        // as of the last update
};
