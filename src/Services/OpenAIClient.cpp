/*
 * Sends recorded audio or text to the OpenAI web API and returns cleaned text. Each public
 * operation copies the client and its arguments into a closure and awaits it on a worker thread;
 * there a blocking method builds the request, sends it through `session`, has `validate` reject
 * error replies and reads the JSON. Successful results pass through
 * `removingUnwantedTrailingClosings`, which works backwards from the end of the text. A chat pass
 * falls back to the transcript it was given when the reply holds nothing usable, while a
 * transcription with no text is an error.
 */
#include "Services/OpenAIClient.h"

#include "Platform/PlatformError.h"
#include "Support/BoundedJsonReader.h"
#include "Support/MultipartFormDataBuilder.h"
#include "Support/WorkerThread.h"
#include "Support/ZorvanError.h"

#include <QFile>
#include <cstring>
#include <memory>
#include <nlohmann/json.hpp>
#include <unicode/uchar.h>

namespace {

using json = nlohmann::json;

// The base of the polish instructions; polishInstructions puts it first and appends the user's
// parts after it.
const QString polishFixedInstructions =
    QStringLiteral("Rewrite dictated speech into clean, natural text.\n"
                   "Remove filler words, false starts, and duplicates.\n"
                   "Preserve meaning, names, and tone.\n"
                   "Do not add facts or invent details.\n"
                   "Return only the cleaned transcript text.\n"
                   "Do not add titles, explanations, quotes, notes, or follow-up questions.");

// Begins with a full stop because translationInstructions appends it straight after the closing
// parenthesis of the language code.
const QString translationFixedInstructions = QStringLiteral(
    ".\n"
    "Preserve meaning, tone, paragraph breaks, punctuation, and formatting when possible.\n"
    "Keep names, email addresses, URLs, company names, product names, and other proper nouns unchanged unless "
    "there is a standard localized form.\n"
    "If the transcript is already in the target language, keep the wording as close to the original as possible.\n"
    "Return only the translated transcript text.\n"
    "Do not add titles, explanations, notes, or follow-up questions.");

// Carries the JSON library's message over into a PlatformError, the type callers are promised for
// JSON-reading errors, so they need not know json::exception.
PlatformError readerError(const std::exception &error)
{
    return PlatformError(QString::fromUtf8(error.what()));
}

// A reply nested past any sensible depth is no reply the client can read.
json parsed(const QByteArray &data)
{
    // Malformed JSON becomes a PlatformError with the parser's message, not an invalid-reply
    // error. Callers that catch json::exception around this call therefore handle only errors from
    // their own field access.
    try {
        return BoundedJsonReader::read(data);
    } catch (const BoundedJsonReader::TooDeep &) {
        throw ZorvanError::invalidAPIResponse();
    } catch (const json::exception &error) {
        throw readerError(error);
    }
}

// Passes the length along, so a NUL character inside the text does not cut it short. Bytes that
// are not valid UTF-8 come out as replacement characters.
QString toQString(const std::string &text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// The phrases of the closings, in the order they are tried.
const char *const closingPhrases[] = {"ask for follow-up changes",
                                      "let me know if you'd like any changes",
                                      "let me know if you would like any changes",
                                      "let me know if you want any changes",
                                      "would you like any changes",
                                      "would you like me to make any changes"};

// White space as the closing patterns' \s reads it.
bool isPatternSpace(QChar c)
{
    // Testing one UTF-16 unit at a time is enough, because the characters with the Unicode
    // White_Space property all lie in the Basic Multilingual Plane.
    return u_isUWhiteSpace(UChar32(c.unicode()));
}

// What may follow a closing up to the end: [.!?"'”’\s].
bool isClosingMark(QChar c)
{
    // Must accept the same set as the suffix in unwantedTrailingClosingPatterns; a mark missing
    // here would stop the backward scan before it reaches the phrase.
    switch (c.unicode()) {
    case u'.':
    case u'!':
    case u'?':
    case u'"':
    case u'\'':
    case u'\u201d':
    case u'\u2019':
        return true;
    default:
        return isPatternSpace(c);
    }
}

// The optional joint before a closing: hyphen, en dash, em dash or colon. The prefix in
// unwantedTrailingClosingPatterns lists the same four.
bool isDashOrColon(QChar c)
{
    return c == u'-' || c == u'\u2013' || c == u'\u2014' || c == u':';
}

// Whether the phrase stands at `at`, ignoring case as the patterns do (the
// phrases are lower-case ASCII, so simple case folding decides: "K" with the
// Kelvin sign, "s" with the long s).
bool phraseStandsAt(const QString &text, qsizetype at, const char *phrase, qsizetype length)
{
    // The caller makes sure that `at` + `length` lies within the text. Only the text is folded, so
    // a phrase written with a capital letter would not match.
    for (qsizetype i = 0; i < length; ++i) {
        const char16_t unit = text[at + i].unicode();
        if (UChar32(u_foldCase(UChar32(unit), U_FOLD_CASE_DEFAULT)) != UChar32(phrase[i]))
            return false;
    }
    return true;
}

// Where the leftmost match of the first closing pattern that matches
// text[begin, end) begins. Each pattern is "\s*(?:[-–—:]\s*)?" + phrase +
// "[.!?\"'”’\s]*$": the phrase ends with a letter, so it must end exactly
// where the trailing run of marks begins, and the match reaches back over the
// white space and one dash or colon before it. Reading this from the end
// takes linear time, where a regular-expression search takes quadratic time
// over long runs of white space.
std::optional<qsizetype> closingStart(const QString &text, qsizetype begin, qsizetype end)
{
    // For "Hi - ask for follow-up changes?" this drops the question mark, so `phraseEnd` lies
    // right after "changes".
    qsizetype phraseEnd = end;
    while (phraseEnd > begin && isClosingMark(text[phraseEnd - 1]))
        --phraseEnd;
    for (const char *phrase : closingPhrases) {
        const qsizetype length = qsizetype(std::strlen(phrase));
        // The length test comes first, since it keeps phraseStandsAt from reading before `begin`.
        if (phraseEnd - begin < length || !phraseStandsAt(text, phraseEnd - length, phrase, length))
            continue;
        // In the same example the phrase starts at 5. The space at 4, the dash at 3 and the space
        // at 2 are passed in turn, so the result is 2 and "Hi" remains.
        qsizetype start = phraseEnd - length;
        while (start > begin && isPatternSpace(text[start - 1]))
            --start;
        // Takes one dash or colon at most: in "Hi -- ask for follow-up changes" the first hyphen
        // stays in the text.
        if (start > begin && isDashOrColon(text[start - 1])) {
            --start;
            while (start > begin && isPatternSpace(text[start - 1]))
                --start;
        }
        return start;
    }
    return std::nullopt;
}

QString shortenedServerMessage(const QString &message)
{
    if (message.size() <= OpenAIClient::maxServerMessageLength)
        return message;
    // With the limit of 500, index 499 holds the last unit kept. If that is the first half of a
    // surrogate pair, the cut moves back to 499 units so that no half character is left. The
    // ellipsis brings the result to at most 501 units.
    qsizetype cut = OpenAIClient::maxServerMessageLength;
    if (message[cut - 1].isHighSurrogate())
        --cut;
    return message.left(cut) + QChar(0x2026);
}

} // namespace

OpenAIClient::OpenAIClient(QString polishModel, QString translationModel, std::shared_ptr<HttpTransport> session,
                           QUrl baseAddress)
    : polishModel(std::move(polishModel)), translationModel(std::move(translationModel)), session(std::move(session)),
      m_baseAddress(std::move(baseAddress))
{
}

QCoro::Task<QString> OpenAIClient::transcribeAudio(QUrl at, QString apiKey, TranscriptionMode transcriptionMode,
                                                   std::optional<QString> languageCode,
                                                   std::optional<QString> prompt) const
{
    // The client is copied before the first suspension, so the caller's
    // instance need not outlive the call. The work is a named local: g++ 12
    // destroys a lambda temporary inside a co_await expression twice.
    auto work = [client = *this, at, apiKey, transcriptionMode, languageCode, prompt] {
        return client.transcribeAudioNow(at, apiKey, transcriptionMode, languageCode, prompt);
    };
    co_return co_await runOnWorkerThread(std::move(work));
}

QCoro::Task<QString> OpenAIClient::polishTranscript(QString transcript, QString apiKey,
                                                    std::optional<QString> dictionaryGuidance,
                                                    std::optional<QString> customPrompt) const
{
    auto work = [client = *this, transcript, apiKey, dictionaryGuidance, customPrompt] {
        // The instructions are built inside the closure from its own copies, so nothing refers to
        // the caller's strings once the coroutine is suspended.
        return client.runChatPass(client.polishModel, polishInstructions(dictionaryGuidance, customPrompt), transcript,
                                  apiKey);
    };
    co_return co_await runOnWorkerThread(std::move(work));
}

QCoro::Task<QString> OpenAIClient::translateTranscript(QString transcript, QString apiKey,
                                                       TranslationLanguage targetLanguage,
                                                       std::optional<InputLanguageHint> sourceLanguage) const
{
    auto work = [client = *this, transcript, apiKey, targetLanguage, sourceLanguage] {
        // Differs from polishing only in the model and the instructions; the request, the reply
        // checks and the fallback are the same.
        return client.runChatPass(client.translationModel, translationInstructions(targetLanguage, sourceLanguage),
                                  transcript, apiKey);
    };
    co_return co_await runOnWorkerThread(std::move(work));
}

HttpTransport::Request OpenAIClient::preparedRequest(const char *path, const QString &apiKey) const
{
    HttpTransport::Request request;
    request.method = "POST";
    // Both API paths start with a slash, so resolving replaces any path the base address has; a
    // base ending in "/proxy" would lose that part.
    request.url = m_baseAddress.resolved(QUrl(QString::fromLatin1(path)));
    request.timeout = std::chrono::seconds(60);
    request.headers.append(HttpTransport::Header{"Authorization", "Bearer " + apiKey.toUtf8()});
    return request;
}

// Blocks through the file read and the request, so it belongs on a worker thread. The recording is
// read completely before anything is sent, and a file that cannot be read therefore costs no
// request.
QString OpenAIClient::transcribeAudioNow(const QUrl &at, const QString &apiKey, TranscriptionMode transcriptionMode,
                                         const std::optional<QString> &languageCode,
                                         const std::optional<QString> &prompt) const
{
    HttpTransport::Request request = preparedRequest(transcriptionPath, apiKey);
    // The header and the form must carry the same boundary, or the server cannot tell the parts
    // apart.
    const QString boundary = MultipartFormDataBuilder::freshBoundary();
    request.headers.append(HttpTransport::Header{"Content-Type", "multipart/form-data; boundary=" + boundary.toUtf8()});

    // A URL that is not a local file gives an empty path here, so the open fails and a
    // PlatformError is thrown.
    QFile file(at.toLocalFile());
    if (!file.open(QIODevice::ReadOnly))
        throw PlatformError(file.errorString());
    const QByteArray audio = file.readAll();
    // readAll returns whatever it got, so a read that failed part of the way shows only in
    // error().
    if (file.error() != QFileDevice::NoError)
        throw PlatformError(file.errorString());

    MultipartFormDataBuilder form(boundary);
    form.addField(QStringLiteral("model"), transcriptionMode == TranscriptionMode::moreAccurate
                                               ? QStringLiteral("gpt-4o-transcribe")
                                               : QStringLiteral("gpt-4o-mini-transcribe"));
    form.addField(QStringLiteral("response_format"), QStringLiteral("json"));
    if (languageCode && !languageCode->isEmpty())
        form.addField(QStringLiteral("language"), *languageCode);
    // Trimming serves only the test: a blank prompt is left out, and any other goes out exactly as
    // given.
    if (prompt && !prompt->trimmed().isEmpty())
        form.addField(QStringLiteral("prompt"), *prompt);
    form.addFile(QStringLiteral("file"), at.fileName(), QStringLiteral("audio/m4a"), audio);
    form.finish();
    request.body = form.body();

    const HttpTransport::Response response = session->send(request);
    // Must come before the parsing, so that an error reply is reported with the server's message
    // and not as a missing "text" field.
    validate(response, response.body);

    QString text;
    try {
        text = toQString(parsed(response.body).at("text").get<std::string>());
    } catch (const json::exception &error) {
        throw readerError(error);
    }
    // Emptiness is tested before the closings are cut, so a transcription made up of nothing but a
    // closing phrase returns an empty string and does not throw.
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        throw ZorvanError::emptyTranscription();
    return removingUnwantedTrailingClosings(trimmed);
}

// Common path of polishing and translation. When there is nothing to send or nothing usable comes
// back, it returns the given transcript with its closings removed; transport, status and JSON
// errors are thrown instead.
QString OpenAIClient::runChatPass(const QString &model, const QString &instructions, const QString &transcript,
                                  const QString &apiKey) const
{
    if (transcript.trimmed().isEmpty())
        return removingUnwantedTrailingClosings(transcript);

    HttpTransport::Request request = preparedRequest(chatCompletionsPath, apiKey);
    request.headers.append(HttpTransport::Header{"Content-Type", "application/json"});

    // ordered_json keeps keys in the order they are added, where the plain json type sorts them.
    nlohmann::ordered_json body = nlohmann::ordered_json::object();
    body["model"] = model.toStdString();
    body["messages"] = nlohmann::ordered_json::array();
    // Nested braces whose pairs start with a string make the library build an object with two
    // keys, not an array of arrays.
    body["messages"].push_back({{"role", "developer"}, {"content", instructions.toStdString()}});
    body["messages"].push_back({{"role", "user"}, {"content", transcript.toStdString()}});
    try {
        // dump throws when a string is not valid UTF-8, which is why it stands inside the try.
        request.body = QByteArray::fromStdString(body.dump());
    } catch (const json::exception &error) {
        throw readerError(error);
    }

    const HttpTransport::Response response = session->send(request);
    validate(response, response.body);

    // Every choice must be well formed, though only the first one counts.
    std::optional<QString> firstContent;
    try {
        // `reply` must stay in scope for the whole loop, since `choices` refers into it.
        const json reply = parsed(response.body);
        // get_ref throws when "choices" is not an array. An empty array is accepted and leaves
        // `firstContent` unset.
        const json::array_t &choices = reply.at("choices").get_ref<const json::array_t &>();
        for (std::size_t index = 0; index < choices.size(); ++index) {
            const json &message = choices[index].at("message");
            (void)message.get_ref<const json::object_t &>();
            std::optional<QString> content;
            // A missing or null content counts as no text, while a value that is not a string
            // makes get throw.
            if (auto it = message.find("content"); it != message.end() && !it->is_null())
                content = toQString(it->get<std::string>());
            if (index == 0)
                firstContent = content;
        }
    } catch (const json::exception &error) {
        throw readerError(error);
    }

    if (!firstContent || firstContent->trimmed().isEmpty())
        return removingUnwantedTrailingClosings(transcript);
    // A reply that is only a closing, such as "Would you like any changes?", is empty after the
    // cut, and the transcript is returned in its place.
    const QString cleaned = removingUnwantedTrailingClosings(*firstContent);
    if (cleaned.isEmpty())
        return removingUnwantedTrailingClosings(transcript);
    return cleaned;
}

// Returns normally only for an HTTP status from 200 to 299, so callers may read the body as a
// result once this has returned.
void OpenAIClient::validate(const HttpTransport::Response &response, const QByteArray &data)
{
    if (!response.isHTTP)
        throw ZorvanError::invalidAPIResponse();
    if (response.statusCode >= 200 && response.statusCode <= 299)
        return;

    // Stays unset when the body is not JSON, is nested too deep or has no string at error.message.
    // The failure then names the status instead, as in "OpenAI request failed with status 503."
    std::optional<QString> message;
    try {
        // Reads directly and not through `parsed`, whose translated exceptions would get past the
        // handlers below and hide the status.
        const json envelope = BoundedJsonReader::read(data);
        const json &error = envelope.at("error");
        (void)error.get_ref<const json::object_t &>();
        message = toQString(error.at("message").get_ref<const std::string &>());
    } catch (const json::exception &) {
    } catch (const BoundedJsonReader::TooDeep &) {
    }
    // The text is shown to the user as it is; a server may send megabytes.
    if (message)
        throw ZorvanError::apiFailure(shortenedServerMessage(*message));
    throw ZorvanError::apiFailure(QStringLiteral("OpenAI request failed with status %1.").arg(response.statusCode));
}

QString OpenAIClient::polishInstructions(const std::optional<QString> &dictionaryGuidance,
                                         const std::optional<QString> &customPrompt)
{
    // Joins the fixed text, the custom prompt and the dictionary guidance in that order with a
    // blank line between them. Absent or blank parts are skipped, so no stray separators appear.
    QStringList parts{polishFixedInstructions};
    if (const QString custom = customPrompt.value_or(QString()).trimmed(); !custom.isEmpty())
        parts.append(QStringLiteral("Also apply these user-provided polish instructions:\n") + custom);
    if (const QString guidance = dictionaryGuidance.value_or(QString()).trimmed(); !guidance.isEmpty())
        parts.append(guidance);
    return parts.join(QStringLiteral("\n\n"));
}

QString OpenAIClient::translationInstructions(const TranslationLanguage &targetLanguage,
                                              const std::optional<InputLanguageHint> &sourceLanguage)
{
    // With the display name "French" and the code "fr" the text begins "Translate dictated speech
    // into natural French (fr)."
    QString text = QStringLiteral("Translate dictated speech into natural ") + targetLanguage.displayName +
                   QStringLiteral(" (") + targetLanguage.code + QStringLiteral(")") + translationFixedInstructions;
    if (sourceLanguage) {
        text += QStringLiteral("\n\nThe original speech language is likely ") + sourceLanguage->displayName +
                QStringLiteral(" (") + sourceLanguage->code + QStringLiteral(").");
    }
    return text;
}

// The closings as regular expressions, built from `closingPhrases` on the first call and kept.
// closingStart does the same matching by hand, so a change to the prefix or suffix here needs the
// same change there.
const QStringList &OpenAIClient::unwantedTrailingClosingPatterns()
{
    static const QStringList patterns = [] {
        const QString prefix = QString::fromUtf8("(?is)\\s*(?:[-–—:]\\s*)?");
        const QString suffix = QString::fromUtf8("[.!?\"'”’\\s]*$");
        QStringList list;
        // The phrases go in unescaped, so they must hold no character that is special in a regular
        // expression.
        for (const char *phrase : closingPhrases)
            list.append(prefix + QString::fromLatin1(phrase) + suffix);
        return list;
    }();
    return patterns;
}

// Works on two indexes into the original string and copies only once, at the end. A text of white
// space or closings alone gives an empty string.
QString OpenAIClient::removingUnwantedTrailingClosings(const QString &from)
{
    // The current text is from[begin, end), trimmed; each cut moves its end.
    qsizetype begin = 0;
    qsizetype end = from.size();
    const auto trimEnd = [&] {
        while (end > begin && from[end - 1].isSpace())
            --end;
    };
    while (begin < end && from[begin].isSpace())
        ++begin;
    trimEnd();
    // Repeats because closings can be stacked: "Ok. Ask for follow-up changes. Let me know if you
    // want any changes." loses its last sentence, then the one before it, and ends as "Ok." Each
    // round removes at least a whole phrase, so the loop ends.
    while (const std::optional<qsizetype> start = closingStart(from, begin, end)) {
        end = *start;
        trimEnd();
    }
    return from.mid(begin, end - begin);
}

// Without a session this does nothing; the operations that send a request dereference the session
// and need one.
void OpenAIClient::preconnect() const
{
    if (session)
        session->preconnect(m_baseAddress);
}
