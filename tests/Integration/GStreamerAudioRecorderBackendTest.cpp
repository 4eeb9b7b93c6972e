/*
 * Exercises the GStreamer recorder, the microphone check and the AudioRecorder service above them
 * against a running PulseAudio server. Sound played into the sink vsink comes back through its
 * monitor source, is recorded into a temporary directory, and the file is then measured with
 * gst-discoverer-1.0. The fixture skips a case when no server answers and waits for the backend's
 * warm-up first. Some cases take the server or source away, by suspending the sink, naming a wrong
 * address or sending SIGSTOP, and hold the calls to their time limits plus a margin.
 */
#include "Platform/Linux/GStreamerAudioRecorderBackend.h"
#include "Platform/Linux/GStreamerAudioRecorder.h"
#include "Platform/Linux/GStreamerMicrophoneAuthorization.h"
#include "Platform/Linux/PosixPrivateFiles.h"
#include "Platform/PlatformError.h"
#include "Services/AudioRecorder.h"
#include "Support/TaskOutcome.h"
#include "Support/WaitUntil.h"
#include "Support/ZorvanError.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <csignal>
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

namespace {

// PulseAudio offers whatever is played into a sink as a source with the suffix .monitor, so
// playing into vsink feeds the recorder without a microphone.
const QString monitor = QStringLiteral("vsink.monitor");

// A failure is recorded but doesn't end the test. Its message drains the output, so the caller
// then usually parses an empty string.
QString run(const QString &program, const QStringList &arguments, int timeoutMs = 20000)
{
    QProcess process;
    // Merged, so that the failure text below also shows what the program wrote to stderr.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(timeoutMs) || process.exitCode() != 0)
        ADD_FAILURE() << program.toStdString() << " failed: " << process.readAll().toStdString();
    return QString::fromUtf8(process.readAll());
}

// The zero defaults stand for "not found" and fall below the lower bounds the tests check.
struct Discovered {
    QString caps;
    double duration = 0;
    int bitrateTag = 0;
};

Discovered discover(const QString &path)
{
    QString out = run("gst-discoverer-1.0", {"-v", path});
    Discovered found;
    auto audio = QRegularExpression(R"(audio #\d+: (.*))").match(out);
    found.caps = audio.captured(1);
    // "Duration: 0:01:02.500000000" gives 0 * 3600 + 1 * 60 + 2.5 = 62.5 seconds.
    auto duration = QRegularExpression(R"(Duration: (\d+):(\d+):([\d.]+))").match(out);
    if (duration.hasMatch())
        found.duration = duration.captured(1).toDouble() * 3600 + duration.captured(2).toDouble() * 60 +
                         duration.captured(3).toDouble();
    // The match has to begin a line, so "maximum bitrate:" is not taken for it. Without a match
    // the empty capture converts to 0.
    found.bitrateTag = QRegularExpression(R"(\n\s*bitrate: (\d+))").match(out).captured(1).toInt();
    return found;
}

// The stack's audio server, stopped with SIGSTOP until this goes out of scope.
class FrozenAudioServer {
public:
    FrozenAudioServer()
    {
        QFile file(qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/pulse/pid"));
        if (file.open(QIODevice::ReadOnly))
            pid = file.readAll().trimmed().toInt();
        // If the signal can't be sent, pid goes back to 0: frozen() then reports false and thaw()
        // has nothing to undo.
        if (pid > 0 && ::kill(pid, SIGSTOP) != 0)
            pid = 0;
    }
    // A failed ASSERT leaves the test early; the destructor still resumes the server, on which the
    // later cases depend.
    ~FrozenAudioServer() { thaw(); }
    void thaw()
    {
        // The check makes a second call harmless. It also matters because kill() with pid 0 would
        // signal the test's own process group.
        if (pid > 0)
            ::kill(pid, SIGCONT);
        pid = 0;
    }
    bool frozen() const { return pid > 0; }

private:
    pid_t pid = 0;
};

// The longest time between two ticks of a 10 ms timer on this thread.
class StallMeter {
public:
    StallMeter()
    {
        // Started before the timer, so a stall before the first tick counts too.
        sinceTick.start();
        timer.setInterval(10);
        timer.setTimerType(Qt::PreciseTimer);
        // restart() returns the time since the last tick and begins the next gap in one step.
        // Ticks arrive only while this thread runs its event loop, so blocking code shows up as a
        // long gap.
        QObject::connect(&timer, &QTimer::timeout, [this] { longest = std::max(longest, sinceTick.restart()); });
        timer.start();
    }
    // Includes the gap still open, so a stall that lasts up to this call is not missed.
    qint64 longestGapMs() const { return std::max(longest, sinceTick.elapsed()); }

private:
    QTimer timer;
    QElapsedTimer sinceTick;
    qint64 longest = 0;
};

class RecorderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        QProcess pactl;
        pactl.start("pactl", {"info"});
        if (!pactl.waitForFinished(5000) || pactl.exitCode() != 0)
            GTEST_SKIP() << "no PulseAudio server; run inside scripts/with-test-stack.sh";
        // The warm-up reads the environment that some cases change.
        ASSERT_TRUE(GStreamerAudioRecorderBackend::waitUntilWarm(std::chrono::seconds(10)));
    }

