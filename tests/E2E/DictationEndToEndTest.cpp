/*
 * Runs dictation from key press to inserted text on a real X display, with a local fake
 * transcription server in place of the online one. Each test starts the server first because the
 * model is built with its address, then brings a target in its own process to the front, drives
 * the keys while speech plays, and waits for the pipeline to end. The results are read from
 * outside: the lines or bytes the target reports, the selections through xclip, the recorded HTTP
 * request and the settings file. One test swaps the fake key events for socket pairs feeding the
 * evdev source, so that its reader thread takes part and key delays can be timed.
 */
#include "E2E/DictationFixture.h"
#include "Platform/Linux/AtspiAccessibility.h"
#include "Platform/Linux/EvdevDevices.h"
#include "Platform/Linux/EvdevKeyboardEventSource.h"
#include "Platform/Linux/LibsecretSecretStore.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>
#include <nlohmann/json.hpp>
#include <thread>

#include <linux/input.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The clipboard adapter talks to the X clipboard only on the xcb platform; the
// test main picks offscreen unless a platform was chosen before it runs.
[[maybe_unused]] const bool choseXcbPlatform = [] {
    // As a static initializer this runs before main(), so the variable is already set when the
    // test main looks at it.
    if (qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        return false;
    return qputenv("QT_QPA_PLATFORM", "xcb");
}();

// One part of a multipart/form-data body.
struct FormPart {
    // The header's value without its name, for example form-data; name="model".
    QByteArray disposition;
    // Empty when the part has no such header, as plain text fields may.
    QByteArray contentType;
    QByteArray content;
};

// One HTTP request taken apart for the checks. The parts stay empty when the body is not
// multipart.
struct RecordedRequest {
    QByteArray requestLine;
    QList<QByteArray> headers;
    QMap<QByteArray, FormPart> parts; // by field name

    // Header names match in any case, the first match wins, and a missing header gives an empty
    // value.
    QByteArray header(const QByteArray &name) const
    {
        for (const QByteArray &line : headers) {
            // The split is at the first colon only, so "X: a:b" yields "a:b".
            const qsizetype colon = line.indexOf(':');
            if (line.left(colon).trimmed().toLower() == name.toLower())
                return line.mid(colon + 1).trimmed();
        }
        return {};
    }
};

// Splits the raw bytes of a request into its line, headers and form parts. The body is cut by
// position and not by line, because the recording in it is binary and may hold line breaks of its
// own.
RecordedRequest parsedRequest(const QByteArray &raw)
{
    RecordedRequest request;
    const qsizetype headEnd = raw.indexOf("\r\n\r\n");
    QList<QByteArray> lines = raw.left(headEnd).split('\n');
    // Taking the request line out of the list leaves only header lines for the loop. The trimming
    // here and there drops the carriage return that splitting at the line feed leaves behind.
    request.requestLine = lines.takeFirst().trimmed();
    for (const QByteArray &line : lines)
        request.headers.append(line.trimmed());

    const QByteArray contentType = request.header("Content-Type");
    const qsizetype boundaryAt = contentType.indexOf("boundary=");
    if (headEnd < 0 || boundaryAt < 0)
        return request;
    // The delimiter in the body has two dashes more than the header's value: boundary=abc gives
    // --abc. The 9 is the length of "boundary=", and all that follows counts as the boundary, so
    // it has to be the last parameter and unquoted.
    const QByteArray delimiter = "--" + contentType.mid(boundaryAt + 9);
    const QByteArray body = raw.mid(headEnd + 4);
    qsizetype at = body.indexOf(delimiter);
    while (at >= 0) {
        const qsizetype start = at + delimiter.size() + 2; // past the line break
        // The line break before a delimiter belongs to the delimiter, so it is searched for as
        // well and stays out of the content.
        const qsizetype next = body.indexOf("\r\n" + delimiter, start);
        // The closing delimiter has no other after it, which ends the loop. A part that was cut
        // short ends it too and is not stored.
        if (next < 0)
            break;
        const QByteArray part = body.mid(start, next - start);
        const qsizetype partHeadEnd = part.indexOf("\r\n\r\n");
        FormPart parsed;
        // Only the part's head is split into lines. 20 and 13 are the lengths of the two header
        // names with their colons, and unlike in header() the case must match.
        for (const QByteArray &line : part.left(partHeadEnd).split('\n')) {
            if (line.startsWith("Content-Disposition:"))
                parsed.disposition = line.mid(20).trimmed();
            else if (line.startsWith("Content-Type:"))
                parsed.contentType = line.mid(13).trimmed();
        }
        parsed.content = part.mid(partHeadEnd + 4);
        // The leftmost match counts: in name="file"; filename="a.m4a" that is "file", although the
        // pattern would also fit inside filename.
        const QRegularExpression name(QStringLiteral("name=\"([^\"]*)\""));
        const auto match = name.match(QString::fromUtf8(parsed.disposition));
        // A repeated field name replaces the earlier part.
        request.parts.insert(match.captured(1).toUtf8(), parsed);
        // Skips the line break so that the position is on a delimiter again. With --abc at 0, the
        // part starts at 7; if the next line break is at 50, the next delimiter is at 52 and its
        // part starts at 59.
        at = next + 2;
    }
    return request;
}

// The application being dictated into, run as its own process.
class TargetWindow : public ScriptWindow {
public:
    // The GTK entry of dictation_target_window.py.
    TargetWindow(const QString &title, const QString &text)
        : TargetWindow(title, QStringLiteral(ZORVAN_TEST_DATA_DIR "/E2E/dictation_target_window.py"),
                       {QStringLiteral("entry"), title, text})
    {
    }
    // A python script that prints "ready" and "text:" lines the same way.
    TargetWindow(const QString &title, const QString &script, const QStringList &arguments)
        : ScriptWindow(script, arguments, windowEnvironment(true)), title(title)
    {
    }

    // Shown, focused and the X server's active window.
    bool bringToFront() { return waitForLine(QStringLiteral("ready")) && activateWindowTitled(title); }
    QStringList textChanges() { return lines().filter(QRegularExpression(QStringLiteral("^text:"))); }

private:
    // bringToFront() picks the window by this title, so the tests give each target a different
    // one.
    QString title;
};

// The keyboard as the real evdev source sees it, over pipes: one keyboard
// for Fn, one for Space, and the re-emitted output the desktop would read.
class PipeKeyboards {
public:
    // Builds an evdev source whose device callbacks hand out sockets, so no real input device is
    // opened.
    PipeKeyboards()
    {
        // Socket pairs: the source reads (and writes lights to) one end, the test the other.
        for (int *fds : {fnPipe, spacePipe, outputPipe})
            ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds);
        ::fcntl(outputPipe[0], F_SETFL, O_NONBLOCK);
        // Empty files are enough, since openKeyboard goes by the end of the path and never opens
        // the file.
        for (const char *node : {"event0", "event1"})
            QFile(nodes.filePath(QString::fromLatin1(node))).open(QIODevice::WriteOnly);
        EvdevDevices devices;
        devices.directory = nodes.path().toStdString();
        devices.openKeyboard = [this](const std::string &path) -> std::optional<EvdevDevices::Keyboard> {
            const bool isFn = path.ends_with("/event0");
            if (!isFn && !path.ends_with("/event1"))
                return std::nullopt;
            // Each keyboard gets a duplicate that its own callback closes. The original stays with
            // this class, so the destructor closes each descriptor exactly once.
            const int fd = ::fcntl(isFn ? fnPipe[0] : spacePipe[0], F_DUPFD_CLOEXEC, 0);
            return EvdevDevices::Keyboard{fd, [] { return false; },
                                          [this] {
                                              // Counted from the reader's thread, hence atomic.
                                              // The test waits for 2, one per keyboard, before it
                                              // presses Fn.
                                              ++grabs;
                                              return true;
                                          },
                                          [fd] { ::close(fd); }};
        };
        // This is the socket itself and not a duplicate; the callback does nothing, and the
        // destructor closes the socket.
        devices.openVirtualKeyboard = [this] { return EvdevDevices::VirtualKeyboard{outputPipe[1], [] {}}; };
        source = std::make_unique<EvdevKeyboardEventSource>(devices, [] { return false; });
    }
    ~PipeKeyboards()
    {
        // The order matters: the tapping thread needs a running source to get its last press
        // through, and both use the descriptors that are closed last.
        stopSpacesNow();
        source.reset();
        for (int *fds : {fnPipe, spacePipe, outputPipe}) {
            ::close(fds[0]);
            ::close(fds[1]);
        }
    }

    static void press(int fd, quint16 code, qint32 value)
    {
        // A value of 1 is a press and 0 a release. The SYN_REPORT event completes the report, and
        // both go out in one write so that the reader gets them together.
        const input_event events[2] = {{{}, EV_KEY, code, value}, {{}, EV_SYN, SYN_REPORT, 0}};
        [[maybe_unused]] const ssize_t written = ::write(fd, events, sizeof events);
    }
    void fn(bool down) { press(fnPipe[1], KEY_FN, down ? 1 : 0); }

    // Taps Space every 100 ms until stopped, timing how long each press
    // takes to come out the other side.
    void startSpaces()
    {
        // The taps need a thread of their own, because the main thread runs the model and is
        // itself being measured.
        spaces = std::thread([this] {
            while (!stopSpaces) {
                const auto sent = std::chrono::steady_clock::now();
                press(spacePipe[1], KEY_SPACE, 1);
                bool seen = false;
                // A press that never comes out ends after 2 s instead of hanging the thread. It
                // still counts, and its delay of about 2 s breaks the test's 100 ms limit.
                while (!seen && std::chrono::steady_clock::now() - sent < std::chrono::seconds(2)) {
                    pollfd in{outputPipe[0], POLLIN, 0};
                    ::poll(&in, 1, 5);
                    input_event event;
                    // Empties the non-blocking socket, so releases and sync events left from
                    // earlier taps are not taken for this press. Once seen is true, later events
                    // leave it so.
                    while (::read(outputPipe[0], &event, sizeof event) == ssize_t(sizeof event))
                        seen = seen || (event.type == EV_KEY && event.code == KEY_SPACE && event.value == 1);
                }
                const auto delay = std::chrono::steady_clock::now() - sent;
                // Only this thread writes the value, so reading and storing in two steps loses
                // nothing; the atomic is for the reader on the main thread.
                slowestSpace = std::max<std::chrono::steady_clock::duration>(slowestSpace, delay);
                ++spaceCount;
                press(spacePipe[1], KEY_SPACE, 0);
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            // Tells the main thread that join() will return at once, so it can serve events until
            // then instead of blocking.
            spacesEnded = true;
        });
    }
    // The last press may be waiting for its verdict from the main thread,
    // so that thread keeps serving events until the tapping ends.
    void stopSpacesNow()
    {
        // The flag is checked only between taps, so each press still gets its release.
        stopSpaces = true;
        // Covers tapping that never started as well as a second call, such as the destructor's
        // after the test has already stopped it.
        if (!spaces.joinable())
            return;
        // 5 s is more than one tap can take: up to 2 s of waiting plus the 100 ms pause.
        waitUntil([&] { return spacesEnded.load(); }, 5000);
        spaces.join();
    }

    std::unique_ptr<EvdevKeyboardEventSource> source;
    std::atomic<bool> stopSpaces = false;
    std::atomic<bool> spacesEnded = false;
    std::atomic<std::chrono::steady_clock::duration> slowestSpace{};
    std::atomic<int> spaceCount = 0;
    std::atomic<int> grabs = 0;

private:
    QTemporaryDir nodes;
    // For the two keyboards the source holds end 0 and the test writes to end 1. For the output it
    // is the reverse: the source writes to end 1 and the test reads end 0.
    int fnPipe[2] = {-1, -1};
    int spacePipe[2] = {-1, -1};
    int outputPipe[2] = {-1, -1};
    std::thread spaces;
};

// The shared fixture with the real accessibility, X11 and keyring adapters put into the platform.
// Where the desktop lacks something they need, the tests are skipped and do not fail.
class DictationEndToEndTest : public DictationFixture {
protected:
    static void SetUpTestSuite()
    {
        // Without a display or the tools the shared preparation is left out, and SetUp() then
        // skips each test.
        if (!qEnvironmentVariableIsEmpty("DISPLAY") && hasTools({"xdotool", "xclip"}))
            DictationFixture::SetUpTestSuite();
    }

    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "no X display; run inside scripts/with-test-stack.sh";
        // Happens when QT_QPA_PLATFORM was already set to something else.
        if (QGuiApplication::platformName() != QStringLiteral("xcb"))
            GTEST_SKIP() << "the X clipboard needs the xcb platform";
        if (speechFile.isEmpty())
            GTEST_SKIP() << "espeak-ng, sox, paplay, xdotool and xclip are needed";
        platform.accessibility = std::make_shared<AtspiAccessibility>();
        if (!platform.accessibility->isProcessTrusted(true))
            GTEST_SKIP() << "the accessibility bus could not be started";
        ASSERT_TRUE(home.isValid());
        ZorvanApp::addX11Adapters(platform);
        platform.secretStore = std::make_shared<LibsecretSecretStore>();
    }

    void TearDown() override
    {
        // The model has to go first, since its monitor refers to the source inside pipeKeyboards.
        DictationFixture::TearDown();
        pipeKeyboards.reset();
    }

    // Recordings still on disk. A folder that was never created gives an empty list too.
    QStringList recordings() const
    {
        return QDir(home.filePath(QStringLiteral("Zorvan"))).entryList(QDir::Files | QDir::NoDotAndDotDot);
    }
    nlohmann::json settingsFile() const
    {
        QFile file(settingsPath());
        // An empty object lets the lookups fall back to their defaults when nothing has been saved
        // yet. Malformed JSON gives a discarded value and no exception.
        if (!file.open(QIODevice::ReadOnly))
            return nlohmann::json::object();
        return nlohmann::json::parse(file.readAll().toStdString(), nullptr, false);
    }

    // The name the status message is expected to show. It has to be read while the target is in
    // front, and it falls back to the same words when there is no application or no name.
    QString frontmostName() const
    {
        const auto application = platform.workspace->frontmostApplication();
        return application ? application->localizedName().value_or(QStringLiteral("the target app"))
                           : QStringLiteral("the target app");
    }

    QByteArray xClipboard() const { return xSelection(QStringLiteral("clipboard")); }
    QByteArray xSelection(const QString &selection) const
    {
        // xclip is a separate process, so this is the selection as another application would get
        // it.
        return runTool(QStringLiteral("xclip"), {QStringLiteral("-o"), QStringLiteral("-selection"), selection}).output;
    }

    // Outlives the model, whose monitor uses it.
    std::unique_ptr<PipeKeyboards> pipeKeyboards;
};

