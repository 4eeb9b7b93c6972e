/*
 * Exercises the recorder with a scripted audio backend and a scripted permission source, while the
 * folders and files it handles are real ones under a temporary root. The fixture builds one
 * recorder per test around shared fakes, and a test sets fields on those fakes before a start to
 * decide how the next recording behaves. From there the tests follow the recorder from idle to
 * recording and back by stop, cancel or failure, checking its state, the backend's counters and
 * what is left on disk. The last tests cover what surrounds a recording: the folder's ownership
 * and mode, leftover files, the default directory and the microphone permission.
 */
#include "Services/AudioRecorder.h"
#include "Platform/Linux/PosixPrivateFiles.h"
#include "Platform/PlatformError.h"
#include "Support/FakeAudioRecorderBackend.h"
#include "Support/FakeMicrophoneAuthorization.h"
#include "Support/FileMode.h"
#include "Support/ScopedEnvironmentVariable.h"
#include "Support/TaskOutcome.h"
#include "Support/ZorvanError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <qcoro/qcorotask.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// NaN compares false with every number, itself included, so the cases below expect the real number
// the peak should hold, never NaN.
constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float minusInfinity = -std::numeric_limits<float>::infinity();

class AudioRecorderTest : public ::testing::Test {
protected:
    // Declaration order matters here: the recorder is built from the three members above it, and
    // it is destroyed before the root deletes the directory it records into.
    QTemporaryDir root;
    std::shared_ptr<FakeAudioRecorderBackend> backend = std::make_shared<FakeAudioRecorderBackend>();
    std::shared_ptr<FakeMicrophoneAuthorization> authorization = std::make_shared<FakeMicrophoneAuthorization>();
    AudioRecorder recorder{backend, authorization, std::make_shared<PosixPrivateFiles>(), root.path()};

    // The fixture does not create this folder, so a test can put a file, a link or nothing at all
    // in its place before the first start.
    QString folder() const { return root.filePath("Zorvan"); }

    // Idle means all three at once: not recording, no URL, and the peak back at its floor of -160
    // rather than at the last recording's value.
    void expectIdle() const
    {
        EXPECT_FALSE(recorder.isRecording());
        EXPECT_FALSE(recorder.currentRecordingURL().has_value());
        EXPECT_EQ(recorder.maxPeakPower(), -160.0f);
    }

    // Other exception types pass through and fail the test by themselves. If nothing is thrown,
    // the failure is recorded first, so the value returned at the end only satisfies the signature
    // and cannot make a test pass.
    template <typename Operation> ZorvanError::Case zorvanErrorOf(Operation operation)
    {
        try {
            operation();
        } catch (const ZorvanError &error) {
            return error.errorCase();
        }
        ADD_FAILURE() << "no ZorvanError";
        return ZorvanError::Case::apiFailure;
    }
};

TEST_F(AudioRecorderTest, TwoRecordingsUseTwoFreshFilesInTheZorvanFolderAndKeepThem)
{
    EXPECT_FALSE(QFileInfo::exists(folder())) << "construction touches no file";
    expectIdle();

    waitForRethrowing(recorder.startRecording());
    const auto first = waitForRethrowing(recorder.stopRecording());
    waitForRethrowing(recorder.startRecording());
    const auto second = waitForRethrowing(recorder.stopRecording());

    // The name must be an upper-case UUID with the m4a suffix and nothing before or after it,
    // which the anchors enforce.
    const QRegularExpression name("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.m4a$");
    for (const auto &finished : {first, second}) {
        ASSERT_TRUE(finished.fileURL.isLocalFile());
        const QFileInfo file(finished.fileURL.toLocalFile());
        EXPECT_EQ(file.absolutePath(), QFileInfo(folder()).absoluteFilePath());
        EXPECT_TRUE(name.match(file.fileName()).hasMatch()) << file.fileName().toStdString();
        EXPECT_TRUE(file.exists());
    }
    EXPECT_NE(first.fileURL, second.fileURL);

    // The backend keeps a recorder for each recording. This is an ASSERT because the next line
    // indexes the list.
    ASSERT_EQ(backend->recorders.size(), 2);
    const auto recorderMade = backend->recorders[0];
    EXPECT_EQ(recorderMade->filePath, first.fileURL.toLocalFile());
    EXPECT_EQ(recorderMade->settings.sampleRate, 16000);
    EXPECT_EQ(recorderMade->settings.numberOfChannels, 1);
    EXPECT_EQ(recorderMade->settings.encoderBitRate, 32000);
    EXPECT_EQ(recorderMade->settings.encoderAudioQuality, 64);
    EXPECT_EQ(recorderMade->prepareCount, 1);
    EXPECT_TRUE(recorderMade->meteringEnabled);
    EXPECT_EQ(recorderMade->lastChannelRead, 0);
}