    std::shared_ptr<PlatformAudioRecorder> start(const QString &name)
    {
        // Kept in the fixture so that a test can pass the same path to discover() after stopping.
        path = dir.filePath(name);
        auto recorder = backend.makeRecorder(path, {});
        recorder->prepareToRecord();
        recorder->setMeteringEnabled(true);
        // EXPECT, because gtest's ASSERT macros only work in functions that return void. The
        // recorder is returned even when the start failed.
        EXPECT_TRUE(QCoro::waitFor(recorder->record()));
        return recorder;
    }

    // Waits, polling the meter the way the service does; returns the highest peak.
    static float meterFor(PlatformAudioRecorder &recorder, int ms, QProcess *until = nullptr)
    {
        // Starting at the floor means that a silent run returns exactly this value, which
        // SilenceStaysAtTheFloor compares for equality.
        float highest = GStreamerAudioRecorder::silenceFloor;
        QElapsedTimer timer;
        timer.start();
        // With a process given, ms is ignored and the loop lasts until the process ends. qWait()
        // runs the event loop, which lets the process state advance.
        while (until ? until->state() != QProcess::NotRunning : timer.elapsed() < ms) {
            QTest::qWait(100);
            recorder.updateMeters();
            highest = std::max(highest, recorder.peakPower(0));
        }
        return highest;
    }

    QTemporaryDir dir;
    QString path;
    GStreamerAudioRecorderBackend backend{monitor};
};

TEST_F(RecorderTest, RecordsSpokenAudioAsSixteenKilohertzMonoAac)
{
    const QString raw = dir.filePath("raw.wav"), speech = dir.filePath("speech.wav");
    run("espeak-ng", {"-w", raw, "Zorvan turns speech into text. This sentence is a recording test."});
    // Converted to the recorder's rate and channel count; soxi then gives the length that the
    // recording is measured against.
    run("sox", {raw, "-r", "16000", "-c", "1", speech});
    const double speechSeconds = run("soxi", {"-D", speech}).trimmed().toDouble();
    ASSERT_GT(speechSeconds, 2.0);

    auto recorder = start("speech.m4a");
    QProcess player;
    player.start("paplay", {"-d", "vsink", speech});
    const float peak = meterFor(*recorder, 0, &player);
    ASSERT_EQ(player.exitCode(), 0);
    // Read before stop(), after which the recorder reports 0.
    const double elapsed = recorder->currentTime();
    QCoro::waitFor(recorder->stop());
    EXPECT_EQ(recorder->currentTime(), 0);

    EXPECT_GT(peak, -40.0f);
    // The margin covers the player's start and the 100 ms polling step, both of which lengthen the
    // recording.
    EXPECT_NEAR(elapsed, speechSeconds, 0.6);
    Discovered file = discover(path);
    // GStreamer describes AAC as audio/mpeg with mpegversion 4.
    EXPECT_TRUE(file.caps.contains("audio/mpeg, mpegversion=(int)4")) << file.caps.toStdString();
    EXPECT_TRUE(file.caps.contains("rate=(int)16000")) << file.caps.toStdString();
    EXPECT_TRUE(file.caps.contains("channels=(int)1")) << file.caps.toStdString();
    EXPECT_NEAR(file.duration, speechSeconds, 0.6);
    EXPECT_NEAR(file.bitrateTag, 32000, 2000);
    // Bytes times 8 over seconds: 12,000 bytes in 3 s make 32,000 bit/s. The container's own bytes
    // count as well, hence a wider margin than for the tag.
    const double measuredBitrate = QFileInfo(path).size() * 8 / file.duration;
    EXPECT_NEAR(measuredBitrate, 32000, 6000);
}

