/*
 * Drives the curl transport, and through it the OpenAI client, the update client and the updater,
 * against a Python server on 127.0.0.1. A case scripts replies, makes its calls and then reads the
 * raw request bytes that the server saved. Replies are handed out in order, so the sequence of
 * calls has to match the array. Outcomes are compared as text, with failures turned into strings
 * by taskOutcome, shownText or platformErrorOf. The TLS cases create one-day self-signed
 * certificates with openssl and name the one to trust in the transport's options.
 */
#include "Platform/Linux/CurlHttpTransport.h"
#include "Services/AppUpdateClient.h"
#include "Services/AppUpdater.h"
#include "Services/OpenAIClient.h"
#include "Support/TaskOutcome.h"
#include "Support/WaitUntil.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <nlohmann/json.hpp>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A distinctive value, so tests can find it in the Authorization header and check that it stays
// out of error texts.
const QString apiKey = QStringLiteral("sk-integration-SECRET-4711");

// The python server of tests/Integration, answering with scripted replies and
// recording the raw bytes of every request.
class TestServer {
public:
    // tlsFiles holds the certificate and then its key; with any other number of entries the server
    // speaks plain HTTP.
    explicit TestServer(const nlohmann::json &replies, QStringList tlsFiles = {}, bool keepAlive = false)
    {
        // Long replies would not fit on a command line.
        QFile script(repliesFile.filePath(QStringLiteral("replies.json")));
        if (script.open(QIODevice::WriteOnly))
            script.write(QByteArray::fromStdString(replies.dump()));
        // Closing flushes the buffered replies to disk before Python opens the file.
        script.close();
        QStringList arguments{QStringLiteral(ZORVAN_TEST_DATA_DIR "/Integration/http_test_server.py"),
                              QStringLiteral("--replies-file"), script.fileName(), QStringLiteral("--record-dir"),
                              records.path()};
        if (tlsFiles.size() == 2)
            arguments << QStringLiteral("--cert") << tlsFiles[0] << QStringLiteral("--key") << tlsFiles[1];
        if (keepAlive)
            arguments << QStringLiteral("--keep-alive");
        process.start(QStringLiteral("/usr/bin/python3"), arguments);
        QByteArray line;
        // The line may arrive in pieces, so output is collected up to a newline. The loop also
        // ends when nothing comes for 5 seconds or the process exits.
        while (!line.contains('\n') && process.waitForReadyRead(5000))
            line += process.readAllStandardOutput();
        // "PORT 40123" gives 40123. Any other output leaves port at 0, which the tests check
        // before they send anything.
        if (line.startsWith("PORT "))
            port = line.mid(5).trimmed().toInt();
    }
    ~TestServer()
    {
        // The server is stopped by force and waited for, so it no longer writes into the temporary
        // directories when they are removed.
        process.kill();
        process.waitForFinished(2000);
    }

