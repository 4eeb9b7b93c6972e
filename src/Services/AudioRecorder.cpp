#include "Services/AudioRecorder.h"

#include "Platform/PlatformError.h"
#include "Platform/PrivateFiles.h"
#include "Support/PrivateFolder.h"
#include "Support/ZorvanError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTimer>
#include <QUuid>
#include <cmath>

AudioRecorder::AudioRecorder(std::shared_ptr<AudioRecorderBackend> backend,
                             std::shared_ptr<MicrophoneAuthorization> microphoneAuthorization,
                             std::shared_ptr<PrivateFiles> privateFiles, const QString &temporaryDirectory)
    : m_backend(std::move(backend)), m_microphoneAuthorization(std::move(microphoneAuthorization)),
      m_privateFiles(std::move(privateFiles)),
      m_recordingsDirectory(QUrl::fromLocalFile(recordingsFolder(temporaryDirectory))),
      m_settings(AudioRecorderBackend::Settings{16000, 1, 32000, 64})
{
}

AudioRecorder::~AudioRecorder() = default;

QString AudioRecorder::recordingsFolder(const QString &temporaryDirectory)
{
    return QDir(temporaryDirectory).filePath(QStringLiteral("Zorvan"));
}

QString AudioRecorder::defaultTemporaryDirectory()
{
    return PrivateFolder::userRuntimeDirectory();
}

AudioRecorder::Made AudioRecorder::makeRecorder()
{
    const QString directory = m_recordingsDirectory.toLocalFile();
    m_privateFiles->ensureFolder(directory);
    const QString fileName = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".m4a");
    const QString filePath = QDir(directory).filePath(fileName);
    // Created owner-only before the recorder opens it, whatever the umask.
    if (!m_privateFiles->createFile(filePath))
        throw PlatformError(QStringLiteral("Couldn't create the recording ") + filePath + QStringLiteral("."));
    try {
        auto recorder = m_backend->makeRecorder(filePath, m_settings);
        return {std::move(recorder), QUrl::fromLocalFile(filePath)};
    } catch (...) {
        QFile::remove(filePath);
        throw;
    }
}

void AudioRecorder::removeLeftoverRecordings(const PrivateFiles &privateFiles, const QString &temporaryDirectory)
{
    const QString directory = recordingsFolder(temporaryDirectory);
    if (!QFileInfo(directory).isDir())
        return;
    try {
        // Only a folder of our own is cleaned.
        privateFiles.ensureFolder(directory);
    } catch (const PlatformError &) {
        return;
    }
    static const QRegularExpression recordingName(
        QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.m4a$"));
    const QDir folder(directory);
    for (const QString &name : folder.entryList(QDir::Files | QDir::System | QDir::Hidden)) {
        const QString path = folder.filePath(name);
        if (recordingName.match(name).hasMatch())
            QFile::remove(path);
    }
}

QCoro::Task<> AudioRecorder::startRecording()
{
    Made made = makeRecorder();
    made.recorder->prepareToRecord();
    made.recorder->setMeteringEnabled(true);
    m_maxPeakPower = silenceFloor;
    // Named apart from the co_await: g++ 12 can destroy a temporary inside a
    // co_await expression twice.
    QCoro::Task<bool> starting = made.recorder->record();
    const bool started = co_await std::move(starting);
    if (!started) {
        // Preparing may already have created the file; nobody will ever see it.
        QFile::remove(made.fileURL.toLocalFile());
        throw ZorvanError::recordingFailed();
    }
    takeMeterReading(*made.recorder);
    startMeterPolling(made.recorder);
    m_recorder = std::move(made.recorder);
    m_currentRecordingURL = made.fileURL;
}

void AudioRecorder::takeMeterReading(PlatformAudioRecorder &recorder)
{
    recorder.updateMeters();
    const float peak = recorder.peakPower(0);
    // A comparison with NaN is false, so NaN keeps the old value.
    if (peak > m_maxPeakPower)
        m_maxPeakPower = peak;
}

void AudioRecorder::startMeterPolling(std::shared_ptr<PlatformAudioRecorder> recorder)
{
    m_meterTimer.reset();
    auto timer = std::make_unique<QTimer>();
    timer->setInterval(meterIntervalMilliseconds);
    timer->setTimerType(Qt::CoarseTimer);
    // The timer dies with this object, so the tick never outlives it.
    QObject::connect(timer.get(), &QTimer::timeout, [this, recorder] { takeMeterReading(*recorder); });
    timer->start();
    m_meterTimer = std::move(timer);
}

std::shared_ptr<PlatformAudioRecorder> AudioRecorder::becomeIdle()
{
    m_meterTimer.reset();
    auto recorder = std::move(m_recorder);
    m_recorder.reset();
    m_currentRecordingURL.reset();
    m_maxPeakPower = silenceFloor;
    return recorder;
}

QCoro::Task<AudioRecorder::FinishedRecording> AudioRecorder::stopRecording()
{
    if (!m_recorder || !m_currentRecordingURL)
        throw ZorvanError::noRecordingInProgress();
    takeMeterReading(*m_recorder);
    // A stopped recorder reports 0, so read the time first.
    const double duration = m_recorder->currentTime();
    const FinishedRecording finished{*m_currentRecordingURL, duration, m_maxPeakPower};
    auto recorder = becomeIdle();
    try {
        QCoro::Task<> stopping = recorder->stop();
        co_await std::move(stopping);
    } catch (...) {
        // The caller never gets this file, so nobody else would delete it.
        QFile::remove(finished.fileURL.toLocalFile());
        throw;
    }
    co_return finished;
}

void AudioRecorder::cancelRecording()
{
    if (!m_recorder || !m_currentRecordingURL)
        return;
    const QUrl fileURL = *m_currentRecordingURL;
    auto recorder = becomeIdle();
    // Nobody waits for the stop: the recording is discarded anyway, and the
    // file is gone for every reader once it is removed.
    QFile::remove(fileURL.toLocalFile());
    // The task is eager: it runs to its first suspension now and finishes on its own.
    QCoro::Task<> discarding = [](std::shared_ptr<PlatformAudioRecorder> stopping) -> QCoro::Task<> {
        try {
            QCoro::Task<> stop = stopping->stop();
            co_await std::move(stop);
        } catch (...) {
        }
    }(std::move(recorder));
    (void)discarding;
}

QCoro::Task<bool> AudioRecorder::requestPermission()
{
    // Keep the authorization alive across the wait, whatever happens to this object.
    auto authorization = m_microphoneAuthorization;
    const auto status = authorization->authorizationStatus();
    if (status != MicrophoneAuthorization::Status::notDetermined)
        co_return status == MicrophoneAuthorization::Status::authorized;
    co_return co_await authorization->requestAccess();
}
