#pragma once

#include <QString>
#include <memory>
#include <qcoro/qcorotask.h>

// One platform recording to one file. Starting and finishing may take a while
// (the audio server is another process), so both suspend the caller instead
// of blocking its thread.
class PlatformAudioRecorder {
public:
    virtual ~PlatformAudioRecorder() = default;
    virtual bool prepareToRecord() = 0;
    virtual void setMeteringEnabled(bool enabled) = 0;
    // Whether recording started.
    virtual QCoro::Task<bool> record() = 0;
    // Finalises the file. May throw PlatformError when the file cannot be finished.
    virtual QCoro::Task<> stop() = 0;
    virtual void updateMeters() = 0;
    // Peak level of a channel since the last update, in dB (may be -inf or NaN).
    virtual float peakPower(int channel) const = 0;
    // Seconds recorded so far; 0 once stopped.
    virtual double currentTime() const = 0;
};

// Makes platform recorders.
class AudioRecorderBackend {
public:
    struct Settings {
        int sampleRate = 16000;
        int numberOfChannels = 1;
        int encoderBitRate = 32000;
        int encoderAudioQuality = 64; // medium
    };

    virtual ~AudioRecorderBackend() = default;
    // Throws PlatformError when the recorder cannot be created.
    virtual std::shared_ptr<PlatformAudioRecorder> makeRecorder(const QString &filePath, const Settings &settings) = 0;
};