TEST_F(DictationEndToEndTest, HeldFnTypesTheTranscriptIntoTheFrontApplication)
{
    FakeOpenAIServer server(transcriptionReply());
    ASSERT_NE(server.port, 0);
    buildModel(server.address());
    ASSERT_TRUE(model->hasStoredAPIKey());
    TargetWindow target(QStringLiteral("Zorvan e2e hold target"), QString());
    ASSERT_TRUE(target.bringToFront());
    const QString appName = frontmostName();

    keyboard.sendGlobalFn(true);
    ASSERT_TRUE(speakWhileRecording());
    keyboard.sendGlobalFn(false);
    ASSERT_TRUE(waitForPipelineEnd());

    EXPECT_EQ(model->errorMessage(), std::nullopt);
    EXPECT_EQ(model->statusMessage(),
              QStringLiteral("Transcript inserted into ") + appName + QStringLiteral(" and copied to the clipboard."));
    EXPECT_TRUE(target.waitForLine(QStringLiteral("text:") + transcript)) << target.lines().join('\n').toStdString();
    EXPECT_EQ(xClipboard(), transcript.toUtf8());

    // One transcription request, with the recording as an AAC file in MP4.
    ASSERT_EQ(server.requestCount(), 1);
    const RecordedRequest request = parsedRequest(server.request(0));
    EXPECT_EQ(request.requestLine, "POST /v1/audio/transcriptions HTTP/1.1");
    EXPECT_EQ(request.header("Authorization"), "Bearer " + apiKey.toUtf8());
    EXPECT_TRUE(request.header("Content-Type").startsWith("multipart/form-data; boundary="));
    EXPECT_EQ(request.parts.value("model").content, "gpt-4o-mini-transcribe");
    EXPECT_EQ(request.parts.value("response_format").content, "json");
    const FormPart file = request.parts.value("file");
    EXPECT_EQ(file.contentType, "audio/m4a");
    // 36 characters is the length of a UUID in text form: 32 hex digits and 4 dashes.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("filename=\"[0-9A-Fa-f-]{36}\\.m4a\""))
                    .match(QString::fromUtf8(file.disposition))
                    .hasMatch())
        << file.disposition.toStdString();
    // About two seconds at 32 kbit/s, with the container's boxes.
    EXPECT_EQ(file.content.mid(4, 4), "ftyp");
    // 32 kbit/s is 4000 bytes a second, so two seconds make about 8000 bytes. The limits leave
    // room for shorter or longer speech.
    EXPECT_GT(file.content.size(), 3000);
    EXPECT_LT(file.content.size(), 60000);

    EXPECT_TRUE(recordings().isEmpty()) << recordings().join(' ').toStdString();
    // value(0) gives a default entry for an empty list, so a missing transcript fails the check
    // instead of crashing.
    EXPECT_EQ(model->recentTranscripts().value(0).text, transcript);
    // The 5 is the number of words in the fixture's transcript and has to change with it.
    const AppModel::TypingStatistics statistics{transcript.size(), 5};
    EXPECT_EQ(model->typingStatistics(), statistics);
    const nlohmann::json settings = settingsFile();
    EXPECT_EQ(settings.value("typedCharacterCount", 0), statistics.typedCharacterCount);
    EXPECT_EQ(settings.value("typedWordCount", 0), statistics.typedWordCount);
    EXPECT_EQ(settings.value("hasStoredAPIKey", false), true);
    // The key itself stays in the keyring.
    QFile written(settingsPath());
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_FALSE(written.readAll().contains(apiKey.toUtf8()));
}