TEST_F(RecorderTest, SilenceStaysAtTheFloor)
{
    auto recorder = start("silence.m4a");
    const float peak = meterFor(*recorder, 500);
    QCoro::waitFor(recorder->stop());
    EXPECT_EQ(peak, GStreamerAudioRecorder::silenceFloor);
    // Silence must still be written as audio, not dropped from the file.
    EXPECT_GT(discover(path).duration, 0.3);
}

TEST_F(RecorderTest, ShortRecordingReportsItsDuration)
{
    auto recorder = start("short.m4a");
    QTest::qWait(200);
    const double elapsed = recorder->currentTime();
    QCoro::waitFor(recorder->stop());
    EXPECT_NEAR(elapsed, 0.2, 0.08);
    // Wider than the margin for the clock: an AAC frame usually holds 1024 samples, 64 ms at 16
    // kHz, so 200 ms is only about three frames.
    EXPECT_NEAR(discover(path).duration, 0.2, 0.15);
}

TEST_F(RecorderTest, StopReturnsWhenTheSourceStalls)
{
    auto recorder = start("stalled.m4a");
    QTest::qWait(100);
    // A suspended sink stops feeding its monitor, so stop() can't count on further data arriving
    // to finish the file.
    run("pactl", {"suspend-sink", "vsink", "1"});
    QElapsedTimer timer;
    timer.start();
    // Both endings are accepted, a finished file or a PlatformError with a text; what counts is
    // that stop() returns in time.
    try {
        QCoro::waitFor(recorder->stop());
    } catch (const PlatformError &error) {
        EXPECT_FALSE(error.message().isEmpty());
    }
    // Resumed before the check because the other cases share this sink. The timer still runs, so
    // this call counts towards the limit.
    run("pactl", {"suspend-sink", "vsink", "0"});
    EXPECT_LT(timer.elapsed(), GStreamerAudioRecorder::stopTimeLimitMs + 500);
}

