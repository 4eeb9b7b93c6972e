/*
 * Runs an OpenAIClient against a scripted transport, so a test decides what the server replies and
 * can inspect the request sent. A test queues a reply, runs a transcription, polish or translation
 * through taskOutcome and compares the resulting string: success reads as "= " plus the text,
 * failure as an error kind, a colon and a message. Each test gets a fresh fixture with its own
 * recording, transport and client, so replies and request counts don't carry over. The reply has
 * to be queued before the task runs.
 */
#include "Services/OpenAIClient.h"
#include "Support/ScriptedHttpTransport.h"
#include "Support/TaskOutcome.h"

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

// The length is given because the data starts with a zero byte, where a search for the terminator
// would stop at once. The literal is split after \x18 because the f that follows would be read as
// another hex digit. The CR LF and dashes inside imitate the start of a boundary line.
const QByteArray audioBytes("\x00\x00\x00\x18"
                            "ftypM4A \r\n--not-a-boundary",
                            30);

class OpenAIClientTest : public ::testing::Test {
protected:
    // Writes the recording that transcribe() uploads. The QFile closes and flushes it on leaving
    // this scope, before the test body runs. A failed ASSERT here makes gtest skip that body.
    void SetUp() override
    {
        ASSERT_TRUE(directory.isValid());
        recording = QUrl::fromLocalFile(directory.filePath(QStringLiteral("6F1C2A3B-rec.m4a")));
        QFile file(recording.toLocalFile());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(audioBytes);
    }

    QCoro::Task<QString> transcribe(TranscriptionMode mode = TranscriptionMode::fast,
                                    std::optional<QString> language = std::nullopt,
                                    std::optional<QString> prompt = std::nullopt)
    {
        return client.transcribeAudio(recording, QStringLiteral("sk-test"), mode, language, prompt);
    }

    QCoro::Task<QString> polish(const QString &transcript, std::optional<QString> guidance = std::nullopt,
                                std::optional<QString> custom = std::nullopt)
    {
        return client.polishTranscript(transcript, QStringLiteral("sk-test"), guidance, custom);
    }

    // Yields an empty string for a request of another content type, such as the JSON chat
    // requests.
    static QString boundaryOf(const HttpTransport::Request &request)
    {
        const QByteArray type = request.headerValue("Content-Type");
        const QByteArray prefix("multipart/form-data; boundary=");
        return type.startsWith(prefix) ? QString::fromUtf8(type.mid(prefix.size())) : QString();
    }

    // The names of the form's parts in order, and their values.
    static QList<QPair<QString, QByteArray>> partsOf(const HttpTransport::Request &request)
    {
        const QByteArray delimiter = "--" + boundaryOf(request).toUtf8();
        QList<QPair<QString, QByteArray>> parts;
        QByteArray body = request.body;
        qsizetype position = 0;
        while (true) {
            // Part delimiters are followed by CR LF but the closing one by two dashes, so this
            // search fails at the end of the form and stops the loop.
            const qsizetype start = body.indexOf(delimiter + "\r\n", position);
            if (start < 0)
                break;
            const qsizetype headersEnd = body.indexOf("\r\n\r\n", start);
            // The CR LF before a delimiter belongs to the framing, not to the value, so it is part
            // of the search.
            const qsizetype next = body.indexOf("\r\n" + delimiter, headersEnd);
            const QByteArray headers = body.mid(start, headersEnd - start);
            // The first match counts: in the file part, filename="..." would match too, but it
            // comes after name="file".
            const QRegularExpression name(QStringLiteral("name=\"([^\"]*)\""));
            // The value starts 4 bytes past headersEnd, after the blank line. For the value json,
            // next is headersEnd + 8, which gives a length of 8 - 4 = 4.
            parts.append(
                {name.match(QString::fromUtf8(headers)).captured(1), body.mid(headersEnd + 4, next - headersEnd - 4)});
            position = next + 2;
        }
        return parts;
    }

    static nlohmann::ordered_json jsonBody(const HttpTransport::Request &request)
    {
        return nlohmann::ordered_json::parse(request.body.toStdString());
    }