TEST_F(DictationEndToEndTest, FnSpaceToggleReplacesTheTriggerSpace)
{
    FakeOpenAIServer server(transcriptionReply());
    ASSERT_NE(server.port, 0);
    buildModel(server.address());
    TargetWindow target(QStringLiteral("Zorvan e2e toggle target"), QStringLiteral("Draft: "));
    ASSERT_TRUE(target.bringToFront());

    keyboard.sendGlobalFn(true);
    EXPECT_EQ(keyboard.sendSpaceDown(true), KeyboardEventSource::Verdict::swallow);
    EXPECT_EQ(keyboard.sendSpaceUp(true), KeyboardEventSource::Verdict::swallow);
    // Fn is up before any speech, so the recording can go on only because Space turned it into a
    // toggle.
    keyboard.sendGlobalFn(false);
    ASSERT_TRUE(speakWhileRecording());
    EXPECT_TRUE(model->isRecording()) << "releasing Fn ends no toggle";
    // Space alone now ends the recording. Press and release are both swallowed, so the target sees
    // neither half of the tap.
    EXPECT_EQ(keyboard.sendSpaceDown(), KeyboardEventSource::Verdict::swallow);
    EXPECT_EQ(keyboard.sendSpaceUp(), KeyboardEventSource::Verdict::swallow);
    ASSERT_TRUE(waitForPipelineEnd());

    EXPECT_EQ(model->errorMessage(), std::nullopt);
    EXPECT_TRUE(model->statusMessage().startsWith(QStringLiteral("Transcript inserted into ")))
        << model->statusMessage().toStdString();
    // The window started with "Draft: ", but the expected text has the transcript straight after
    // the colon.
    EXPECT_TRUE(target.waitForLine(QStringLiteral("text:Draft:") + transcript))
        << target.lines().join('\n').toStdString();
    EXPECT_EQ(server.requestCount(), 1);
    EXPECT_TRUE(recordings().isEmpty());
}