    QString address(const char *scheme = "http") const
    {
        // The numeric address matches the IP entry in the loopback certificate; "localhost" would
        // not.
        return QStringLiteral("%1://127.0.0.1:%2").arg(QString::fromLatin1(scheme)).arg(port);
    }
    // Counts from 0 in the order of arrival. A missing file gives an empty array, the same as a
    // request that was not recorded.
    QByteArray recorded(int index) const
    {
        QFile file(records.filePath(QStringLiteral("request-%1.bin").arg(index)));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Counts only files directly in the directory; QDir::Files leaves out the subfolders head and
    // connections, which have their own counters below.
    int recordedCount() const { return int(QDir(records.path()).entryList(QDir::Files).size()); }
    int headCount() const { return int(QDir(records.filePath("head")).entryList(QDir::Files).size()); }
    int connectionCount() const { return int(QDir(records.filePath("connections")).entryList(QDir::Files).size()); }

    QTemporaryDir records;
    QTemporaryDir repliesFile;
    QProcess process;
    int port = 0;
};

// Cases add further keys to the result where needed: headers, delay or streamBytes.
nlohmann::json reply(int status, const std::string &body, const std::string &contentType = "application/json")
{
    return {{"status", status}, {"body", body}, {"contentType", contentType}};
}

// Splitting at the line feed leaves a carriage return at the end of a line, so callers trim it or
// compare only the start. The first entry is the request line.
QList<QByteArray> headerLines(const QByteArray &raw)
{
    return raw.left(raw.indexOf("\r\n\r\n")).split('\n');
}

// The whole line must match after trimming, including the case of the header's name and the single
// space after the colon.
bool hasHeader(const QByteArray &raw, const QByteArray &line)
{
    for (const QByteArray &header : headerLines(raw)) {
        if (header.trimmed() == line)
            return true;
    }
    return false;
}

// Skips the four bytes of the blank line. The first such sequence ends the headers, so a binary
// body may contain the same bytes.
QByteArray bodyOf(const QByteArray &raw)
{
    return raw.mid(raw.indexOf("\r\n\r\n") + 4);
}

// Returns an empty string when the request succeeds, so an empty result means that no
// PlatformError was thrown.
QString platformErrorOf(HttpTransport &transport, const HttpTransport::Request &request)
{
    try {
        transport.send(request);
    } catch (const PlatformError &error) {
        return error.message();
    }
    return QString();
}

// A loopback port that nothing listens on: bound once, then released.
quint16 closedLoopbackPort()
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The address was zeroed, so it asks for port 0 and the kernel picks a free one; getsockname()
    // then tells which.
    bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
    getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

// Gives taskOutcome a text to compare, with "none" where no update is available.
QString describeUpdate(const std::optional<AppUpdate> &update)
{
    return update ? update->version + " " + update->downloadUrl.toString() : QStringLiteral("none");
}

// The text the model shows for the failure of a call, or "ok".
template <typename T> std::string shownText(QCoro::Task<T> task)
{
    // The services' own errors and the transport's errors are separate types, so each is caught
    // for its text. Anything else goes on to fail the test.
    try {
        waitForRethrowing(std::move(task));
    } catch (const ZorvanError &error) {
        return error.errorDescription().toStdString();
    } catch (const PlatformError &error) {
        return error.message().toStdString();
    }
    return "ok";
}

bool makeCertificate(const QTemporaryDir &directory, const QString &name, const QString &subjectAltName)
{
    QProcess openssl;
    // The address is checked against subjectAltName, so that is what decides which host the
    // certificate is good for. With -nodes the key has no passphrase, which the server could not
    // enter. The file names built from name are relied on by the callers.
    openssl.start(QStringLiteral("openssl"),
                  {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj", "/CN=" + name, "-addext",
                   "subjectAltName=" + subjectAltName, "-keyout", directory.filePath(name + "-key.pem"), "-out",
                   directory.filePath(name + "-cert.pem")});
    return openssl.waitForFinished(20000) && openssl.exitCode() == 0;
}

// A self-signed certificate for 127.0.0.1.
struct TestCertificates {
    TestCertificates() : made(makeCertificate(directory, QStringLiteral("loopback"), QStringLiteral("IP:127.0.0.1"))) {}
    // Certificate first, key second, the order in which TestServer reads them.
    QStringList loopback() const
    {
        return {directory.filePath("loopback-cert.pem"), directory.filePath("loopback-key.pem")};
    }
    // A self-signed certificate is its own issuer, so the same file serves as the list of trusted
    // authorities.
    QString loopbackCA() const { return directory.filePath("loopback-cert.pem"); }

    // Must stay above made: members are initialised in the order of declaration, and the
    // certificate is written into this directory.
    QTemporaryDir directory;
    bool made;
};

class HttpTransportIntegrationTest : public ::testing::Test {
protected:
    // Built with default options; cases that need the test certificate trusted make their own
    // transport.
    std::shared_ptr<CurlHttpTransport> transport = std::make_shared<CurlHttpTransport>();
};

} // namespace