    // The instructions are the first message and the user's text the second. get throws if content
    // isn't a string, which fails the test.
    static QString developerText(const HttpTransport::Request &request)
    {
        return QString::fromStdString(jsonBody(request)["messages"][0]["content"].get<std::string>());
    }

    QTemporaryDir directory;
    QUrl recording;
    // Declared before client because members are initialised in declaration order and client's
    // initialiser uses it. The test and the client share this one object.
    std::shared_ptr<ScriptedHttpTransport> transport = std::make_shared<ScriptedHttpTransport>();
    OpenAIClient client{QStringLiteral("polish-model"), QStringLiteral("translation-model"), transport};
};

// A separate copy of the fixed polish instructions. Two tests compare requests with it, so a
// wording change in the client has to be made here as well.
const QString polishFixedText =
    QStringLiteral("Rewrite dictated speech into clean, natural text.\n"
                   "Remove filler words, false starts, and duplicates.\n"
                   "Preserve meaning, names, and tone.\n"
                   "Do not add facts or invent details.\n"
                   "Return only the cleaned transcript text.\n"
                   "Do not add titles, explanations, quotes, notes, or follow-up questions.");

} // namespace

// Compares the body byte for byte, which pins the order of the parts, the line endings and the
// closing delimiter. The prompt " Zorvan " has to go out with its spaces.
TEST_F(OpenAIClientTest, TranscriptionSendsTheExactMultipartBody)
{
    transport->enqueueJSON(200, R"({"text":"hello"})");
    EXPECT_EQ(
        taskOutcome(transcribe(TranscriptionMode::moreAccurate, QStringLiteral("de"), QStringLiteral(" Zorvan "))),
        "= hello");

    const HttpTransport::Request request = transport->lastRequest();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.url, QUrl("https://api.openai.com/v1/audio/transcriptions"));
    EXPECT_EQ(request.timeout, std::chrono::seconds(60));
    const QString boundary = boundaryOf(request);
    // The boundary changes from call to call, so its form is checked first: upper-case hex digits
    // grouped 8-4-4-4-12. The expected headers and body are then built from the value that was
    // sent.
    ASSERT_TRUE(
        QRegularExpression(QStringLiteral("^[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}$")).match(boundary).hasMatch())
        << boundary.toStdString();
    const QList<HttpTransport::Header> expectedHeaders{
        {"Authorization", "Bearer sk-test"},
        {"Content-Type", "multipart/form-data; boundary=" + boundary.toUtf8()},
    };
    EXPECT_EQ(request.headers, expectedHeaders);

    const QByteArray b = boundary.toUtf8();
    const QByteArray expected =
        "--" + b + "\r\nContent-Disposition: form-data; name=\"model\"\r\n\r\ngpt-4o-transcribe\r\n" + "--" + b +
        "\r\nContent-Disposition: form-data; name=\"response_format\"\r\n\r\njson\r\n" + "--" + b +
        "\r\nContent-Disposition: form-data; name=\"language\"\r\n\r\nde\r\n" + "--" + b +
        "\r\nContent-Disposition: form-data; name=\"prompt\"\r\n\r\n Zorvan \r\n" + "--" + b +
        "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"6F1C2A3B-rec.m4a\"\r\n"
        "Content-Type: audio/m4a\r\n\r\n" +
        audioBytes + "\r\n--" + b + "--\r\n";
    EXPECT_EQ(request.body, expected);
}