TEST_F(DictationEndToEndTest, ARefusedKeyShowsTheServersMessageAndTypesNothing)
{
    const std::string message = "Incorrect API key provided: sk-e2e-***-key.";
    // One scripted reply, whose body is the error object written out as a string.
    FakeOpenAIServer server(
        nlohmann::json::array({{{"status", 401}, {"body", nlohmann::json{{"error", {{"message", message}}}}.dump()}}}));
    ASSERT_NE(server.port, 0);
    buildModel(server.address());
    TargetWindow target(QStringLiteral("Zorvan e2e refused target"), QString());
    ASSERT_TRUE(target.bringToFront());

    keyboard.sendGlobalFn(true);
    ASSERT_TRUE(speakWhileRecording());
    keyboard.sendGlobalFn(false);
    ASSERT_TRUE(waitForPipelineEnd());

    // A single request also shows that the refusal was not retried.
    EXPECT_EQ(server.requestCount(), 1);
    EXPECT_EQ(model->errorMessage(), QString::fromStdString(message));
    EXPECT_EQ(model->statusMessage(), QStringLiteral("Couldn't finish dictation from Fn."));
    // Text that should not arrive cannot be waited for, so a late paste gets 300 ms to show up.
    QTest::qWait(300);
    EXPECT_TRUE(target.textChanges().isEmpty()) << target.lines().join('\n').toStdString();
    EXPECT_TRUE(model->recentTranscripts().isEmpty());
    EXPECT_EQ(model->typingStatistics(), AppModel::TypingStatistics{});
    // Checks that the key is absent, which a stored 0 would not satisfy.
    EXPECT_FALSE(settingsFile().contains("typedCharacterCount"));
    EXPECT_TRUE(recordings().isEmpty());
}