TEST_F(HttpTransportIntegrationTest, TranscriptionArrivesByteForByte)
{
    // The text has a leading space and a closing remark that doesn't belong to the speech; the
    // expected outcome below has neither.
    TestServer server(
        nlohmann::json::array({reply(200, R"({"text":" Hello world. Let me know if you want any changes. "})")}));
    ASSERT_NE(server.port, 0);
    QTemporaryDir directory;
    const QString path = directory.filePath(QStringLiteral("A1B2C3D4-E5F6-4711-8899-AABBCCDDEEFF.m4a"));
    QByteArray audio(70000, '\0');
    // Steps of 7 run through all 256 byte values before repeating, as 7 and 256 share no factor:
    // byte 1 is 7, byte 37 is 259 - 256 = 3. Zero bytes and line breaks are therefore in the
    // upload, and text handling of the body would show.
    for (int i = 0; i < audio.size(); ++i)
        audio[i] = char(i * 7);
    {
        // The inner scope closes the file, so its bytes are written out before the client reads
        // it.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(audio);
    }

    OpenAIClient client(QStringLiteral("m"), QStringLiteral("m"), transport, QUrl(server.address()));
    EXPECT_EQ(taskOutcome(client.transcribeAudio(QUrl::fromLocalFile(path), apiKey, TranscriptionMode::fast,
                                                 QStringLiteral("uk"), QStringLiteral("Zorvan, Kyiv"))),
              "= Hello world.");

    const QByteArray raw = server.recorded(0);
    ASSERT_FALSE(raw.isEmpty());
    EXPECT_TRUE(raw.startsWith("POST /v1/audio/transcriptions HTTP/1.1\r\n"));
    EXPECT_TRUE(hasHeader(raw, "Authorization: Bearer " + apiKey.toUtf8()));
    // The boundary is read from the request itself and the expected body is built around it, so
    // only its length is fixed here.
    QByteArray boundary;
    for (const QByteArray &line : headerLines(raw)) {
        if (line.startsWith("Content-Type: multipart/form-data; boundary="))
            boundary = line.trimmed().mid(int(qstrlen("Content-Type: multipart/form-data; boundary=")));
    }
    ASSERT_EQ(boundary.size(), 36);
    const QByteArray b = "--" + boundary;
    // The order of the fields counts, as the body is compared as a whole. Each part starts with
    // two dashes and the boundary, and the last boundary is followed by two more dashes.
    const QByteArray expected =
        b + "\r\nContent-Disposition: form-data; name=\"model\"\r\n\r\ngpt-4o-mini-transcribe\r\n" + b +
        "\r\nContent-Disposition: form-data; name=\"response_format\"\r\n\r\njson\r\n" + b +
        "\r\nContent-Disposition: form-data; name=\"language\"\r\n\r\nuk\r\n" + b +
        "\r\nContent-Disposition: form-data; name=\"prompt\"\r\n\r\nZorvan, Kyiv\r\n" + b +
        "\r\nContent-Disposition: form-data; name=\"file\"; "
        "filename=\"A1B2C3D4-E5F6-4711-8899-AABBCCDDEEFF.m4a\"\r\nContent-Type: audio/m4a\r\n\r\n" +
        audio + "\r\n" + b + "--\r\n";
    EXPECT_EQ(bodyOf(raw), expected);
    // The length must cover the part headers and boundaries, not just the 70,000 bytes of audio.
    EXPECT_TRUE(hasHeader(raw, "Content-Length: " + QByteArray::number(expected.size())));
    // libcurl can add "Expect: 100-continue" to larger posts and then hold back the body while it
    // waits for the server's go-ahead.
    for (const QByteArray &line : headerLines(raw))
        EXPECT_FALSE(line.startsWith("Expect:")) << line.toStdString();
}

TEST_F(HttpTransportIntegrationTest, ErrorRepliesBecomeAPIFailures)
{
    // The first error body carries a message that is passed on; the second is plain text, so only
    // the status is left to report.
    TestServer server(nlohmann::json::array(
        {reply(401,
               R"({"error":{"message":"Incorrect API key provided: sk-in***4711.","type":"invalid_request_error"}})"),
         reply(500, "upstream exploded", "text/plain")}));
    ASSERT_NE(server.port, 0);
    OpenAIClient client(QStringLiteral("gpt-5.4-nano"), QStringLiteral("gpt-5.4-nano"), transport,
                        QUrl(server.address()));

    EXPECT_EQ(taskOutcome(client.polishTranscript(QStringLiteral("um hello"), apiKey, std::nullopt, std::nullopt)),
              "apiFailure: Incorrect API key provided: sk-in***4711.");
    const QByteArray raw = server.recorded(0);
    EXPECT_TRUE(raw.startsWith("POST /v1/chat/completions HTTP/1.1\r\n"));
    EXPECT_TRUE(hasHeader(raw, "Authorization: Bearer " + apiKey.toUtf8()));
    EXPECT_TRUE(hasHeader(raw, "Content-Type: application/json"));
    // The transcript is the second message of the chat, after the one at index 0.
    EXPECT_EQ(nlohmann::json::parse(bodyOf(raw).toStdString())["messages"][1]["content"], "um hello");

    const TranslationLanguage german{QStringLiteral("de"), QStringLiteral("German")};
    EXPECT_EQ(taskOutcome(client.translateTranscript(QStringLiteral("hello"), apiKey, german, std::nullopt)),
              "apiFailure: OpenAI request failed with status 500.");
}

