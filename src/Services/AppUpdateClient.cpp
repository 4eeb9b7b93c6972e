/*
 * Fetches the update feed, decodes its version and download address, and returns an update when
 * that version is newer than the running one. availableUpdate() moves the blocking work to a
 * worker thread, where availableUpdateNow() sends the request, checks the response and passes the
 * body to decodedFeed(). Versions are compared as lists of numbers, which normalizedVersionParts()
 * builds from user-perceived characters. An incomplete feed counts as no update, while a malformed
 * one throws.
 */
#include "Services/AppUpdateClient.h"

#include "Support/BoundedJsonReader.h"
#include "Support/WorkerThread.h"
#include "Support/ZorvanError.h"

#include <limits>
#include <memory>
#include <nlohmann/json.hpp>
#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace {

using json = nlohmann::json;

// A missing or null field stays empty here and later means no update; a field of the wrong type is
// an error instead.
struct LatestReleaseResponse {
    std::optional<QString> version;
    std::optional<QUrl> downloadUrl;
};

// The feed's failures name the update server and never show a parser's text.
ZorvanError unreadableFeed()
{
    return ZorvanError::apiFailure(QStringLiteral("The update server sent an update feed Zorvan couldn't read."));
}

LatestReleaseResponse decodedFeed(const QByteArray &data)
{
    LatestReleaseResponse feed;
    // get_ref throws a json::exception when the root is not an object or a field is not a string,
    // and both handlers turn that into the same user-facing message. A bad download address gets
    // its own text.
    try {
        const json document = BoundedJsonReader::read(data);
        (void)document.get_ref<const json::object_t &>();
        if (auto it = document.find("version"); it != document.end() && !it->is_null())
            feed.version = QString::fromStdString(it->get_ref<const std::string &>());
        if (auto it = document.find("downloadUrl"); it != document.end() && !it->is_null()) {
            const QString address = QString::fromStdString(it->get_ref<const std::string &>());
            feed.downloadUrl = AppUpdate::urlFromText(address);
            if (!feed.downloadUrl || !AppUpdate::isWebPage(*feed.downloadUrl))
                throw ZorvanError::apiFailure(QStringLiteral(
                    "The update server sent an invalid update feed: its download address is not a web page."));
        }
    } catch (const json::exception &) {
        throw unreadableFeed();
    } catch (const BoundedJsonReader::TooDeep &) {
        throw unreadableFeed();
    }
    return feed;
}