TEST_F(DictationEndToEndTest, XtermGetsShiftInsertFromPrimaryAndBothSelectionsComeBack)
{
    if (!hasTools({"xterm"}))
        GTEST_SKIP() << "xterm is needed";
    FakeOpenAIServer server(transcriptionReply());
    ASSERT_NE(server.port, 0);
    buildModel(server.address());
    // With copying off, the clipboard must end up as it was, and the status message does not
    // mention it.
    model->setAutoCopyTranscript(false);
    const QString title = QStringLiteral("Zorvan e2e xterm");
    TerminalWindow terminal(title, QStringLiteral("xterm"),
                            {QStringLiteral("-T"), title, QStringLiteral("-fa"), QStringLiteral("Monospace")});
    ASSERT_TRUE(terminal.bringToFront());
    // Other processes own the two selections, and their texts differ so that a mix-up between them
    // would show.
    ASSERT_TRUE(ownSelectionElsewhere(QStringLiteral("primary"), "selected before"));
    ASSERT_TRUE(ownSelectionElsewhere(QStringLiteral("clipboard"), "copied before"));

    ASSERT_TRUE(dictate());

    EXPECT_EQ(model->errorMessage(), std::nullopt);
    EXPECT_EQ(model->statusMessage(), QStringLiteral("Transcript inserted into XTerm."));
    // Exactly the transcript: no Control+V byte, no PRIMARY left over from before.
    EXPECT_TRUE(waitUntil([&] { return terminal.received() == transcript.toUtf8(); }, 3000))
        << terminal.received().toStdString();
    EXPECT_EQ(xSelection(QStringLiteral("primary")), "selected before");
    EXPECT_EQ(xClipboard(), "copied before");
}