TEST_F(HttpTransportIntegrationTest, UpdateFeedIsAPlainGET)
{
    TestServer server(
        nlohmann::json::array({reply(200, R"({"version":"99.1","downloadUrl":"https://dl.example/zorvan.tar.gz"})")}));
    ASSERT_NE(server.port, 0);
    AppUpdateClient client(QUrl(server.address() + "/api/app/latest"), transport);

    EXPECT_EQ(taskOutcome(client.availableUpdate(QStringLiteral("1.0")), describeUpdate),
              "= 99.1 https://dl.example/zorvan.tar.gz");
    const QByteArray raw = server.recorded(0);
    EXPECT_TRUE(raw.startsWith("GET /api/app/latest HTTP/1.1\r\n"));
    EXPECT_TRUE(hasHeader(raw, "Accept: application/json"));
    EXPECT_TRUE(bodyOf(raw).isEmpty());
    // The feed shares its transport with the OpenAI client in other cases, and no key may travel
    // with this request.
    for (const QByteArray &line : headerLines(raw))
        EXPECT_FALSE(line.startsWith("Authorization")) << line.toStdString();
}

TEST_F(HttpTransportIntegrationTest, TheFeedFollowsRedirectsToHttpsOnlyAndOpenAIRequestsNone)
{
    const TestCertificates certificates;
    ASSERT_TRUE(certificates.made);
    // The target of the redirect, served over TLS and recording on its own, so its count shows who
    // followed.
    TestServer release(
        nlohmann::json::array({reply(200, R"({"version":"99.1","downloadUrl":"https://dl.example/z"})")}),
        certificates.loopback());
    ASSERT_NE(release.port, 0);
    nlohmann::json toHttps = reply(302, "");
    toHttps["headers"] = {{"Location", (release.address("https") + "/releases/latest.json").toStdString()}};
    nlohmann::json toHttp = reply(302, "");
    // A relative location resolves against the feed's own address, which is http, so this redirect
    // leads to an address without TLS.
    toHttp["headers"] = {{"Location", "/elsewhere"}};
    // Used up in this order: the first check follows to https, the second is refused, and the
    // third reply goes to the OpenAI client.
    TestServer feed(nlohmann::json::array({toHttps, toHttp, toHttps}));
    ASSERT_NE(feed.port, 0);
    auto trusting = std::make_shared<CurlHttpTransport>(CurlHttpTransport::Options{certificates.loopbackCA()});
    AppUpdateClient client(QUrl(feed.address() + "/api/app/latest"), trusting);

    EXPECT_EQ(taskOutcome(client.availableUpdate(QStringLiteral("1.0")), describeUpdate),
              "= 99.1 https://dl.example/z");
    EXPECT_TRUE(release.recorded(0).startsWith("GET /releases/latest.json HTTP/1.1\r\n"));
    EXPECT_EQ(shownText(client.availableUpdate(QStringLiteral("1.0"))),
              "The server redirected to an address that is not https.");

    OpenAIClient openAI(QStringLiteral("m"), QStringLiteral("m"), trusting, QUrl(feed.address()));
    // The redirect is the same one the feed followed, to a trusted https server. Here it must end
    // as a plain failure, since following it could carry the key and the transcript to another
    // address.
    EXPECT_EQ(shownText(openAI.polishTranscript(QStringLiteral("hello"), apiKey, std::nullopt, std::nullopt)),
              "OpenAI request failed with status 302.");
    // Leaves time for a stray request to be recorded; the single one counted is from the first
    // update check.
    QThread::msleep(100);
    EXPECT_EQ(release.recordedCount(), 1);
}

TEST_F(HttpTransportIntegrationTest, UpdateFeedFailuresNameTheUpdateServerAndOfferNothing)
{
    const std::string invalid =
        "The update server sent an invalid update feed: its download address is not a web page.";
    const std::string unreadable = "The update server sent an update feed Zorvan couldn't read.";
    // 99.0 is newer than the installed 1.0, so only the address can keep the update from being
    // offered.
    const auto feedNaming = [](const std::string &address) {
        return reply(200, nlohmann::json{{"version", "99.0"}, {"downloadUrl", address}}.dump());
    };
    const std::pair<nlohmann::json, std::string> cases[] = {
        {reply(503, "<html><body>Service Unavailable</body></html>", "text/html"),
         "The update server answered with status 503."},
        {reply(500, R"({"error":{"message":"boom"}})"), "The update server answered with status 500."},
        {reply(200, "<!DOCTYPE html><html><body>Welcome</body></html>", "text/html"), unreadable},
        {reply(200, R"({"version":99})"), unreadable},
        {feedNaming("javascript:alert(document.cookie)"), invalid},
        {feedNaming("file:///etc/passwd"), invalid},
        {feedNaming("ftp://dl.example/zorvan.tar.gz"), invalid},
        {feedNaming("mailto:release@example.com"), invalid},
        {feedNaming("https://"), invalid},
    };
    // Built from the same table as the expectations, so reply n belongs to case n.
    nlohmann::json replies = nlohmann::json::array();
    for (const auto &[served, text] : cases)
        replies.push_back(served);
    TestServer server(replies);
    ASSERT_NE(server.port, 0);

    AppUpdater::Controller updater(AppUpdateClient(QUrl(server.address() + "/api/app/latest"), transport), nullptr,
                                   QStringLiteral("1.0"), true);
    QStringList failures;
    int offers = 0;
    // Returning true accepts the offer, but the count must still be 0 at the end.
    updater.presenter.offerUpdate = [&](const AppUpdate &) {
        ++offers;
        return true;
    };
    // Recorded among the failures, so a bad feed wrongly taken for "nothing new" shows up as a
    // mismatch in the text.
    updater.presenter.reportUpToDate = [&] { failures.append(QStringLiteral("up to date")); };
    updater.presenter.reportFailure = [&](const QString &text) { failures.append(text); };
    for (const auto &[served, text] : cases) {
        QCoro::waitFor(updater.checkForUpdatesTask());
        // On an empty list the index is -1, and value() then returns an empty string where at()
        // would be out of range.
        EXPECT_EQ(failures.value(failures.size() - 1).toStdString(), text) << served.dump();
    }
    // One report for each check: a case that reported twice would pass the comparison above but
    // not this count.
    EXPECT_EQ(failures.size(), qsizetype(std::size(cases)));
    EXPECT_EQ(offers, 0);
}

TEST_F(HttpTransportIntegrationTest, HostileRepliesStayBounded)
{
    // A reply nested 100,000 levels deep in 200 kB, a reply streamed without
    // end, one that announces 9 MB, and an error message of a million characters.
    const std::string deep = R"({"choices":)" + std::string(100000, '[') + std::string(100000, ']') + "}";
    nlohmann::json endless = reply(200, "");
    endless["streamBytes"] = 512 * 1024 * 1024;
    const std::string longMessage(1000000, 'x');
    // One reply for each call of polish() below, in the same order.
    TestServer server(nlohmann::json::array(
        {reply(200, deep), endless, reply(200, std::string(9 * 1024 * 1024, ' ')),
         reply(401, nlohmann::json{{"error", {{"message", longMessage}}}}.dump()),
         reply(500, R"({"error":)" + std::string(100000, '[') + std::string(100000, ']') + "}")}));
    ASSERT_NE(server.port, 0);
    OpenAIClient client(QStringLiteral("m"), QStringLiteral("m"), transport, QUrl(server.address()));
    // Every reply is fetched by the same harmless request, so differences in the text come from
    // the reply alone.
    const auto polish = [&] {
        return shownText(client.polishTranscript(QStringLiteral("hello"), apiKey, std::nullopt, std::nullopt));
    };

    EXPECT_EQ(polish(), "OpenAI returned a response the app couldn't read.");
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(polish(), "The server's reply is larger than 8 MB.");
    // The transport has to give up soon after passing 8 MB; taking in the whole 512 MiB first is
    // what this limit is meant to expose.
    EXPECT_LT(timer.elapsed(), 5000);
    EXPECT_EQ(polish(), "The server's reply is larger than 8 MB.");
    // The million characters are cut to the first 500 and an ellipsis.
    EXPECT_EQ(polish(), std::string(500, 'x') + "\u2026");
    // The error body nests too deeply to yield a message, so the text falls back to the status, as
    // for a plain text body.
    EXPECT_EQ(polish(), "OpenAI request failed with status 500.");
}

TEST_F(HttpTransportIntegrationTest, OneConnectionOpenedAheadServesLaterRequestsUnchanged)
{
    const TestCertificates certificates;
    ASSERT_TRUE(certificates.made);
    const std::string answer = R"({"choices":[{"message":{"content":"Hello."}}]})";
    // Keep-alive lets one connection carry several requests; the second server goes without it
    // because it gets a single request.
    TestServer kept(nlohmann::json::array({reply(200, answer), reply(200, answer)}), certificates.loopback(), true);
    TestServer fresh(nlohmann::json::array({reply(200, answer)}), certificates.loopback());
    ASSERT_NE(kept.port, 0);
    ASSERT_NE(fresh.port, 0);
    auto trusting = std::make_shared<CurlHttpTransport>(CurlHttpTransport::Options{certificates.loopbackCA()});
    OpenAIClient client(QStringLiteral("m"), QStringLiteral("m"), trusting, QUrl(kept.address("https")));

    client.preconnect();
    // preconnect() works in the background, so the test waits for its HEAD request to be recorded.
    // HEAD requests are counted apart, which is why recordedCount() is still 0.
    ASSERT_TRUE(waitUntil([&] { return kept.headCount() == 1; }, 5000));
    EXPECT_TRUE(kept.recordedCount() == 0) << "the connection opens without a request of the client";
    // The server may record the HEAD request before the client has read the reply; the pause lets
    // the connection become idle for reuse.
    QThread::msleep(50);
    client.preconnect(); // just used: nothing more
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(taskOutcome(client.polishTranscript(QStringLiteral("hello"), apiKey, std::nullopt, std::nullopt)),
                  "= Hello.");
    // A single connection for the HEAD request and both posts: the posts reused the one opened
    // ahead.
    EXPECT_EQ(kept.connectionCount(), 1);
    // Still one, so the second preconnect() sent nothing.
    EXPECT_EQ(kept.headCount(), 1);

    // The same request over a fresh connection of a fresh transport has the same bytes.
    OpenAIClient unwarmed(QStringLiteral("m"), QStringLiteral("m"),
                          std::make_shared<CurlHttpTransport>(CurlHttpTransport::Options{certificates.loopbackCA()}),
                          QUrl(fresh.address("https")));
    EXPECT_EQ(taskOutcome(unwarmed.polishTranscript(QStringLiteral("hello"), apiKey, std::nullopt, std::nullopt)),
              "= Hello.");
    // The Host line contains the port, which differs between the two servers; everything else has
    // to be the same.
    const auto withoutHost = [](QByteArray raw) {
        QList<QByteArray> lines = raw.split('\n');
        lines.removeIf([](const QByteArray &line) { return line.startsWith("Host:"); });
        return lines.join('\n');
    };
    // Equal to the last byte, so neither headers nor body may hold anything that changes from
    // request to request.
    EXPECT_EQ(kept.recorded(0), kept.recorded(1));
    EXPECT_EQ(withoutHost(kept.recorded(1)), withoutHost(fresh.recorded(0)));
}

TEST_F(HttpTransportIntegrationTest, ConnectionRefusedAndTimeOutCarryCurlsText)
{
    // Nothing listens there, so the connection is refused at once and no time limit comes into
    // play.
    const quint16 closedPort = closedLoopbackPort();

    HttpTransport::Request request;
    request.method = "POST";
    request.url = QUrl(QStringLiteral("http://127.0.0.1:%1/v1/chat/completions").arg(closedPort));
    request.headers = {{"Authorization", "Bearer " + apiKey.toUtf8()}, {"Content-Type", "application/json"}};
    request.body = "{}";
    const QString refused = platformErrorOf(*transport, request);
    // The wording depends on the libcurl in use, so either phrase is accepted.
    EXPECT_TRUE(refused.contains("Couldn't connect to server") || refused.contains("Failed to connect"))
        << refused.toStdString();
    EXPECT_FALSE(refused.contains(apiKey));

    nlohmann::json slow = reply(200, "{}");
    // The server waits 8 s, the request allows 1 s and the check below allows 6 s: finishing under
    // 6 s proves that the transport gave up before the reply came.
    slow["delay"] = 8.0;
    TestServer server(nlohmann::json::array({slow}));
    ASSERT_NE(server.port, 0);
    request.url = QUrl(server.address() + "/v1/chat/completions");
    request.timeout = std::chrono::milliseconds(1000);
    QElapsedTimer timer;
    timer.start();
    const QString timedOut = platformErrorOf(*transport, request);
    // libcurl averages its speed over a few seconds, so the limit runs a
    // little late; well before the reply, though.
    EXPECT_LT(timer.elapsed(), 6000);
    // libcurl words it differently when a transfer falls below a minimum speed and when a time
    // limit runs out; both count as a time-out here.
    EXPECT_TRUE(timedOut.contains("too slow") || timedOut.contains("timed out")) << timedOut.toStdString();
    EXPECT_FALSE(timedOut.contains(apiKey));
}

TEST_F(HttpTransportIntegrationTest, HeaderWithALineBreakIsNeverSent)
{
    TestServer server(nlohmann::json::array({reply(200, "{}")}));
    ASSERT_NE(server.port, 0);
    HttpTransport::Request request;
    request.method = "GET";
    request.url = QUrl(server.address() + "/");
    // Sent as it stands, the line break would end the Authorization header and make the rest a
    // header of its own.
    request.headers = {{"Authorization", "Bearer " + apiKey.toUtf8() + "\r\nX-Injected: 1"}};
    const QString error = platformErrorOf(*transport, request);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(error.contains(apiKey));
    // A request that did go out might be recorded a little later, so the count is taken after a
    // pause.
    QThread::msleep(100);
    EXPECT_EQ(server.recordedCount(), 0);
}

TEST_F(HttpTransportIntegrationTest, HTTPSTrustsOnlyWhatItIsTold)
{
    QTemporaryDir directory;
    ASSERT_TRUE(makeCertificate(directory, QStringLiteral("loopback"), QStringLiteral("IP:127.0.0.1")));
    ASSERT_TRUE(makeCertificate(directory, QStringLiteral("otherhost"), QStringLiteral("DNS:otherhost.example")));

    // Runs one request against a new server with the named certificate, using a new transport, so
    // no connection or setting carries over between calls. Returns the status and body, or "error:
    // " and the message.
    const auto exchange = [&](const QString &certificate, const QString &trusted) {
        TestServer server(
            nlohmann::json::array({reply(200, R"({"version":"1.0"})")}),
            {directory.filePath(certificate + "-cert.pem"), directory.filePath(certificate + "-key.pem")});
        HttpTransport::Request request;
        request.method = "GET";
        request.url = QUrl(server.address("https") + "/api/app/latest");
        request.headers = {{"Authorization", "Bearer " + apiKey.toUtf8()}};
        // Without a name the certificate file is left unset and the transport is not told about
        // the test certificate.
        CurlHttpTransport https(
            CurlHttpTransport::Options{trusted.isEmpty() ? QString() : directory.filePath(trusted + "-cert.pem")});
        try {
            const HttpTransport::Response response = https.send(request);
            return QStringLiteral("%1 %2").arg(response.statusCode).arg(QString::fromUtf8(response.body));
        } catch (const PlatformError &error) {
            EXPECT_FALSE(error.message().contains(apiKey));
            // The handshake fails before any HTTP is sent, so the header with the key must not
            // have reached the server.
            EXPECT_EQ(server.recordedCount(), 0);
            return QStringLiteral("error: ") + error.message();
        }
    };

    EXPECT_EQ(exchange(QStringLiteral("loopback"), QStringLiteral("loopback")), R"(200 {"version":"1.0"})");
    // The same certificate that was accepted a moment ago; only the missing trust makes the
    // difference.
    const QString untrusted = exchange(QStringLiteral("loopback"), QString());
    EXPECT_TRUE(untrusted.startsWith("error: SSL certificate problem")) << untrusted.toStdString();
    const QString wrongHost = exchange(QStringLiteral("otherhost"), QStringLiteral("otherhost"));
    EXPECT_TRUE(wrongHost.startsWith("error: ")) << wrongHost.toStdString();
    EXPECT_TRUE(wrongHost.contains("127.0.0.1")) << wrongHost.toStdString();
}
