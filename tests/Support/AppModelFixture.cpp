/*
 * Assembles an AppModel from real services over fakes, then drives it with fake key events,
 * scripted HTTP replies and turns of the event loop. The constructor fills the fakes and builds
 * the services once; makeModel() puts a model on top, and startedModel() also starts it. A model
 * must exist before holdFn() or waitUntilIdle(), because both read its state.
 */
#include "Support/AppModelFixture.h"

#include "Platform/Linux/PosixPrivateFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QTest>

namespace {

// For "en" this gives the ID "xkb:en", the name "EN" and the language list {"en"}.
InputSourceProvider::InputSource keyboardFor(const QString &language)
{
    InputSourceProvider::InputSource source;
    source.sourceID = QStringLiteral("xkb:") + language;
    source.localizedName = language.toUpper();
    source.languages = {language};
    return source;
}

} // namespace

AppModelFixture::AppModelFixture()
{
    secrets->put(KeychainStore::defaultService, KeychainStore::defaultAPIKeyAccount, savedKey.toUtf8());
    microphone->status = MicrophoneAuthorization::Status::authorized;
    accessibility->trusted = true;
    workspace->frontmost = notes;
    // The range {3, 0} puts the caret after the three characters of "Hi " with nothing selected.
    textField = FakeAccessibilityElement::textField(QStringLiteral("Hi "), {3, 0});
    accessibility->setFocusedElement(notesProcess, textField);
    inputSources->source = keyboardFor(QStringLiteral("en"));
    recorderBackend->currentTime = 1.5;
    recorderBackend->peakLevels = {-10.0f};

    // The recorder gets the real file layer, so recordings are actual files under
    // temporaryDirectory.
    audioRecorder = std::make_shared<AudioRecorder>(recorderBackend, microphone, std::make_shared<PosixPrivateFiles>(),
                                                    temporaryDirectory.path());
    // This client and appUpdateClient share one transport, so queued replies are not reserved for
    // either of them.
    openAIClient = std::make_shared<OpenAIClient>(QStringLiteral("gpt-5.4-nano"), QStringLiteral("gpt-5.4-nano"),
                                                  transport, QUrl(QStringLiteral("https://api.test")));
    keychainStore = std::make_shared<KeychainStore>(secrets);
    monitor =
        std::make_shared<GlobalPushToTalkMonitor>(GlobalPushToTalkMonitor::Shortcut::holdFn, keyboard, *workspace);
    textInsertionService = std::make_shared<TextInsertionService>(accessibility, pasteboard, keyPoster);
    // A fixed "en_US" keeps results independent of the locale of the machine running the tests.
    languageDetector =
        std::make_shared<InputSourceLanguageDetector>(inputSources.get(), [] { return QStringLiteral("en_US"); });
    appUpdateClient = std::make_shared<AppUpdateClient>(QUrl(QStringLiteral("https://updates.test/latest")), transport);
}

AppModelFixture::~AppModelFixture()
{
    // Members are destroyed after this body, so the model goes and queued calls run while the
    // services and fakes still exist.
    destroyModel();
}

AppModel &AppModelFixture::makeModel()
{
    // Destroys the old model before building the next; plain assignment would have both alive at
    // once on the same services. References returned earlier become invalid here.
    m_model.reset();
    AppModel::Environment environment{defaults,   workspace,    accessibility, microphone,
                                      pasteboard, inputSources, clock,         privacyHelpPage};
    m_model = std::make_unique<AppModel>(audioRecorder, openAIClient, keychainStore, monitor, textInsertionService,
                                         languageDetector, appUpdateClient, environment);
    return *m_model;
}

AppModel &AppModelFixture::startedModel()
{
    makeModel().startAppServices();
    return *m_model;
}

void AppModelFixture::destroyModel()
{
    m_model.reset();
    settle();
}

void AppModelFixture::holdFn()
{
    keyboard.sendGlobalFn(true);
    // The monitor's hold delay is a real timer.
    waitUntil([this] { return m_model->property("isGlobalTriggerHeld").toBool(); });
    settle();
}

void AppModelFixture::releaseFn()
{
    fnUp();
}

void AppModelFixture::fnDown()
{
    // Unlike holdFn(), this does not wait for the hold delay, so a test can act while the press is
    // still short.
    keyboard.sendGlobalFn(true);
    waitForHandlers();
}

void AppModelFixture::fnUp()
{
    keyboard.sendGlobalFn(false);
    waitForHandlers();
}

void AppModelFixture::spaceDown(bool fnFlag)
{
    keyboard.sendSpaceDown(fnFlag);
    waitForHandlers();
}

void AppModelFixture::spaceUp()
{
    keyboard.sendSpaceUp();
    waitForHandlers();
}

void AppModelFixture::pressFnSpace()
{
    // Space goes down while Fn is still held, and comes up before Fn does.
    fnDown();
    spaceDown(true);
    spaceUp();
    fnUp();
}

void AppModelFixture::pressSpace()
{
    spaceDown(false);
    spaceUp();
}

void AppModelFixture::selectKeyboard(const QString &language)
{
    inputSources->select(keyboardFor(language));
    waitForHandlers();
}

void AppModelFixture::scriptTranscription(const QString &text)
{
    // The text goes into the JSON as it is, so callers must pass text without quotes, backslashes
    // or line breaks. "Hello" becomes {"text":"Hello"}.
    transport->enqueueResponse(200, QByteArray(R"({"text":)") + '"' + text.toUtf8() + "\"}");
}

void AppModelFixture::scriptChatReply(const QString &text)
{
    transport->enqueueResponse(200, QByteArray(R"({"choices":[{"message":{"role":"assistant","content":")") +
                                        text.toUtf8() + "\"}}]}");
}

bool AppModelFixture::waitUntil(const std::function<bool()> &condition, int timeoutMilliseconds)
{
    return QTest::qWaitFor(condition, timeoutMilliseconds);
}

bool AppModelFixture::waitUntilIdle(int timeoutMilliseconds)
{
    // Lets a queued start run first; otherwise a model that has not yet begun would count as idle
    // at once.
    settle();
    return waitUntil([this] { return !m_model->isBusy() && !m_model->isRecording(); }, timeoutMilliseconds);
}

void AppModelFixture::settle()
{
    // Handling one event can post another, so several rounds let short chains finish. Timers that
    // are not yet due are not waited for.
    for (int round = 0; round < 3; ++round)
        QCoreApplication::processEvents();
}

void AppModelFixture::waitForHandlers()
{
    settle();
}

std::optional<QString> AppModelFixture::formField(const HttpTransport::Request &request, const QString &name)
{
    // The quoted name must be followed directly by the blank line, so a file part, which has a
    // filename after its name, is not matched. For "model" the marker is 16 bytes: found at 40,
    // the value starts at 56 and runs to the next boundary.
    const QByteArray marker = "name=\"" + name.toUtf8() + "\"\r\n\r\n";
    const qsizetype start = request.body.indexOf(marker);
    if (start < 0)
        return std::nullopt;
    const qsizetype valueStart = start + marker.size();
    const qsizetype end = request.body.indexOf("\r\n--", valueStart);
    return QString::fromUtf8(request.body.mid(valueStart, end - valueStart));
}

QString AppModelFixture::recordingsDirectory() const
{
    return QDir(temporaryDirectory.path()).filePath(QStringLiteral("Zorvan"));
}

QStringList AppModelFixture::recordingFiles() const
{
    // A folder that does not exist lists as empty, so this also works before the first recording.
    return QDir(recordingsDirectory()).entryList(QDir::Files);
}