TEST_F(DictationEndToEndTest, AVteTerminalGetsControlShiftV)
{
    if (!hasTools({"lxterminal"}))
        GTEST_SKIP() << "lxterminal is needed";
    FakeOpenAIServer server(transcriptionReply());
    ASSERT_NE(server.port, 0);
    buildModel(server.address());
    const QString title = QStringLiteral("Zorvan e2e lxterminal");
    // --no-remote keeps lxterminal from passing the window on to an instance that is already
    // running.
    TerminalWindow terminal(title, QStringLiteral("lxterminal"),
                            {QStringLiteral("--no-remote"), QStringLiteral("-t"), title});
    ASSERT_TRUE(terminal.bringToFront());

    ASSERT_TRUE(dictate());

    EXPECT_EQ(model->errorMessage(), std::nullopt);
    EXPECT_EQ(model->statusMessage(),
              QStringLiteral("Transcript inserted into Lxterminal and copied to the clipboard."));
    EXPECT_TRUE(waitUntil([&] { return terminal.received() == transcript.toUtf8(); }, 3000))
        << terminal.received().toStdString();
}

TEST_F(DictationEndToEndTest, AWindowWithoutProcessIdIsTypedInto)
{
    FakeOpenAIServer server(transcriptionReply());
    ASSERT_NE(server.port, 0);
    buildModel(server.address());
    const QString title = QStringLiteral("Zorvan e2e tk target");
    TargetWindow target(title, QStringLiteral(ZORVAN_TEST_DATA_DIR "/E2E/tk_entry_window.py"), {title});
    ASSERT_TRUE(target.bringToFront());
    const auto front = platform.workspace->frontmostApplication();
    ASSERT_TRUE(front);
    // The test is only meaningful without a process id, so this is checked before dictating.
    ASSERT_EQ(front->processIdentifier(), 0) << "a Tk window names no process";

    ASSERT_TRUE(dictate());

    EXPECT_EQ(model->errorMessage(), std::nullopt);
    EXPECT_EQ(model->statusMessage(), QStringLiteral("Transcript inserted into Zorvantk and copied to the clipboard."));
    EXPECT_TRUE(target.waitForLine(QStringLiteral("text:") + transcript)) << target.lines().join('\n').toStdString();
}