TEST_F(RecorderTest, StartFailsQuicklyWithoutAUsableSource)
{
    struct Case {
        const char *name;
        QByteArray pulseServer; // empty: the stack's server
        QString device;
    };
    const Case cases[] = {
        {"no audio server", "unix:/nonexistent/pulse/native", monitor},
        {"unknown source", {}, "no-such-source"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray saved = qgetenv("PULSE_SERVER");
        if (!c.pulseServer.isEmpty())
            qputenv("PULSE_SERVER", c.pulseServer);
        // Created after the variable is set, so that its connection goes to the server named by
        // this case.
        GStreamerAudioRecorderBackend failing(c.device);
        QElapsedTimer timer;
        timer.start();
        auto recorder = failing.makeRecorder(dir.filePath("failed.m4a"), {});
        recorder->prepareToRecord();
        // A start that fails resolves to false instead of throwing, and stopping afterwards must
        // be harmless.
        EXPECT_FALSE(QCoro::waitFor(recorder->record()));
        EXPECT_NO_THROW(QCoro::waitFor(recorder->stop()));
        EXPECT_LT(timer.elapsed(), GStreamerAudioRecorder::startTimeLimitMs + 500);
        if (!c.pulseServer.isEmpty()) {
            GStreamerMicrophoneAuthorization authorization(c.device);
            EXPECT_EQ(authorization.authorizationStatus(), MicrophoneAuthorization::Status::notDetermined);
            EXPECT_FALSE(QCoro::waitFor(authorization.requestAccess()));
            EXPECT_EQ(authorization.authorizationStatus(), MicrophoneAuthorization::Status::denied);
        }
        // qgetenv() returns an empty array for an unset variable, so empty means unset again, not
        // set to nothing.
        if (saved.isEmpty())
            qunsetenv("PULSE_SERVER");
        else
            qputenv("PULSE_SERVER", saved);
    }
}

TEST_F(RecorderTest, AFrozenAudioServerNeverStallsTheMainThread)
{
    AudioRecorder recorder(std::make_shared<GStreamerAudioRecorderBackend>(monitor),
                           std::make_shared<GStreamerMicrophoneAuthorization>(monitor),
                           std::make_shared<PosixPrivateFiles>(), dir.path());
    const QString recordings = dir.filePath(QStringLiteral("Zorvan"));
    // Turns the outcome into text; "started" can't be mistaken for an error description.
    const auto startFailure = [&]() -> QString {
        try {
            waitForRethrowing(recorder.startRecording());
        } catch (const ZorvanError &error) {
            return error.errorDescription();
        }
        return QStringLiteral("started");
    };

    // A recording that runs when the server stops still finishes its file.
    waitForRethrowing(recorder.startRecording());
    QTest::qWait(300);
    // From here on each block of this thread counts, including the test's own wait for
    // gst-discoverer.
    StallMeter meter;
    FrozenAudioServer server;
    ASSERT_TRUE(server.frozen());
    QElapsedTimer timer;
    timer.start();
    const AudioRecorder::FinishedRecording finished = waitForRethrowing(recorder.stopRecording());
    EXPECT_LT(timer.elapsed(), GStreamerAudioRecorder::stopTimeLimitMs + 300);
    EXPECT_GT(discover(finished.fileURL.toLocalFile()).duration, 0.1);
    // Removed so that the final look into the directory finds only what the failed start may have
    // left.
    QFile::remove(finished.fileURL.toLocalFile());

    // Its first check, made ahead, hangs; the request waits for it no longer than its limit.
    auto authorization = std::make_shared<GStreamerMicrophoneAuthorization>(monitor);
    EXPECT_EQ(authorization->authorizationStatus(), MicrophoneAuthorization::Status::notDetermined);
    timer.restart();
    EXPECT_FALSE(QCoro::waitFor(authorization->requestAccess()));
    EXPECT_LT(timer.elapsed(), GStreamerMicrophoneAuthorization::checkTimeLimitMs + 300);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(authorization->authorizationStatus(), MicrophoneAuthorization::Status::denied);

    timer.restart();
    EXPECT_EQ(startFailure(), "The app couldn't start recording from the microphone.");
    EXPECT_LT(timer.elapsed(), GStreamerAudioRecorder::startTimeLimitMs + 300);
    EXPECT_FALSE(recorder.isRecording());
    EXPECT_LT(meter.longestGapMs(), 100);

    // Once the server answers again, the given-up start winds down without a
    // file, and the microphone check sees the server.
    server.thaw();
    EXPECT_TRUE(waitUntil(
        [&] { return authorization->authorizationStatus() == MicrophoneAuthorization::Status::authorized; }, 5000));
    // Gives the abandoned start time to reach the server and clean up; checking at once could miss
    // a file that appears late.
    QTest::qWait(2000);
    EXPECT_TRUE(QDir(recordings).entryList(QDir::Files).isEmpty())
        << QDir(recordings).entryList().join(' ').toStdString();
    EXPECT_LT(meter.longestGapMs(), 100);
}

TEST_F(RecorderTest, MicrophoneIsAuthorizedWhenTheServerAnswers)
{
    GStreamerMicrophoneAuthorization authorization;
    EXPECT_EQ(authorization.authorizationStatus(), MicrophoneAuthorization::Status::notDetermined);
    EXPECT_TRUE(QCoro::waitFor(authorization.requestAccess()));
    EXPECT_EQ(authorization.authorizationStatus(), MicrophoneAuthorization::Status::authorized);
}

} // namespace