// The text split into user-perceived characters, so that a digit carrying a
// combining mark stays one character.
QStringList characters(const QString &text)
{
    QStringList result;
    // ICU and QString both count in UTF-16 units, so the break offsets below can index text
    // directly.
    const icu::UnicodeString unicode(reinterpret_cast<const UChar *>(text.utf16()), int32_t(text.size()));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> breaks(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    // Without a break iterator the text is split by code point, so a combining mark becomes an
    // element of its own.
    if (U_FAILURE(status) || !breaks) {
        for (const uint codePoint : text.toUcs4())
            result.append(QString::fromUcs4(reinterpret_cast<const char32_t *>(&codePoint), 1));
        return result;
    }
    breaks->setText(unicode);
    int32_t start = breaks->first();
    for (int32_t end = breaks->next(); end != icu::BreakIterator::DONE; start = end, end = breaks->next())
        result.append(text.mid(start, end - start));
    return result;
}

// Looks at the first code point alone and accepts any Unicode numeric type, which is wider than
// parsedPart(). A character such as "½" therefore stays in the prefix and makes that whole part 0.
bool isNumeric(const QString &character)
{
    const char32_t first = character.toUcs4().value(0);
    return u_getIntPropertyValue(UChar32(first), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

// Base 10 from ASCII digits only; 0 for anything else or beyond 64 bits.
qint64 parsedPart(const QString &digits)
{
    if (digits.isEmpty())
        return 0;
    qint64 value = 0;
    for (const QChar c : digits) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return 0;
        const int digit = c.unicode() - '0';
        // Tested before multiplying, so the product can't overflow. The largest 64-bit value ends
        // in 7: with that last digit the limit is 922337203685477580 and the number fits, while
        // with an 8 the limit drops by one and the result is 0.
        if (value > (std::numeric_limits<qint64>::max() - digit) / 10)
            return 0;
        value = value * 10 + digit;
    }
    return value;
}

} // namespace

AppUpdateClient::AppUpdateClient(QUrl latestReleaseURL, std::shared_ptr<HttpTransport> session)
    : latestReleaseURL(std::move(latestReleaseURL)), session(std::move(session))
{
}

QUrl AppUpdateClient::defaultLatestReleaseURL(const KeyValueStore &defaults)
{
    // Stored text that doesn't convert to a URL is ignored, and the built-in address is used.
    if (const auto text = defaults.stringValue(QString::fromLatin1(latestReleaseURLKey))) {
        if (const auto url = AppUpdate::urlFromText(*text))
            return *url;
    }
    return QUrl(QString::fromLatin1(builtInLatestReleaseAddress));
}

// The closure holds copies of the client and the version, so the worker doesn't depend on this
// object staying alive; the transport is shared through its shared_ptr.
QCoro::Task<std::optional<AppUpdate>> AppUpdateClient::availableUpdate(QString currentVersion) const
{
    // A named local: g++ 12 destroys a lambda temporary inside co_await twice.
    auto work = [client = *this, currentVersion] { return client.availableUpdateNow(currentVersion); };
    co_return co_await runOnWorkerThread(std::move(work));
}

// Blocks until the transport answers, so it belongs on a worker thread. The status is checked
// before the body is decoded, so an error page is reported by its number and not as an unreadable
// feed.
std::optional<AppUpdate> AppUpdateClient::availableUpdateNow(const QString &currentVersion) const
{
    HttpTransport::Request request;
    request.method = "GET";
    request.url = latestReleaseURL;
    request.timeout = std::chrono::seconds(60);
    request.headers.append(HttpTransport::Header{"Accept", "application/json"});
    // Release hosts commonly move the feed behind a redirect.
    request.maxRedirects = maxRedirects;

    const HttpTransport::Response response = session->send(request);
    if (!response.isHTTP)
        throw unreadableFeed();
    if (response.statusCode < 200 || response.statusCode > 299)
        throw ZorvanError::apiFailure(
            QStringLiteral("The update server answered with status %1.").arg(response.statusCode));

    const LatestReleaseResponse feed = decodedFeed(response.body);
    if (!feed.version)
        return std::nullopt;
    const QString version = feed.version->trimmed();
    if (version.isEmpty() || !feed.downloadUrl)
        return std::nullopt;
    if (!isVersion(version, currentVersion))
        return std::nullopt;
    return AppUpdate{version, *feed.downloadUrl};
}

// Missing trailing parts count as 0 and the first difference decides: "1.10" is newer than "1.9",
// while "1.2" and "1.2.0" are equal and give false.
bool AppUpdateClient::isVersion(const QString &version, const QString &newerThan)
{
    const QList<qint64> left = normalizedVersionParts(version);
    const QList<qint64> right = normalizedVersionParts(newerThan);
    for (qsizetype i = 0; i < std::max(left.size(), right.size()); ++i) {
        const qint64 a = left.value(i, 0);
        const qint64 b = right.value(i, 0);
        if (a != b)
            return a > b;
    }
    return false;
}

// Each dot-separated piece contributes its leading numeric characters: "1.2b3.4" gives 1, 2, 4. A
// piece that starts with something else counts as 0, so "v2.1" gives 0, 1. Empty pieces are
// skipped, so "1..2" gives 1, 2.
QList<qint64> AppUpdateClient::normalizedVersionParts(const QString &text)
{
    QList<qint64> parts;
    QString prefix;
    bool inPiece = false;
    bool prefixEnded = false;
    // inPiece tells an empty piece, which adds nothing, from one without leading digits, which
    // adds a 0.
    const auto endPiece = [&] {
        if (inPiece)
            parts.append(parsedPart(prefix));
        prefix.clear();
        inPiece = false;
        prefixEnded = false;
    };
    for (const QString &character : characters(text)) {
        if (character == QLatin1String(".")) {
            endPiece();
            continue;
        }
        // Set before the prefix test, so that a piece with no usable digits still holds its
        // position in the list.
        inPiece = true;
        if (prefixEnded)
            continue;
        if (isNumeric(character))
            prefix += character;
        else
            prefixEnded = true;
    }
    // No dot follows the last piece, so it has to be closed here.
    endPiece();
    return parts;
}