TEST_F(DictationEndToEndTest, AStoppedTargetNeverHoldsUpTheMainThreadOrSpace)
{
    FakeOpenAIServer server(transcriptionReply());
    ASSERT_NE(server.port, 0);
    // Has to exist before the model, which is built on its source.
    pipeKeyboards = std::make_unique<PipeKeyboards>();
    PipeKeyboards &keyboards = *pipeKeyboards;
    buildModel(server.address(), *keyboards.source);
    TargetWindow target(QStringLiteral("Zorvan e2e stopped target"), QString());
    ASSERT_TRUE(target.bringToFront());
    const qint64 targetPid = target.pid();
    // Stopped the moment the insertion begins.
    bool stopped = false;
    // Being a local, this context object is destroyed before the model is torn down, which
    // disconnects the lambda before the locals it captures are gone.
    QObject connections;
    QObject::connect(model.get(), &AppModel::statusMessageChanged, &connections, [&] {
        // The guard lets a later status change pass: starting the taps again would assign to a
        // running std::thread, which terminates the program.
        if (!stopped && model->statusMessage().startsWith(QStringLiteral("Typing into "))) {
            stopped = ::kill(pid_t(targetPid), SIGSTOP) == 0;
            keyboards.startSpaces();
        }
    });
    // The longest the main thread went without serving a 10 ms timer.
    QElapsedTimer sinceTick;
    qint64 longestGap = 0;
    QTimer ticker;
    ticker.setInterval(10);
    // restart() returns the milliseconds since the last tick and starts over. Normal ticks give
    // about 10, while a main thread blocked for 250 ms gives about 250.
    QObject::connect(&ticker, &QTimer::timeout, [&] { longestGap = std::max(longestGap, sinceTick.restart()); });

    // The reader grabs the keyboards on its own thread; what comes before is the desktop's.
    ASSERT_TRUE(waitUntil([&] { return keyboards.grabs == 2; }, 2000));
    keyboards.fn(true);
    ASSERT_TRUE(speakWhileRecording());
    // Started only now, so that the speaking time does not count as a gap.
    sinceTick.start();
    ticker.start();
    keyboards.fn(false);
    ASSERT_TRUE(waitForPipelineEnd());
    // If the target was never stopped, the timings below would prove nothing.
    ASSERT_TRUE(stopped);
    // Space keeps going while the target stays stopped a little longer.
    QTest::qWait(1000);
    ticker.stop();
    // The taps end before the target runs again, so all of them are measured while it is stopped.
    keyboards.stopSpacesNow();
    ::kill(pid_t(targetPid), SIGCONT);

    EXPECT_LT(longestGap, 300);
    // The extra second alone has room for about nine taps of a little over 100 ms, so 5 leaves
    // slack for a slow machine.
    EXPECT_GE(keyboards.spaceCount.load(), 5);
    EXPECT_LT(keyboards.slowestSpace.load(), std::chrono::milliseconds(100))
        << std::chrono::duration_cast<std::chrono::milliseconds>(keyboards.slowestSpace.load()).count() << " ms";
    EXPECT_TRUE(model->statusMessage().startsWith(QStringLiteral("Transcript inserted into ")))
        << model->statusMessage().toStdString();
    // The paste waits in the target's queue and lands once it runs again.
    EXPECT_TRUE(target.waitForLine(QStringLiteral("text:") + transcript)) << target.lines().join('\n').toStdString();
    EXPECT_EQ(xClipboard(), transcript.toUtf8());
}

} // namespace
