#include "App/ZorvanApp.h"
#include "E2E/EndToEndSupport.h"
#include "Platform/Linux/AtspiAccessibility.h"
#include "Platform/Linux/CurlHttpTransport.h"
#include "Platform/Linux/GStreamerAudioRecorderBackend.h"
#include "Platform/Linux/GStreamerMicrophoneAuthorization.h"
#include "Platform/Linux/JsonFileKeyValueStore.h"
#include "Platform/Linux/LibsecretSecretStore.h"
#include "Platform/Linux/QtClipboardPasteboard.h"
#include "Platform/Linux/X11Workspace.h"
#include "Platform/Linux/XTestKeyEventPoster.h"
#include "Platform/Linux/XkbInputSourceProvider.h"
#include "Services/AppUpdateClient.h"
#include "Services/AudioRecorder.h"
#include "Services/GlobalPushToTalkMonitor.h"
#include "Services/InputSourceLanguageDetector.h"
#include "Services/KeychainStore.h"
#include "Services/OpenAIClient.h"
#include "Services/TextInsertionService.h"
#include "Stores/AppModel.h"
#include "Support/FakeKeyboardEventSource.h"
#include "Support/SystemClock.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <nlohmann/json.hpp>

namespace {

// The clipboard adapter talks to the X clipboard only on the xcb platform; the
// test main picks offscreen unless a platform was chosen before it runs.
[[maybe_unused]] const bool choseXcbPlatform = [] {
    if (qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        return false;
    return qputenv("QT_QPA_PLATFORM", "xcb");
}();

const QString apiKey = QStringLiteral("sk-e2e-test-key");
const QString transcript = QStringLiteral("Hello from the dictation test.");
const QString speechDevice = QStringLiteral("vsink.monitor");

// One part of a multipart/form-data body.
struct FormPart {
    QByteArray disposition;
    QByteArray contentType;
    QByteArray content;
};

struct RecordedRequest {
    QByteArray requestLine;
    QList<QByteArray> headers;
    QMap<QByteArray, FormPart> parts; // by field name

    QByteArray header(const QByteArray &name) const
    {
        for (const QByteArray &line : headers) {
            const qsizetype colon = line.indexOf(':');
            if (line.left(colon).trimmed().toLower() == name.toLower())
                return line.mid(colon + 1).trimmed();
        }
        return {};
    }
};

RecordedRequest parsedRequest(const QByteArray &raw)
{
    RecordedRequest request;
    const qsizetype headEnd = raw.indexOf("\r\n\r\n");
    QList<QByteArray> lines = raw.left(headEnd).split('\n');
    request.requestLine = lines.takeFirst().trimmed();
    for (const QByteArray &line : lines)
        request.headers.append(line.trimmed());

    const QByteArray contentType = request.header("Content-Type");
    const qsizetype boundaryAt = contentType.indexOf("boundary=");
    if (headEnd < 0 || boundaryAt < 0)
        return request;
    const QByteArray delimiter = "--" + contentType.mid(boundaryAt + 9);
    const QByteArray body = raw.mid(headEnd + 4);
    qsizetype at = body.indexOf(delimiter);
    while (at >= 0) {
        const qsizetype start = at + delimiter.size() + 2; // past the line break
        const qsizetype next = body.indexOf("\r\n" + delimiter, start);
        if (next < 0)
            break;
        const QByteArray part = body.mid(start, next - start);
        const qsizetype partHeadEnd = part.indexOf("\r\n\r\n");
        FormPart parsed;
        for (const QByteArray &line : part.left(partHeadEnd).split('\n')) {
            if (line.startsWith("Content-Disposition:"))
                parsed.disposition = line.mid(20).trimmed();
            else if (line.startsWith("Content-Type:"))
                parsed.contentType = line.mid(13).trimmed();
        }
        parsed.content = part.mid(partHeadEnd + 4);
        const QRegularExpression name(QStringLiteral("name=\"([^\"]*)\""));
        const auto match = name.match(QString::fromUtf8(parsed.disposition));
        request.parts.insert(match.captured(1).toUtf8(), parsed);
        at = next + 2;
    }
    return request;
}

// The application being dictated into, run as its own process.
class TargetWindow {
public:
    TargetWindow(const QString &title, const QString &text) : title(title)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("NO_AT_BRIDGE"));
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QStringLiteral("/usr/bin/python3"),
                      {QStringLiteral(ZORVAN_TEST_DATA_DIR "/E2E/dictation_target_window.py"), title, text});
    }
    ~TargetWindow()
    {
        process.kill();
        process.waitForFinished(3000);
    }

    // Shown, focused and the X server's active window.
    bool bringToFront()
    {
        if (!waitForLine(QStringLiteral("ready")))
            return false;
        const ToolRun activate = runTool(
            QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--name"),
                                        "^" + title + "$", QStringLiteral("windowactivate"), QStringLiteral("--sync")});
        return activate.finished && activate.exitCode == 0;
    }
    bool waitForLine(const QString &line, int timeoutMs = 10000)
    {
        return waitUntil([&] { return lines().contains(line); }, timeoutMs);
    }
    // Everything the window printed so far.
    QStringList lines()
    {
        output += QString::fromUtf8(process.readAllStandardOutput());
        return output.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    QStringList textChanges() { return lines().filter(QRegularExpression(QStringLiteral("^text:"))); }
    qint64 pid() const { return process.processId(); }

private:
    QString title;
    QProcess process;
    QString output;
};

class DictationEndToEndTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY") || !hasTools({"espeak-ng", "sox", "paplay", "xdotool", "xclip"}))
            return;
        speechDirectory = new QTemporaryDir;
        speechFile = makeSpeechFile(*speechDirectory, transcript);
    }
    static void TearDownTestSuite()
    {
        delete speechDirectory;
        speechDirectory = nullptr;
    }

    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "no X display; run inside scripts/with-test-stack.sh";
        if (QGuiApplication::platformName() != QStringLiteral("xcb"))
            GTEST_SKIP() << "the X clipboard needs the xcb platform";
        if (speechFile.isEmpty())
            GTEST_SKIP() << "espeak-ng, sox, paplay, xdotool and xclip are needed";
        accessibility = std::make_shared<AtspiAccessibility>();
        if (!accessibility->isProcessTrusted(true))
            GTEST_SKIP() << "the accessibility bus could not be started";
        ASSERT_TRUE(home.isValid());
    }

    void TearDown() override
    {
        if (model) {
            model->clearAPIKey();
            model.reset();
        }
    }

    // The object graph of the composition root, with a scripted keyboard and
    // the web API at `server`.
    void buildModel(const QUrl &server)
    {
        keyValueStore = std::make_shared<JsonFileKeyValueStore>(settingsPath());
        auto workspace = std::make_shared<X11Workspace>();
        auto inputSourceProvider = std::make_shared<XkbInputSourceProvider>();
        auto pasteboard = std::make_shared<QtClipboardPasteboard>();
        auto transport = std::make_shared<CurlHttpTransport>();
        auto microphoneAuthorization = std::make_shared<GStreamerMicrophoneAuthorization>(speechDevice);
        auto audioRecorder = std::make_shared<AudioRecorder>(
            std::make_shared<GStreamerAudioRecorderBackend>(speechDevice), microphoneAuthorization, home.path());
        auto openAIClient =
            std::make_shared<OpenAIClient>(QString::fromLatin1(ZorvanApp::polishModel),
                                           QString::fromLatin1(ZorvanApp::translationModel), transport, server);
        auto keychainStore =
            std::make_shared<KeychainStore>(std::make_shared<LibsecretSecretStore>(), KeychainStore::defaultService,
                                            KeychainStore::defaultAPIKeyAccount);
        auto monitor =
            std::make_shared<GlobalPushToTalkMonitor>(GlobalPushToTalkMonitor::Shortcut::holdFn, keyboard, *workspace);
        auto appUpdateClient =
            std::make_shared<AppUpdateClient>(AppUpdateClient::defaultLatestReleaseURL(*keyValueStore), transport);
        // The monitor refers to these two; they live as long as the fixture.
        keepWorkspace = workspace;
        AppModel::Environment environment{keyValueStore,
                                          workspace,
                                          accessibility,
                                          microphoneAuthorization,
                                          pasteboard,
                                          inputSourceProvider,
                                          std::make_shared<SystemClock>(),
                                          QUrl::fromLocalFile(home.filePath(QStringLiteral("privacy-help.html")))};
        model = std::make_unique<AppModel>(
            audioRecorder, openAIClient, keychainStore, monitor,
            std::make_shared<TextInsertionService>(accessibility, pasteboard, std::make_shared<XTestKeyEventPoster>()),
            std::make_shared<InputSourceLanguageDetector>(inputSourceProvider.get()), appUpdateClient, environment);
        keepInputSourceProvider = inputSourceProvider;

        model->startAppServices();
        model->setApiKeyDraft(apiKey);
        model->saveAPIKey();
        QObject::connect(model.get(), &AppModel::isBusyChanged, [this] {
            if (model->isBusy())
                sawBusy = true;
            else if (sawBusy)
                pipelineEnded = true;
        });
    }

    QString settingsPath() const { return home.filePath(QStringLiteral("config/zorvan/defaults.json")); }
    QStringList recordings() const
    {
        return QDir(home.filePath(QStringLiteral("Zorvan"))).entryList(QDir::Files | QDir::NoDotAndDotDot);
    }
    nlohmann::json settingsFile() const
    {
        QFile file(settingsPath());
        if (!file.open(QIODevice::ReadOnly))
            return nlohmann::json::object();
        return nlohmann::json::parse(file.readAll().toStdString(), nullptr, false);
    }

    // Speaks into the microphone while a recording runs.
    ::testing::AssertionResult speakWhileRecording()
    {
        if (!waitUntil([&] { return model->isRecording(); }, 5000))
            return ::testing::AssertionFailure() << "no recording: " << model->statusMessage().toStdString() << " / "
                                                 << model->errorMessage().value_or(QString()).toStdString();
        const ToolRun play =
            runTool(QStringLiteral("paplay"), {QStringLiteral("-d"), QStringLiteral("vsink"), speechFile});
        if (!play.finished || play.exitCode != 0)
            return ::testing::AssertionFailure() << "paplay: " << play.errors.toStdString();
        // The recorder's meter reads the last of the speech.
        QTest::qWait(150);
        return ::testing::AssertionSuccess();
    }

    ::testing::AssertionResult waitForPipelineEnd()
    {
        if (waitUntil([&] { return pipelineEnded; }, 20000))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "still busy: " << model->statusMessage().toStdString();
    }

    QString frontmostName() const
    {
        const auto application = keepWorkspace->frontmostApplication();
        return application ? application->localizedName().value_or(QStringLiteral("the target app"))
                           : QStringLiteral("the target app");
    }

    QByteArray xClipboard() const
    {
        return runTool(QStringLiteral("xclip"),
                       {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard")})
            .output;
    }

    static inline QTemporaryDir *speechDirectory = nullptr;
    static inline QString speechFile;

    QTemporaryDir home;
    FakeKeyboardEventSource keyboard;
    std::shared_ptr<AtspiAccessibility> accessibility;
    std::shared_ptr<JsonFileKeyValueStore> keyValueStore;
    std::shared_ptr<X11Workspace> keepWorkspace;
    std::shared_ptr<XkbInputSourceProvider> keepInputSourceProvider;
    std::unique_ptr<AppModel> model;
    bool sawBusy = false;
    bool pipelineEnded = false;
};

nlohmann::json transcriptionReply()
{
    return nlohmann::json::array(
        {{{"status", 200}, {"body", nlohmann::json{{"text", transcript.toStdString()}}.dump()}}});
}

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
    EXPECT_TRUE(QRegularExpression(QStringLiteral("filename=\"[0-9A-Fa-f-]{36}\\.m4a\""))
                    .match(QString::fromUtf8(file.disposition))
                    .hasMatch())
        << file.disposition.toStdString();
    // About two seconds at 32 kbit/s, with the container's boxes.
    EXPECT_EQ(file.content.mid(4, 4), "ftyp");
    EXPECT_GT(file.content.size(), 3000);
    EXPECT_LT(file.content.size(), 60000);

    EXPECT_TRUE(recordings().isEmpty()) << recordings().join(' ').toStdString();
    EXPECT_EQ(model->recentTranscripts().value(0).text, transcript);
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
    keyboard.sendGlobalFn(false);
    ASSERT_TRUE(speakWhileRecording());
    EXPECT_TRUE(model->isRecording()) << "releasing Fn ends no toggle";
    EXPECT_EQ(keyboard.sendSpaceDown(), KeyboardEventSource::Verdict::swallow);
    EXPECT_EQ(keyboard.sendSpaceUp(), KeyboardEventSource::Verdict::swallow);
    ASSERT_TRUE(waitForPipelineEnd());

    EXPECT_EQ(model->errorMessage(), std::nullopt);
    EXPECT_TRUE(model->statusMessage().startsWith(QStringLiteral("Transcript inserted into ")))
        << model->statusMessage().toStdString();
    EXPECT_TRUE(target.waitForLine(QStringLiteral("text:Draft:") + transcript))
        << target.lines().join('\n').toStdString();
    EXPECT_EQ(server.requestCount(), 1);
    EXPECT_TRUE(recordings().isEmpty());
}

TEST_F(DictationEndToEndTest, ARefusedKeyShowsTheServersMessageAndTypesNothing)
{
    const std::string message = "Incorrect API key provided: sk-e2e-***-key.";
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

    EXPECT_EQ(server.requestCount(), 1);
    EXPECT_EQ(model->errorMessage(), QString::fromStdString(message));
    EXPECT_EQ(model->statusMessage(), QStringLiteral("Couldn't finish dictation from Fn."));
    QTest::qWait(300);
    EXPECT_TRUE(target.textChanges().isEmpty()) << target.lines().join('\n').toStdString();
    EXPECT_TRUE(model->recentTranscripts().isEmpty());
    EXPECT_EQ(model->typingStatistics(), AppModel::TypingStatistics{});
    EXPECT_FALSE(settingsFile().contains("typedCharacterCount"));
    EXPECT_TRUE(recordings().isEmpty());
}

} // namespace