// The optional fields follow different rules: a language is dropped when it is empty, a prompt
// when it holds nothing but whitespace. A dropped field leaves no part behind.
TEST_F(OpenAIClientTest, TranscriptionLeavesOutEmptyLanguageAndBlankPrompt)
{
    struct Case {
        TranscriptionMode mode;
        std::optional<QString> language;
        std::optional<QString> prompt;
        QStringList names;
        QByteArray model;
    };
    const Case cases[] = {
        {TranscriptionMode::fast,
         std::nullopt,
         std::nullopt,
         {"model", "response_format", "file"},
         "gpt-4o-mini-transcribe"},
        {TranscriptionMode::fast,
         QString(""),
         QString(" \n\t\r\n "),
         {"model", "response_format", "file"},
         "gpt-4o-mini-transcribe"},
        {TranscriptionMode::moreAccurate,
         std::nullopt,
         QString("Zorvan"),
         {"model", "response_format", "prompt", "file"},
         "gpt-4o-transcribe"},
        {TranscriptionMode::fast,
         QString(" x"),
         std::nullopt,
         {"model", "response_format", "language", "file"},
         "gpt-4o-mini-transcribe"},
    };
    for (const Case &c : cases) {
        transport->enqueueJSON(200, R"({"text":"ok"})");
        ASSERT_EQ(taskOutcome(transcribe(c.mode, c.language, c.prompt)), "= ok");
        const auto parts = partsOf(transport->lastRequest());
        QStringList names;
        for (const auto &part : parts)
            names.append(part.first);
        EXPECT_EQ(names, c.names);
        EXPECT_EQ(parts.value(0).second, c.model);
        // A language sits at index 2, behind model and response_format. For " x" the leading space
        // has to survive.
        if (c.language && !c.language->isEmpty()) {
            EXPECT_EQ(parts.value(2).second, c.language->toUtf8()); // untrimmed
        }
    }
}

TEST_F(OpenAIClientTest, EveryTranscriptionHasItsOwnBoundary)
{
    transport->enqueueJSON(200, R"({"text":"a"})");
    transport->enqueueJSON(200, R"({"text":"b"})");
    EXPECT_EQ(taskOutcome(transcribe()), "= a");
    EXPECT_EQ(taskOutcome(transcribe()), "= b");
    const auto requests = transport->requests();
    ASSERT_EQ(requests.size(), 2);
    EXPECT_NE(boundaryOf(requests[0]), boundaryOf(requests[1]));
    for (const auto &request : requests) {
        const QByteArray delimiter = "--" + boundaryOf(request).toUtf8();
        EXPECT_TRUE(request.body.startsWith(delimiter + "\r\n"));
        EXPECT_TRUE(request.body.endsWith(delimiter + "--\r\n"));
        // Without language and prompt the form has three parts, so three delimiters plus the
        // closing one make 4. A higher count would mean that the boundary also occurs inside the
        // content.
        EXPECT_EQ(request.body.count(delimiter), 4);
    }
}