TEST_F(AudioRecorderTest, StopReportsTheTimeReadBeforeStoppingAndReturnsToIdle)
{
    backend->currentTime = 0.2;
    waitForRethrowing(recorder.startRecording());
    EXPECT_TRUE(recorder.isRecording());
    EXPECT_TRUE(recorder.currentRecordingURL().has_value());

    const auto finished = waitForRethrowing(recorder.stopRecording());
    EXPECT_DOUBLE_EQ(finished.duration, 0.2);
    EXPECT_EQ(backend->lastRecorder()->stopCount, 1);
    expectIdle();

    // A second stop is refused before it reaches the backend, which is why the stop count stays at
    // 1 below.
    EXPECT_EQ(zorvanErrorOf([&] { waitForRethrowing(recorder.stopRecording()); }),
              ZorvanError::Case::noRecordingInProgress);
    EXPECT_EQ(backend->lastRecorder()->stopCount, 1);
}

TEST_F(AudioRecorderTest, PeakIsRaisedOnlyByHigherReadingsFromTheSilenceFloor)
{
    // The first level is read at start, the second at stop.
    const struct {
        QList<float> levels;
        float expected;
    } cases[] = {
        {{-30, -50}, -30},    {{-50, -30}, -30},  {{nan, -40}, -40},
        {{-40, nan}, -40},    {{nan, nan}, -160}, {{-350, minusInfinity}, -160},
        {{-160, -160}, -160}, {{-12.5f, 0}, 0},
    };
    // For {-30, -50} the start raises the peak from -160 to -30, and the lower reading at stop
    // leaves it there. For {-350, minus infinity} both readings lie under the floor, so -160
    // remains.
    for (const auto &testCase : cases) {
        backend->peakLevels = testCase.levels;
        waitForRethrowing(recorder.startRecording());
        const auto finished = waitForRethrowing(recorder.stopRecording());
        EXPECT_EQ(finished.maxPeakPower, testCase.expected) << testCase.levels[0] << ", " << testCase.levels[1];
        // The peak is handed over in the result and reset in the recorder, so no case starts from
        // the level of the one before.
        EXPECT_EQ(recorder.maxPeakPower(), -160.0f);
    }
}

TEST_F(AudioRecorderTest, MeterPollRaisesThePeakWhileRecordingAndEndsWithTheRecording)
{
    // Without the poll, start and stop alone would read -60 and -50.
    backend->peakLevels = {-60, -50, -5, -70};
    waitForRethrowing(recorder.startRecording());
    QTest::qWait(450);
    const auto polled = backend->lastRecorder();
    // Four updates are enough to get through the whole script: the third reading lifts the peak to
    // -5 and the fourth, -70, must not lower it.
    EXPECT_GE(polled->meterUpdateCount, 4);
    EXPECT_EQ(recorder.maxPeakPower(), -5.0f);

    const auto finished = waitForRethrowing(recorder.stopRecording());
    EXPECT_EQ(finished.maxPeakPower, -5.0f);
    // The count is taken after the stop has finished, so any increase during the next 250 ms would
    // come from a poll that outlived its recording.
    const int updatesAtStop = polled->meterUpdateCount;
    QTest::qWait(250);
    EXPECT_EQ(polled->meterUpdateCount, updatesAtStop);
}

TEST_F(AudioRecorderTest, CancelDeletesTheFileAndReturnsToIdle)
{
    recorder.cancelRecording(); // idle: nothing happens
    expectIdle();
    EXPECT_TRUE(backend->recorders.isEmpty());

    // The second pass makes the backend's stop throw. Cancelling has to swallow that error, as
    // nothing here catches it, and still delete the file.
    for (bool stopThrows : {false, true}) {
        backend->stopThrows = stopThrows;
        backend->peakLevels = {-20};
        waitForRethrowing(recorder.startRecording());
        // The path is copied now because the recorder gives up its URL when it is cancelled.
        const QString path = recorder.currentRecordingURL()->toLocalFile();
        ASSERT_TRUE(QFileInfo::exists(path));
        EXPECT_EQ(recorder.maxPeakPower(), -20.0f);

        recorder.cancelRecording();
        EXPECT_FALSE(QFileInfo::exists(path)) << stopThrows;
        EXPECT_EQ(backend->lastRecorder()->stopCount, 1);
        expectIdle();
    }
}

