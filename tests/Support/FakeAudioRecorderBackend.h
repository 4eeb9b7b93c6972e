#pragma once

#include "Platform/AudioRecorderBackend.h"
#include "Platform/PlatformError.h"

#include <QFile>
#include <QList>
#include <chrono>
#include <qcoro/qcorotimer.h>

// A platform recorder that plays back scripted peak levels and a settable
// current time. It writes a small file at its path when prepared, as the
// real one does, so that deletion can be observed.
class FakePlatformAudioRecorder : public PlatformAudioRecorder {
public:
    FakePlatformAudioRecorder(QString filePath, AudioRecorderBackend::Settings settings)
        : filePath(std::move(filePath)), settings(settings)
    {
    }

    bool prepareToRecord() override
    {
        ++prepareCount;
        QFile file(filePath);
        if (file.open(QIODevice::WriteOnly))
            file.write("fake m4a");
        return true;
    }
    void setMeteringEnabled(bool enabled) override { meteringEnabled = enabled; }
    QCoro::Task<bool> record() override
    {
        if (startDelay.count() > 0)
            co_await QCoro::sleepFor(startDelay);
        recording = recordStarts;
        co_return recordStarts;
    }
    QCoro::Task<> stop() override
    {
        ++stopCount;
        if (stopDelay.count() > 0)
            co_await QCoro::sleepFor(stopDelay);
        recording = false;
        stopped = true;
        if (stopThrows)
            throw PlatformError(QStringLiteral("The recording could not be finished."));
    }
    // Each update moves to the next scripted level; the last one repeats.
    void updateMeters() override
    {
        ++meterUpdateCount;
        if (!peakLevels.isEmpty())
            currentPeak = peakLevels.takeFirst();
    }
    float peakPower(int channel) const override
    {
        lastChannelRead = channel;
        return currentPeak;
    }
    double currentTime() const override { return stopped ? 0 : time; }

    const QString filePath;
    const AudioRecorderBackend::Settings settings;
    QList<float> peakLevels;
    float currentPeak = -160.0f;
    double time = 0;
    bool recordStarts = true;
    bool stopThrows = false;
    // How long record() and stop() stay suspended; none by default.
    std::chrono::milliseconds startDelay{0};
    std::chrono::milliseconds stopDelay{0};

    bool meteringEnabled = false;
    bool recording = false;
    bool stopped = false;
    int prepareCount = 0;
    int stopCount = 0;
    int meterUpdateCount = 0;
    mutable int lastChannelRead = -1;
};

// Makes fake recorders; the fields below are handed to each new one.
class FakeAudioRecorderBackend : public AudioRecorderBackend {
public:
    std::shared_ptr<PlatformAudioRecorder> makeRecorder(const QString &filePath, const Settings &settings) override
    {
        if (failsToCreate)
            throw PlatformError(createErrorMessage);
        auto recorder = std::make_shared<FakePlatformAudioRecorder>(filePath, settings);
        recorder->peakLevels = peakLevels;
        recorder->time = currentTime;
        recorder->recordStarts = recordStarts;
        recorder->stopThrows = stopThrows;
        recorder->startDelay = startDelay;
        recorder->stopDelay = stopDelay;
        recorders.append(recorder);
        return recorder;
    }

    std::shared_ptr<FakePlatformAudioRecorder> lastRecorder() const
    {
        return recorders.isEmpty() ? nullptr : recorders.last();
    }

    bool failsToCreate = false;
    QString createErrorMessage = QStringLiteral("The audio device could not be opened.");
    QList<float> peakLevels;
    double currentTime = 0;
    bool recordStarts = true;
    bool stopThrows = false;
    std::chrono::milliseconds startDelay{0};
    std::chrono::milliseconds stopDelay{0};

    QList<std::shared_ptr<FakePlatformAudioRecorder>> recorders;
};
