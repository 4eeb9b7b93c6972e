// A whole dictation's latency on the real adapters: the GStreamer recorder on
// the test stack's PulseAudio, libcurl to a local TLS server in place of the
// API, AT-SPI into a GTK entry; the keyboard alone is scripted. Prints the
// medians over 20 runs of Fn down to audio flowing (for the first dictation
// after launch, each in a process of its own, and for later ones), of Fn
// release to the transcription request at the server, and of the server's
// reply to the text in the entry, each against its goal.
// Run inside scripts/with-test-stack.sh.
#include "E2E/DictationModel.h"
#include "Platform/Linux/AtspiAccessibility.h"
#include "Platform/Linux/CurlHttpTransport.h"
#include "Platform/Linux/JsonFileKeyValueStore.h"
#include "Platform/Linux/LibsecretSecretStore.h"
#include "Support/FakeKeyboardEventSource.h"
#include "Support/WaitUntil.h"

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

namespace {

constexpr int runs = 20;
const QString apiKey = QStringLiteral("sk-benchmark-key");
const QString dataDirectory = QStringLiteral(ZORVAN_TEST_DATA_DIR);

// On Linux the steady clock is the system-wide monotonic clock, so these values can be subtracted
// from times printed by another process that reads the same clock.
double now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Lines of "<word> <index or time> ..." printed by a helper process.
class LineReader {
public:
    explicit LineReader(QProcess &process) : m_process(process) {}
    // Returns everything printed so far, not just what is new, because the buffer is never
    // emptied. Callers therefore pick out their own lines by word, index or time.
    QList<QList<QByteArray>> lines()
    {
        m_buffer += m_process.readAllStandardOutput();
        QList<QList<QByteArray>> result;
        for (const QByteArray &line : m_buffer.split('\n'))
            if (!line.isEmpty())
                result.append(line.split(' '));
        return result;
    }

private:
    QProcess &m_process;
    QByteArray m_buffer;
};

// The composition root's object graph with a scripted keyboard.
struct Application {
    Application(const QUrl &api, const QString &caFile)
    {
        ZorvanApp::addX11Adapters(platform);
        platform.accessibility = std::make_shared<AtspiAccessibility>();
        platform.accessibility->isProcessTrusted(true);
        platform.secretStore = std::make_shared<LibsecretSecretStore>();
        model = makeDictationModel(
            platform, keyboard, std::make_shared<JsonFileKeyValueStore>(home.filePath(QStringLiteral("defaults.json"))),
            std::make_shared<CurlHttpTransport>(CurlHttpTransport::Options{caFile}), api,
            QUrl(QStringLiteral("http://127.0.0.1:9/")), home.path());
        model->startAppServices();
        // Saving takes the key from the draft, so the draft is set first. The key ends up in the
        // real secret store, and the destructor removes it again.
        model->setApiKeyDraft(apiKey);
        model->saveAPIKey();
        // The time is stamped in the signal's handler, so the polling interval of the waits
        // further down does not count towards the latency.
        QObject::connect(model.get(), &AppModel::isRecordingChanged, [this] {
            if (model->isRecording())
                recordingAt = now();
        });
        QObject::connect(model.get(), &AppModel::isBusyChanged, [this] {
            if (!model->isBusy())
                finishedAt = now();
        });
    }
    ~Application()
    {
        // Clearing the key needs a living model. The model is then destroyed explicitly, while the
        // time fields its handlers write to still exist.
        model->clearAPIKey();
        model.reset();
    }

    // Fn down; seconds until audio flows, or none.
    std::optional<double> holdFn()
    {
        recordingAt = 0;
        const double pressed = now();
        keyboard.sendGlobalFn(true);
        // The wait only finds out whether recording began within 5 seconds. Fn stays down either
        // way, so the caller has to release it.
        if (!waitUntil([&] { return model->isRecording(); }, 5000))
            return std::nullopt;
        return recordingAt - pressed;
    }