// Statuses 200 to 299 count as success. Outside that range error.message is reported if it is a
// string, even an empty one; otherwise a generic text names the status.
TEST_F(OpenAIClientTest, TranscriptionReplies)
{
    struct Case {
        int status;
        const char *body;
        const char *outcome;
    };
    // Outer whitespace goes, while the inner line break and indent stay. A whitespace-only text is
    // an error, but a text that consists of nothing but a closing offer is a success with an empty
    // result, so blankness is judged on the text before such sentences are removed.
    const Case cases[] = {
        {200, R"({"text":"  hello\n world \n","x":1})", "= hello\n world"},
        {299, R"({"text":"ok"})", "= ok"},
        {199, R"({"text":"ok"})", "apiFailure: OpenAI request failed with status 199."},
        {300, R"({"text":"ok"})", "apiFailure: OpenAI request failed with status 300."},
        {401, R"({"error":{"message":"Incorrect API key provided.","type":"x"}})",
         "apiFailure: Incorrect API key provided."},
        {401, R"({"error":{"message":""}})", "apiFailure: "},
        {500, "Internal Server Error", "apiFailure: OpenAI request failed with status 500."},
        {500, R"({"error":{"code":"x"}})", "apiFailure: OpenAI request failed with status 500."},
        {500, R"({"error":"boom"})", "apiFailure: OpenAI request failed with status 500."},
        {500, R"({"error":{"message":7}})", "apiFailure: OpenAI request failed with status 500."},
        {200, R"({"text":" \n\t "})", "emptyTranscription: "},
        {200, R"({"text":"Let me know if you'd like any changes."})", "= "},
        {200, R"({"text":"Hello there. Would you like any changes?"})", "= Hello there."},
    };
    for (const Case &c : cases) {
        transport->enqueueResponse(c.status, c.body);
        EXPECT_EQ(taskOutcome(transcribe()), QString::fromUtf8(c.outcome)) << c.status << " " << c.body;
    }
}

TEST_F(OpenAIClientTest, UnreadableRepliesFailWithTheReadersMessage)
{
    // These bodies arrive with status 200 but aren't objects with a string under text. What
    // follows the prefix in nlohmann's message differs between a syntax error, a missing key and a
    // wrong type, so just the prefix is compared.
    for (const char *body : {"not json", R"({"text":5})", "{}", R"(["text"])", R"({"text":null})"}) {
        transport->enqueueResponse(200, body);
        const QString outcome = taskOutcome(transcribe());
        EXPECT_TRUE(outcome.startsWith("platform: [json.exception.")) << body << " -> " << outcome.toStdString();
    }
}

TEST_F(OpenAIClientTest, TransportAndFileFailuresPassThroughUnchanged)
{
    transport->enqueueError(QStringLiteral("Couldn't connect to server"));
    EXPECT_EQ(taskOutcome(transcribe()), "platform: Couldn't connect to server");

    // A response flagged as not HTTP is rejected although its status and body would pass.
    HttpTransport::Response notHTTP;
    notHTTP.isHTTP = false;
    notHTTP.statusCode = 200;
    notHTTP.body = R"({"text":"ok"})";
    transport->enqueue(notHTTP);
    EXPECT_EQ(taskOutcome(transcribe()), "invalidAPIResponse: ");

    // Comes last because the earlier steps need the recording. The unchanged request count shows
    // that the failed read happens before anything is sent.
    QFile::remove(recording.toLocalFile());
    const qsizetype sent = transport->requestCount();
    EXPECT_EQ(taskOutcome(transcribe()), "platform: No such file or directory");
    EXPECT_EQ(transport->requestCount(), sent);
}

TEST_F(OpenAIClientTest, WorkRunsOnAWorkerThreadAndTheCallerResumesOnItsOwn)
{
    QThread *sendThread = nullptr;
    transport->enqueueHandler([&](const HttpTransport::Request &) {
        sendThread = QThread::currentThread();
        HttpTransport::Response response;
        response.statusCode = 200;
        response.body = R"({"text":"ok"})";
        return response;
    });
    QThread *resumeThread = nullptr;
    // The captures live in this lambda object, not in the coroutine frame, so the lambda is kept
    // in a named variable until the task is done.
    auto caller = [&]() -> QCoro::Task<QString> {
        QString text = co_await transcribe();
        resumeThread = QThread::currentThread();
        co_return text;
    };
    EXPECT_EQ(taskOutcome(caller()), "= ok");
    // If the handler weren't called, sendThread would stay null and still pass the next check.
    EXPECT_NE(sendThread, nullptr);
    EXPECT_NE(sendThread, QCoreApplication::instance()->thread());
    EXPECT_EQ(resumeThread, QCoreApplication::instance()->thread());
}

TEST_F(OpenAIClientTest, ChatRequestIsCompactOrderedJSON)
{
    transport->enqueueJSON(200, R"({"choices":[{"message":{"content":"Clean."}}]})");
    EXPECT_EQ(taskOutcome(polish(QStringLiteral("  um, clean \"ü\"  "))), "= Clean.");

    const HttpTransport::Request request = transport->lastRequest();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.url, QUrl("https://api.openai.com/v1/chat/completions"));
    EXPECT_EQ(request.timeout, std::chrono::seconds(60));
    const QList<HttpTransport::Header> expectedHeaders{{"Authorization", "Bearer sk-test"},
                                                       {"Content-Type", "application/json"}};
    EXPECT_EQ(request.headers, expectedHeaders);

    const QByteArray expected = "{\"model\":\"polish-model\",\"messages\":[{\"role\":\"developer\",\"content\":\"" +
                                polishFixedText.toUtf8().replace("\n", "\\n") +
                                "\"},{\"role\":\"user\",\"content\":\"  um, clean \\\"\xC3\xBC\\\"  \"}]}";
    EXPECT_EQ(request.body, expected);
}

