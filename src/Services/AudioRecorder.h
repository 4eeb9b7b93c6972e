#pragma once

#include "Platform/AudioRecorderBackend.h"
#include "Platform/MicrophoneAuthorization.h"
#include "Platform/PrivateFiles.h"

#include <QDir>
#include <QString>
#include <QUrl>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class QTimer;

// Records the microphone into one AAC file per dictation and tracks the
// loudest peak, so recordings without speech can be dropped.
// Main thread only.
class AudioRecorder {
public:
    struct FinishedRecording {
        QUrl fileURL;
        double duration = 0;
        float maxPeakPower = -160.0f;
    };

    enum class PermissionState { authorized, denied, notDetermined };

    static constexpr float silenceFloor = -160.0f;
    static constexpr int meterIntervalMilliseconds = 100;

    // `temporaryDirectory` is the root that holds the "Zorvan" recordings
    // folder; by default this user's private runtime directory, never the
    // shared /tmp. The folder is made owner-only when a recording starts, and
    // one that is a symbolic link or another user's is refused.
    AudioRecorder(std::shared_ptr<AudioRecorderBackend> backend,
                  std::shared_ptr<MicrophoneAuthorization> microphoneAuthorization,
                  std::shared_ptr<PrivateFiles> privateFiles,
                  const QString &temporaryDirectory = defaultTemporaryDirectory());
    static QString defaultTemporaryDirectory();
    ~AudioRecorder();
    AudioRecorder(const AudioRecorder &) = delete;
    AudioRecorder &operator=(const AudioRecorder &) = delete;

    // Starts a new recording. Throws the backend's PlatformError, or
    // ZorvanError::recordingFailed when recording does not start. Suspends
    // while the platform starts; the caller keeps this object alive.
    QCoro::Task<> startRecording();
    // Ends the running recording and keeps its file. Throws
    // ZorvanError::noRecordingInProgress when idle. The recorder is idle at
    // once; the call suspends until the file is finished.
    QCoro::Task<FinishedRecording> stopRecording();
    // Ends the running recording, if any, and deletes its file. Never fails.
    void cancelRecording();
    // Deletes the recordings a killed run left behind: called at start, by the
    // one running instance, before any recording exists. Never fails.
    static void removeLeftoverRecordings(const PrivateFiles &privateFiles,
                                         const QString &temporaryDirectory = defaultTemporaryDirectory());
    // Whether the microphone may be used; asks only when undecided.
    QCoro::Task<bool> requestPermission();

    bool isRecording() const { return m_recorder != nullptr; }
    float maxPeakPower() const { return m_maxPeakPower; }
    std::optional<QUrl> currentRecordingURL() const { return m_currentRecordingURL; }
    const QUrl &recordingsDirectory() const { return m_recordingsDirectory; }
    const AudioRecorderBackend::Settings &settings() const { return m_settings; }

private:
    struct Made {
        std::shared_ptr<PlatformAudioRecorder> recorder;
        QUrl fileURL;
    };
    static QString recordingsFolder(const QString &temporaryDirectory);
    Made makeRecorder();
    void startMeterPolling(std::shared_ptr<PlatformAudioRecorder> recorder);
    void takeMeterReading(PlatformAudioRecorder &recorder);
    // Drops the timer, recorder and URL; returns the recorder so the caller can stop it.
    std::shared_ptr<PlatformAudioRecorder> becomeIdle();

    std::shared_ptr<AudioRecorderBackend> m_backend;
    std::shared_ptr<MicrophoneAuthorization> m_microphoneAuthorization;
    std::shared_ptr<PrivateFiles> m_privateFiles;

    std::shared_ptr<PlatformAudioRecorder> m_recorder;
    std::optional<QUrl> m_currentRecordingURL;
    std::unique_ptr<QTimer> m_meterTimer;
    float m_maxPeakPower = silenceFloor;
    const QUrl m_recordingsDirectory;
    const AudioRecorderBackend::Settings m_settings;
};