    QTemporaryDir home;
    FakeKeyboardEventSource keyboard;
    ZorvanApp::Platform platform;
    std::unique_ptr<AppModel> model;
    double recordingAt = 0;
    double finishedAt = 0;
};

// The first dictation of a process that launched a second ago.
int firstDictation()
{
    Application application(QUrl(QStringLiteral("https://127.0.0.1:9")), QString());
    QTest::qWait(1000);
    const std::optional<double> toAudio = application.holdFn();
    // Fn is released before the result is looked at, so a start that failed is ended too. How the
    // transcription turns out does not matter, only that the model comes to rest.
    application.keyboard.sendGlobalFn(false);
    waitUntil([&] { return !application.model->isBusy() && !application.model->isRecording(); }, 5000);
    if (!toAudio)
        return 1;
    // The parent process parses this line. A failed run prints nothing and returns 1, and so adds
    // no sample.
    std::printf("FIRST %.6f\n", *toAudio);
    return 0;
}

// With an even count this takes the upper of the two middle values: for 20 values, index 10, the
// eleventh smallest. An empty list gives -1.
double median(std::vector<double> values)
{
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// An empty list has to be caught before the comparison, since its median of -1000 ms would
// otherwise count as met. A missed goal is only printed and does not change the exit code.
void report(const char *step, const std::vector<double> &seconds, double goalMs, const char *goal)
{
    const double ms = median(seconds) * 1000;
    std::printf("%-56s %8.1f ms  %-36s %s  (%zu runs)\n", step, ms, goal,
                seconds.empty() ? "NO DATA" : (ms < goalMs ? "met" : "MISSED"), seconds.size());
}

// The certificate is self-signed and doubles as the CA file given to the client. It names the IP
// address because the client connects by address, and its key has no passphrase that the server
// would have to ask for.
bool makeCertificate(const QTemporaryDir &directory)
{
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"), {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj",
                                              "/CN=loopback", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout",
                                              directory.filePath("key.pem"), "-out", directory.filePath("cert.pem")});
    return openssl.waitForFinished(20000) && openssl.exitCode() == 0;
}