TEST_F(OpenAIClientTest, PolishInstructions)
{
    // Pins the length of the expected text, so an accidental edit to it is noticed here.
    EXPECT_EQ(polishFixedText.toUtf8().size(), 284);
    struct Case {
        std::optional<QString> guidance;
        std::optional<QString> custom;
        QString expected;
    };
    const QString also = QStringLiteral("Also apply these user-provided polish instructions:\n");
    // Custom instructions come before guidance, with a blank line between the blocks. Both are
    // trimmed at their ends only: "  Be brief.\n Keep lists.  " keeps the space before Keep. Blank
    // values count as absent and add no heading.
    const Case cases[] = {
        {std::nullopt, std::nullopt, polishFixedText},
        {QString(" \n "), QString("\t\n "), polishFixedText},
        {std::nullopt, QString("  Be brief.\n Keep lists.  "),
         polishFixedText + "\n\n" + also + "Be brief.\n Keep lists."},
        {QString("\n Spell Zorvan. \n"), std::nullopt, polishFixedText + "\n\nSpell Zorvan."},
        {QString("Spell Zorvan."), QString("Be brief."),
         polishFixedText + "\n\n" + also + "Be brief.\n\nSpell Zorvan."},
    };
    for (const Case &c : cases) {
        transport->enqueueJSON(200, R"({"choices":[]})");
        ASSERT_EQ(taskOutcome(polish(QStringLiteral("text"), c.guidance, c.custom)), "= text");
        EXPECT_EQ(developerText(transport->lastRequest()), c.expected);
    }
}

TEST_F(OpenAIClientTest, TranslationRequestAndInstructions)
{
    const TranslationLanguage german{QStringLiteral("de"), QStringLiteral("German")};
    const QString fixedTail = QStringLiteral(
        ".\n"
        "Preserve meaning, tone, paragraph breaks, punctuation, and formatting when possible.\n"
        "Keep names, email addresses, URLs, company names, product names, and other proper nouns unchanged unless "
        "there is a standard localized form.\n"
        "If the transcript is already in the target language, keep the wording as close to the original as "
        "possible.\n"
        "Return only the translated transcript text.\n"
        "Do not add titles, explanations, notes, or follow-up questions.");
    EXPECT_EQ(fixedTail.toUtf8().size(), 443);

    transport->enqueueJSON(200, R"({"choices":[{"message":{"content":"Hallo"}}]})");
    EXPECT_EQ(taskOutcome(client.translateTranscript(" Hello ", "sk-test", german, std::nullopt)), "= Hallo");
    auto body = jsonBody(transport->lastRequest());
    EXPECT_EQ(body["model"], "translation-model");
    EXPECT_EQ(body["messages"][1]["content"], " Hello ");
    EXPECT_EQ(developerText(transport->lastRequest()),
              "Translate dictated speech into natural German (de)" + fixedTail);

    transport->enqueueJSON(200, R"({"choices":[{"message":{"content":"Hallo"}}]})");
    // A hint adds one paragraph after the fixed text, with the language's name before its code.
    // Without a hint, as in the call above, the instructions end with the fixed text.
    const InputLanguageHint hint{QStringLiteral("fr"), QString::fromUtf8("français")};
    ASSERT_EQ(taskOutcome(client.translateTranscript("Bonjour", "sk-test", german, hint)), "= Hallo");
    EXPECT_EQ(developerText(transport->lastRequest()), "Translate dictated speech into natural German (de)" +
                                                           fixedTail +
                                                           QString::fromUtf8("\n\nThe original speech language "
                                                                             "is likely français (fr)."));
}

