/*
 * Checks the client that asks a feed for a newer release. A scripted transport supplies the
 * replies, and each outcome is turned into one line of text, so that tables can compare successes
 * and failures alike. The tests cover where the feed address comes from, what the request looks
 * like, how replies are judged, and how version texts are split and compared. A reply has to be
 * queued before the check that will consume it.
 */
#include "Services/AppUpdateClient.h"
#include "Support/InMemoryKeyValueStore.h"
#include "Support/ScriptedHttpTransport.h"
#include "Support/TaskOutcome.h"

#include <gtest/gtest.h>
#include <limits>

namespace {

// Gives the text for a successful outcome. In the tables it follows "= ", while failures start
// with their kind, such as "apiFailure:".
QString describe(const std::optional<AppUpdate> &update)
{
    if (!update)
        return QStringLiteral("none");
    return update->version + QStringLiteral(" at ") + update->downloadUrl.toString();
}

class AppUpdateClientTest : public ::testing::Test {
protected:
    QString check(const QString &currentVersion)
    {
        return taskOutcome(client.availableUpdate(currentVersion), describe);
    }

    std::shared_ptr<ScriptedHttpTransport> transport = std::make_shared<ScriptedHttpTransport>();
    // Declared after the transport because members are initialised in order and this one is built
    // from it.
    AppUpdateClient client{QUrl("https://feed.example/api/app/latest"), transport};
};

} // namespace

TEST_F(AppUpdateClientTest, FeedAddressComesFromTheDefaultsWhenValid)
{
    const QUrl builtIn("https://updates.zorvan.app/api/app/latest");
    EXPECT_EQ(builtIn.path(), "/api/app/latest");
    struct Case {
        std::optional<QString> stored;
        QUrl expected;
    };
    // Absent, empty and malformed values fall back to the built-in address. A leading space is
    // enough to refuse a value, as it isn't trimmed.
    const Case cases[] = {
        {std::nullopt, builtIn},
        {QString(""), builtIn},
        {QString("not a url"), builtIn},
        {QString(" https://feed.example/latest"), builtIn},
        {QString("https://feed.example/latest.json"), QUrl("https://feed.example/latest.json")},
        {QString("http://127.0.0.1:9000/api/app/latest"), QUrl("http://127.0.0.1:9000/api/app/latest")},
    };
    for (const Case &c : cases) {
        InMemoryKeyValueStore defaults;
        if (c.stored)
            defaults.setString("latestReleaseURL", *c.stored);
        EXPECT_EQ(AppUpdateClient::defaultLatestReleaseURL(defaults), c.expected)
            << c.stored.value_or("-").toStdString();
    }

    InMemoryKeyValueStore wrongType;
    // A value of the wrong type counts as no address.
    wrongType.setBool("latestReleaseURL", true);
    EXPECT_EQ(AppUpdateClient::defaultLatestReleaseURL(wrongType), builtIn);
}

TEST_F(AppUpdateClientTest, EveryCheckIsAPlainGETToTheFeed)
{
    InMemoryKeyValueStore defaults;
    defaults.setString("latestReleaseURL", "https://mirror.example/feed");
    AppUpdateClient configured(AppUpdateClient::defaultLatestReleaseURL(defaults), transport);
    // The address was read when the client was built, so this later change must not show up in the
    // requests.
    defaults.setString("latestReleaseURL", "https://changed.example/feed");
    for (int i = 0; i < 2; ++i) {
        // The offered version equals the current one, so the answer is none even though the reply
        // has no download address.
        transport->enqueueJSON(200, R"({"version":"1.0"})");
        EXPECT_EQ(taskOutcome(configured.availableUpdate("1.0"), describe), "= none");
    }
    for (const HttpTransport::Request &request : transport->requests()) {
        EXPECT_EQ(request.method, "GET");
        EXPECT_EQ(request.url, QUrl("https://mirror.example/feed"));
        EXPECT_EQ(request.headers, (QList<HttpTransport::Header>{{"Accept", "application/json"}}));
        EXPECT_TRUE(request.body.isEmpty());
        EXPECT_EQ(request.timeout, std::chrono::seconds(60));
        EXPECT_EQ(request.maxRedirects, 5);
    }
}