TEST_F(AudioRecorderTest, AFailingStopStillLeavesTheRecorderIdleAndTheFileGone)
{
    backend->stopThrows = true;
    backend->currentTime = 1.5;
    waitForRethrowing(recorder.startRecording());
    const QString path = recorder.currentRecordingURL()->toLocalFile();

    // The caller gets the backend's error, but the clean-up happens all the same, and the same
    // recorder can be used again afterwards.
    EXPECT_THROW(waitForRethrowing(recorder.stopRecording()), PlatformError);
    expectIdle();
    EXPECT_FALSE(QFileInfo::exists(path));

    backend->stopThrows = false;
    waitForRethrowing(recorder.startRecording());
    EXPECT_NO_THROW(waitForRethrowing(recorder.stopRecording()));
}

TEST_F(AudioRecorderTest, FailedStartsLeaveTheRecorderIdle)
{
    // Two kinds of failure are told apart: an error while creating the backend's recorder arrives
    // with its message unchanged, whereas a recorder that declines to start becomes
    // recordingFailed.
    backend->failsToCreate = true;
    try {
        waitForRethrowing(recorder.startRecording());
        ADD_FAILURE() << "no error";
    } catch (const PlatformError &error) {
        EXPECT_EQ(error.message(), backend->createErrorMessage);
    }
    expectIdle();

    backend->failsToCreate = false;
    backend->recordStarts = false;
    EXPECT_EQ(zorvanErrorOf([&] { waitForRethrowing(recorder.startRecording()); }), ZorvanError::Case::recordingFailed);
    expectIdle();
    EXPECT_FALSE(QFileInfo::exists(backend->lastRecorder()->filePath)) << "a file nobody receives is not left behind";

    backend->recordStarts = true;
    waitForRethrowing(recorder.startRecording());
    EXPECT_TRUE(recorder.isRecording());
    recorder.cancelRecording();
}

TEST_F(AudioRecorderTest, AFolderThatCannotBeCreatedFailsWithAPlatformError)
{
    QFile blocker(folder()); // a file where the folder should be
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    EXPECT_THROW(waitForRethrowing(recorder.startRecording()), PlatformError);
    expectIdle();
    // The folder is dealt with before the backend is asked for a recorder, so none was made.
    EXPECT_TRUE(backend->recorders.isEmpty());
}

TEST_F(AudioRecorderTest, RecordingsAreReadableOnlyByTheirOwner)
{
    // With this mask, files and folders created with the usual default modes would come out as
    // 0644 and 0755, so the stricter modes below must be set explicitly. The mask belongs to the
    // whole process and is therefore put back.
    const mode_t savedMask = ::umask(022);
    waitForRethrowing(recorder.startRecording());
    const auto finished = waitForRethrowing(recorder.stopRecording());
    ::umask(savedMask);
    EXPECT_EQ(modeOf(folder()), 0700u);
    EXPECT_EQ(modeOf(finished.fileURL.toLocalFile()), 0600u);

    // A folder of ours with looser permissions is tightened.
    ::chmod(QFile::encodeName(folder()).constData(), 0755);
    // Starting is what tightens the folder. The cancel removes this recording's file, leaving only
    // the finished one from above, hence the count of 1 at the end.
    waitForRethrowing(recorder.startRecording());
    recorder.cancelRecording();
    EXPECT_EQ(modeOf(folder()), 0700u);

    backend->failsToCreate = true;
    EXPECT_THROW(waitForRethrowing(recorder.startRecording()), PlatformError);
    EXPECT_EQ(QDir(folder()).entryList(QDir::Files).size(), 1) << "the failed start left no file";
}