// When a readable reply yields no usable text, the trimmed transcript is returned instead. A
// status outside 200 to 299 is still an error.
TEST_F(OpenAIClientTest, ChatRepliesAndFallbacks)
{
    struct Case {
        int status;
        const char *body;
        const char *outcome;
    };
    // Content that is empty once closing offers are removed counts as unusable, so "Would you like
    // any changes?" alone falls back. The result comes from the first choice: if that is blank,
    // the transcript is used and not "Second". The transcript's own unfinished "Would you like"
    // has to stay.
    const Case cases[] = {
        {200, R"({"choices":[{"message":{"content":"  Clean text. \n"}}]})", "= Clean text."},
        {200, R"({"choices":[]})", "= hello there. Would you like"},
        {200, R"({"choices":[{"message":{"content":null}}]})", "= hello there. Would you like"},
        {200, R"({"choices":[{"message":{}}]})", "= hello there. Would you like"},
        {200, R"({"choices":[{"message":{"content":" \n "}}]})", "= hello there. Would you like"},
        {200, R"({"choices":[{"message":{"content":"Sure. Let me know if you want any changes."}}]})", "= Sure."},
        {200, R"({"choices":[{"message":{"content":"Would you like any changes?"}}]})",
         "= hello there. Would you like"},
        {200, R"({"choices":[{"message":{"content":""}},{"message":{"content":"Second"}}]})",
         "= hello there. Would you like"},
        {200, R"({"choices":[{"message":{"content":"First"}},{"message":{"content":"Second"}}]})", "= First"},
        {401, R"({"error":{"message":"Invalid key."}})", "apiFailure: Invalid key."},
        {300, R"({"choices":[{"message":{"content":"x"}}]})", "apiFailure: OpenAI request failed with status 300."},
    };
    for (const Case &c : cases) {
        transport->enqueueResponse(c.status, c.body);
        EXPECT_EQ(taskOutcome(polish(QStringLiteral("  hello there. Would you like  "))), QString::fromUtf8(c.outcome))
            << c.body;
    }

    // The fallback goes through the same removal, so the closing question is dropped from the
    // transcript too.
    transport->enqueueJSON(200, R"({"choices":[]})");
    EXPECT_EQ(taskOutcome(polish(QStringLiteral(" Done. Would you like any changes? "))), "= Done.");
}

TEST_F(OpenAIClientTest, UnreadableChatRepliesFailInsteadOfFallingBack)
{
    // Null or absent content falls back, but an absent message, an absent choices list or a wrong
    // type is an error. The last body shows that later choices are read as well: its first entry
    // is fine, yet the second one fails the whole reply.
    for (const char *body :
         {"not json", R"({"choices":{}})", R"({"choices":"x"})", R"({})", R"({"choices":[{"message":"x"}]})",
          R"({"choices":[{}]})", R"({"choices":[{"message":{"content":5}}]})",
          R"({"choices":[{"message":{"content":"ok"}},{"nomessage":1}]})"}) {
        transport->enqueueResponse(200, body);
        const QString outcome = taskOutcome(polish(QStringLiteral("hello")));
        EXPECT_TRUE(outcome.startsWith("platform: [json.exception.")) << body << " -> " << outcome.toStdString();
    }
    transport->enqueueError(QStringLiteral("Operation timed out"));
    EXPECT_EQ(taskOutcome(polish(QStringLiteral("hello"))), "platform: Operation timed out");
}

// No reply is queued, because a blank transcript gives an empty success without a request.
TEST_F(OpenAIClientTest, BlankTranscriptSendsNothing)
{
    const TranslationLanguage german{QStringLiteral("de"), QStringLiteral("German")};
    EXPECT_EQ(taskOutcome(polish(QStringLiteral(" \n\t "))), "= ");
    EXPECT_EQ(taskOutcome(client.translateTranscript("\n \n", "sk-test", german, std::nullopt)), "= ");
    EXPECT_EQ(transport->requestCount(), 0);
}

TEST_F(OpenAIClientTest, OtherBaseAddressKeepsThePaths)
{
    // The fourth argument replaces scheme, host and port, while the /v1 path is still appended.
    // Passing the fixture's transport lets the request be read from there.
    OpenAIClient local(QStringLiteral("m"), QStringLiteral("m"), transport, QUrl("http://127.0.0.1:8123"));
    transport->enqueueJSON(200, R"({"choices":[]})");
    ASSERT_EQ(taskOutcome(local.polishTranscript("x", "k", std::nullopt, std::nullopt)), "= x");
    EXPECT_EQ(transport->lastRequest().url, QUrl("http://127.0.0.1:8123/v1/chat/completions"));
}