TEST_F(AppUpdateClientTest, FeedReplies)
{
    struct Case {
        int status;
        const char *body;
        const char *outcome;
    };
    // Statuses 200 to 299 are accepted, with 199 and 300 as the failing neighbours. A newer
    // version without an address, a blank version and a version that isn't newer all mean no
    // update, not an error. The version is trimmed before it is reported.
    const Case cases[] = {
        {200, R"({"version":"1.3","downloadUrl":"https://dl.example/z.tar.gz","notes":"x"})",
         "= 1.3 at https://dl.example/z.tar.gz"},
        {299, R"({"version":" \t1.3\n","downloadUrl":"https://dl.example/z"})", "= 1.3 at https://dl.example/z"},
        {200, R"({"version":"1.3"})", "= none"},
        {200, R"({"version":"1.3","downloadUrl":null})", "= none"},
        {200, R"({"version":"   ","downloadUrl":"https://dl.example/z"})", "= none"},
        {200, R"({"version":null,"downloadUrl":"https://dl.example/z"})", "= none"},
        {200, R"({"downloadUrl":"https://dl.example/z"})", "= none"},
        {200, R"({"version":"1.2","downloadUrl":"https://dl.example/z"})", "= none"},
        {200, R"({"version":"1.1.9","downloadUrl":"https://dl.example/z"})", "= none"},
        {404, R"({"version":"9.0","downloadUrl":"https://dl.example/z"})",
         "apiFailure: The update server answered with status 404."},
        {500, "oops", "apiFailure: The update server answered with status 500."},
        {199, R"({"version":"9.0","downloadUrl":"https://dl.example/z"})",
         "apiFailure: The update server answered with status 199."},
        {300, "", "apiFailure: The update server answered with status 300."},
    };
    for (const Case &c : cases) {
        transport->enqueueResponse(c.status, c.body);
        EXPECT_EQ(check("1.2.0"), QString::fromUtf8(c.outcome)) << c.status << " " << c.body;
    }
}

TEST_F(AppUpdateClientTest, UnreadableAndInvalidFeedsFailNamingTheUpdateServer)
{
    const QString unreadable = "apiFailure: The update server sent an update feed Zorvan couldn't read.";
    const QString invalid =
        "apiFailure: The update server sent an invalid update feed: its download address is not a web page.";
    // Nests 100000 arrays, so a parser that recursed without a limit could exhaust the stack. The
    // client must report this as an unreadable feed.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    // Text that isn't a JSON object, or a member of the wrong type, makes the feed unreadable. An
    // address makes it invalid unless it is a web address with a host. The x in some raw strings
    // is there because their text contains the plain closing sequence.
    const std::pair<std::string, QString> cases[] = {
        {"not json", unreadable},
        {"<!DOCTYPE html><html><body>Bad gateway</body></html>", unreadable},
        {R"({"version":3,"downloadUrl":"https://dl.example/z"})", unreadable},
        {R"({"version":"2.0","downloadUrl":5})", unreadable},
        {R"(["2.0"])", unreadable},
        {deep, unreadable},
        {R"({"version":"2.0","downloadUrl":"not a url"})", invalid},
        {R"({"version":"2.0","downloadUrl":""})", invalid},
        {R"x({"version":"2.0","downloadUrl":"javascript:alert(1)"})x", invalid},
        {R"({"version":"2.0","downloadUrl":"file:///etc/passwd"})", invalid},
        {R"({"version":"2.0","downloadUrl":"ftp://dl.example/z.tar.gz"})", invalid},
        {R"({"version":"2.0","downloadUrl":"mailto:dl@example.com"})", invalid},
        {R"({"version":"2.0","downloadUrl":"https://"})", invalid},
        {R"({"version":"2.0","downloadUrl":"https:///z.tar.gz"})", invalid},
        // An unusable address is refused even when the release is not newer.
        {R"x({"version":"0.1","downloadUrl":"javascript:alert(1)"})x", invalid},
    };
    for (const auto &[body, outcome] : cases) {
        transport->enqueueResponse(200, QByteArray::fromStdString(body));
        // Only the first 80 characters are printed, or the nested case would flood the log.
        EXPECT_EQ(check("1.0"), outcome) << body.substr(0, 80);
    }

    // A failure of the transport keeps its own message and kind, without the update server
    // wording.
    transport->enqueueError(QStringLiteral("Could not resolve host: feed.example"));
    EXPECT_EQ(check("1.0"), "platform: Could not resolve host: feed.example");

    HttpTransport::Response notHTTP;
    // The body alone would pass as an update, so it is the missing HTTP status that makes this
    // reply unreadable.
    notHTTP.isHTTP = false;
    notHTTP.body = R"({"version":"9.0","downloadUrl":"https://dl.example/z"})";
    transport->enqueue(notHTTP);
    EXPECT_EQ(check("1.0"), unreadable);
}

TEST(AppUpdateVersionTest, NormalizedVersionParts)
{
    using Parts = QList<qint64>;
    const qint64 max = std::numeric_limits<qint64>::max();
    // The text is split at dots and empty pieces are dropped. Each piece counts by its leading
    // ASCII digits, so "3rc1" gives 3 and "v2" gives 0. A number beyond the qint64 range also
    // gives 0 instead of wrapping: the largest value is kept, one more is not.
    const std::pair<const char *, Parts> cases[] = {
        {"1.2.3", {1, 2, 3}},
        {"1..2", {1, 2}},
        {".1.", {1}},
        {"", {}},
        {"...", {}},
        {"2.0-beta", {2, 0}},
        {"1.3rc1", {1, 3}},
        {"v2.0", {0, 0}},
        {"\u0663.1", {0, 1}},   // ARABIC-INDIC DIGIT THREE
        {"\u00BD.1", {0, 1}},   // VULGAR FRACTION ONE HALF
        {"\u216B.1", {0, 1}},   // ROMAN NUMERAL TWELVE
        {"12\u0663.1", {0, 1}}, // numeric prefix with a non-ASCII digit
        {"1\u0301.2", {0, 2}},  // a digit with a combining mark is no ASCII digit
        {"9223372036854775807", {max}},
        {"9223372036854775808", {0}},
        {"123456789012345678901234567890.1", {0, 1}},
        {"007.10", {7, 10}},
    };
    for (const auto &[text, parts] : cases)
        EXPECT_EQ(AppUpdateClient::normalizedVersionParts(QString::fromUtf8(text)), parts) << text;
}

TEST(AppUpdateVersionTest, IsVersionNewerThan)
{
    struct Case {
        const char *version;
        const char *other;
        bool newer;
    };
    // Parts compare as numbers from the left, so 10 beats 9. The shorter version is filled with
    // zeros, which makes "1.2" and "1.2.0" equal, and equal is not newer. Suffixes are ignored, so
    // "2.0-beta" ties with "2.0", while "v2.0" reads as 0.0 and loses to "1.0".
    const Case cases[] = {
        {"1.10", "1.9", true},
        {"1.9", "1.10", false},
        {"2", "10", false},
        {"1.2", "1.2.0", false},
        {"1.2.0", "1.2", false},
        {"1.2.0.1", "1.2", true},
        {"1", "", true},
        {"", "1", false},
        {"", "", false},
        {"...", "0", false},
        {"2.0-beta", "2.0", false},
        {"1.3rc1", "1.2.9", true},
        {"v2.0", "1.0", false},
        {"123456789012345678901234567890", "1", false},
        {"\u00BD", "0", false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(AppUpdateClient::isVersion(QString::fromUtf8(c.version), QString::fromUtf8(c.other)), c.newer)
            << c.version << " vs " << c.other;
    }
}

TEST(AppUpdateTest, ReadsFromJSONWithBothMembersRequired)
{
    EXPECT_EQ(AppUpdate::fromJSON(R"({"version":"2.0","downloadUrl":"https://dl.example/z"})"),
              (AppUpdate{"2.0", QUrl("https://dl.example/z")}));
    // Reading is stricter here than in a check: a missing member throws, where the client would
    // answer that there is no update.
    for (const char *body : {R"({"version":"2.0"})", R"({"downloadUrl":"https://dl.example/z"})",
                             R"({"version":"2.0","downloadUrl":"not a url"})", "[]"})
        EXPECT_THROW(AppUpdate::fromJSON(body), PlatformError) << body;
}