int measure(const QString &self)
{
    // The first dictation after launch, each in a fresh process.
    std::vector<double> first;
    for (int i = 0; i < runs; ++i) {
        QProcess child;
        child.start(self, {QStringLiteral("--first-dictation")});
        child.waitForFinished(20000);
        const QList<QByteArray> words = child.readAllStandardOutput().trimmed().split(' ');
        if (words.size() == 2 && words[0] == "FIRST")
            first.push_back(words[1].toDouble());
    }

    QTemporaryDir tls;
    if (!makeCertificate(tls)) {
        std::fprintf(stderr, "openssl failed\n");
        return 1;
    }
    nlohmann::json replies = nlohmann::json::array();
    // One reply more than the number of runs, as the loop below also makes the uncounted run 0.
    // The texts differ from run to run.
    for (int i = 0; i <= runs; ++i)
        replies.push_back(
            {{"status", 200}, {"body", nlohmann::json{{"text", "Run " + std::to_string(i) + "."}}.dump()}});
    QTemporaryDir records;
    QFile script(records.filePath(QStringLiteral("replies.json")));
    script.open(QIODevice::WriteOnly);
    script.write(QByteArray::fromStdString(replies.dump()));
    script.close();
    QProcess server;
    server.start(QStringLiteral("/usr/bin/python3"),
                 {dataDirectory + "/Integration/http_test_server.py", "--replies-file", script.fileName(),
                  "--record-dir", records.path(), "--cert", tls.filePath("cert.pem"), "--key", tls.filePath("key.pem"),
                  "--keep-alive", "--timestamps"});
    server.waitForReadyRead(5000);
    // The port line is read here, before the line reader takes over the output. If it is missing
    // or malformed, the port stays 0 and the benchmark gives up below.
    const QByteArray portLine = server.readLine();
    LineReader serverLines(server);
    const int port = portLine.startsWith("PORT ") ? portLine.mid(5).trimmed().toInt() : 0;

    QProcess window;
    window.start(QStringLiteral("/usr/bin/python3"),
                 {dataDirectory + "/Benchmarks/timed_target_window.py", QStringLiteral("Zorvan latency target")});
    LineReader windowLines(window);
    const auto windowSaid = [&](const QByteArray &word) {
        for (const auto &line : windowLines.lines())
            if (line.value(0) == word)
                return true;
        return false;
    };
    if (port == 0 || !waitUntil([&] { return windowSaid("ready"); }, 10000)) {
        std::fprintf(stderr, "the server or the target window did not start\n");
        return 1;
    }
    // The text goes to the active window, so the target must be in front before the first
    // dictation. The call blocks until xdotool is done.
    QProcess::execute(QStringLiteral("xdotool"),
                      {"search", "--sync", "--name", "^Zorvan latency target$", "windowactivate", "--sync"});

    Application application(QUrl(QStringLiteral("https://127.0.0.1:%1").arg(port)), tls.filePath("cert.pem"));
    std::vector<double> later, toRequest, toInsertion;
    // Run 0 is this process's first dictation; it is not counted as a later one.
    for (int i = 0; i <= runs; ++i) {
        const std::optional<double> toAudio = application.holdFn();
        if (!toAudio)
            break;
        if (i > 0)
            later.push_back(*toAudio);
        QTest::qWait(800); // speaking
        // Reset before the release, so that a non-zero value can only mean that this dictation has
        // finished.
        application.finishedAt = 0;
        const double released = now();
        application.keyboard.sendGlobalFn(false);
        if (!waitUntil([&] { return application.finishedAt > 0; }, 10000))
            break;
        // Gives the last lines of both helpers time to arrive.
        QTest::qWait(100);
        std::optional<double> requested, replied, typed;
        // The server's second word is matched with the run number, which pairs them correctly as
        // long as each dictation makes exactly one request.
        for (const auto &line : serverLines.lines()) {
            if (line.value(1).toInt() != i)
                continue;
            if (line.value(0) == "REQUEST")
                requested = line.value(2).toDouble();
            if (line.value(0) == "REPLIED")
                replied = line.value(2).toDouble();
        }
        // The window's lines carry a time but no run number, so the first text after this run's
        // reply is taken. With a reply at 10.20 and texts at 7.90, 10.31 and 10.35, the entry was
        // filled at 10.31, giving 110 ms.
        for (const auto &line : windowLines.lines())
            if (line.value(0) == "text" && replied && line.value(1).toDouble() > *replied && !typed)
                typed = line.value(1).toDouble();
        if (requested)
            toRequest.push_back(*requested - released);
        if (replied && typed)
            toInsertion.push_back(*typed - *replied);
    }
    window.kill();
    server.kill();
    // Waiting after the kill lets both processes end before their QProcess objects are destroyed.
    window.waitForFinished(2000);
    server.waitForFinished(2000);

    std::printf("\nMedians over %d runs (goals from the measurements of the released build):\n", runs);
    const double laterMs = median(later) * 1000;
    // The goal is the larger of 110 ms and the later median plus 10: a later median of 95 ms gives
    // 110, one of 104 ms gives 114.
    report("first dictation after launch: Fn down to audio flowing", first, std::max(110.0, laterMs + 10),
           "as a later one (within 10 ms)");
    report("later dictation: Fn down to audio flowing (80 ms hold)", later, 110, "under 110 ms");
    report("Fn release to the transcription request at the server", toRequest, 30, "under 30 ms");
    report("server reply to text in a GTK entry (120 ms activation)", toInsertion, 140, "under 140 ms");
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    // Checked before the application is constructed, because Qt aborts the process when the xcb
    // platform finds no display.
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr, "no X display; run inside scripts/with-test-stack.sh\n");
        return 1;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    if (argc > 1 && QByteArray(argv[1]) == "--first-dictation")
        return firstDictation();
    return measure(QCoreApplication::applicationFilePath());
}