TEST_F(AudioRecorderTest, AFolderThatIsNotOursIsRefused)
{
    QTemporaryDir elsewhere;
    struct Case {
        const char *name;
        std::function<void()> prepare;
        QString error;
    };
    const QString refusal = QStringLiteral("Couldn't use the folder ") + folder() + QStringLiteral(": ");
    std::vector<Case> cases = {
        {"a symbolic link", [&] { QFile::link(elsewhere.path(), folder()); },
         refusal + QStringLiteral("it is a symbolic link.")},
    };
    // Giving a folder to another user needs root, so this case joins the list only when the test
    // runs as root.
    if (::geteuid() == 0)
        cases.push_back({"another user's folder",
                         [&] {
                             QDir().mkdir(folder());
                             ::chown(QFile::encodeName(folder()).constData(), 65534, 65534);
                         },
                         refusal + QStringLiteral("it belongs to another user.")});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The link goes first, so that the recursive removal meets a real directory or nothing,
        // and does not reach through the link into its target.
        QFile::remove(folder());
        QDir(folder()).removeRecursively();
        c.prepare();
        try {
            waitForRethrowing(recorder.startRecording());
            ADD_FAILURE() << "recorded into it";
        } catch (const PlatformError &error) {
            EXPECT_EQ(error.message(), c.error);
        }
        expectIdle();
        // The refusal comes before any recording is attempted, and nothing has been written
        // through the link.
        EXPECT_TRUE(backend->recorders.isEmpty());
        EXPECT_TRUE(QDir(elsewhere.path()).isEmpty());
        AudioRecorder::removeLeftoverRecordings(PosixPrivateFiles(), root.path()); // and never cleaned
    }
}

TEST_F(AudioRecorderTest, LeftoversOfAKilledRunAreRemovedAtStart)
{
    // A recording that is never stopped stands in for one left behind by a killed process.
    waitForRethrowing(recorder.startRecording());
    const QString leftover = recorder.currentRecordingURL()->toLocalFile();
    QFile other(QDir(folder()).filePath("notes.txt"));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.close();

    AudioRecorder::removeLeftoverRecordings(PosixPrivateFiles(), root.path());
    EXPECT_FALSE(QFileInfo::exists(leftover));
    EXPECT_TRUE(other.exists()) << "only recordings are removed";
    AudioRecorder::removeLeftoverRecordings(PosixPrivateFiles(),
                                            root.filePath("missing")); // nothing to do, nothing created
    EXPECT_FALSE(QFileInfo::exists(root.filePath("missing")));
    // The recording is still running although its file is gone, so it is ended here.
    recorder.cancelRecording();
}

TEST_F(AudioRecorderTest, RecordingsStayInThisUsersRuntimeDirectory)
{
    const ScopedEnvironmentVariable cacheHome("XDG_CACHE_HOME", root.filePath("cache").toUtf8());
    const ScopedEnvironmentVariable runtime("XDG_RUNTIME_DIR", root.filePath("run").toUtf8());
    EXPECT_EQ(AudioRecorder::defaultTemporaryDirectory(), root.filePath("run"));
    // An empty or relative runtime directory is not accepted, and the path falls back to a folder
    // under the cache home. Only paths are compared; neither directory exists.
    for (const char *unusable : {"", "relative/run"}) {
        runtime.set(unusable);
        EXPECT_EQ(AudioRecorder::defaultTemporaryDirectory(), root.filePath("cache/zorvan"));
    }
}

TEST_F(AudioRecorderTest, PermissionIsAskedForOnlyWhileUndecided)
{
    using Status = MicrophoneAuthorization::Status;
    const struct {
        Status status;
        bool grants;
        bool expected;
        int requests;
    } cases[] = {
        {Status::authorized, false, true, 0},     {Status::denied, true, false, 0},
        {Status::restricted, true, false, 0},     {Status::notDetermined, true, true, 1},
        {Status::notDetermined, false, false, 1},
    };
    // In the decided cases the scripted answer contradicts the status, so a needless request would
    // show in the result as well as in the count. The 20 ms delay in the undecided cases makes the
    // coroutine wait for its answer.
    for (const auto &testCase : cases) {
        authorization->status = testCase.status;
        authorization->grants = testCase.grants;
        authorization->requestCount = 0;
        authorization->answerDelay = std::chrono::milliseconds(testCase.requests ? 20 : 0);
        EXPECT_EQ(QCoro::waitFor(recorder.requestPermission()), testCase.expected) << int(testCase.status);
        EXPECT_EQ(authorization->requestCount, testCase.requests) << int(testCase.status);
    }
}

} // namespace
