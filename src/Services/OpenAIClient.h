#pragma once

#include "Models/TranscriptionMode.h"
#include "Models/TranslationLanguage.h"
#include "Platform/HttpTransport.h"
#include "Services/InputLanguageHint.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

// The client of the OpenAI web API: transcription, clean-up and translation.
// A plain value; every call gets the API key from its caller and keeps nothing.
class OpenAIClient {
public:
    static constexpr const char *apiBaseAddress = "https://api.openai.com";
    static constexpr const char *transcriptionPath = "/v1/audio/transcriptions";
    static constexpr const char *chatCompletionsPath = "/v1/chat/completions";
    // A longer error message from the server is cut to this many characters.
    static constexpr qsizetype maxServerMessageLength = 500;

    // The application always uses apiBaseAddress; tests point it elsewhere.
    OpenAIClient(QString polishModel, QString translationModel, std::shared_ptr<HttpTransport> session,
                 QUrl baseAddress = QUrl(QString::fromLatin1(apiBaseAddress)));

    QString polishModel;
    QString translationModel;
    std::shared_ptr<HttpTransport> session;

    // Each operation does its blocking work on the global thread pool and
    // resumes the caller on its own thread. Failures are thrown: ZorvanError,
    // or PlatformError for transport, file-reading and JSON-reading errors.
    QCoro::Task<QString> transcribeAudio(QUrl at, QString apiKey, TranscriptionMode transcriptionMode,
                                         std::optional<QString> languageCode, std::optional<QString> prompt) const;
    QCoro::Task<QString> polishTranscript(QString transcript, QString apiKey, std::optional<QString> dictionaryGuidance,
                                          std::optional<QString> customPrompt) const;
    QCoro::Task<QString> translateTranscript(QString transcript, QString apiKey, TranslationLanguage targetLanguage,
                                             std::optional<InputLanguageHint> sourceLanguage) const;

    // Cuts chatbot-style closings ("let me know if you'd like any changes")
    // off the end of a text. Pure; safe on any thread.
    static QString removingUnwantedTrailingClosings(const QString &from);
    static const QStringList &unwantedTrailingClosingPatterns();

    // Opens the connection to the API in the background, so that the next
    // request does not wait for it. Returns at once.
    void preconnect() const;

    QUrl baseAddress() const { return m_baseAddress; }

private:
    QString transcribeAudioNow(const QUrl &at, const QString &apiKey, TranscriptionMode transcriptionMode,
                               const std::optional<QString> &languageCode, const std::optional<QString> &prompt) const;
    QString runChatPass(const QString &model, const QString &instructions, const QString &transcript,
                        const QString &apiKey) const;
    HttpTransport::Request preparedRequest(const char *path, const QString &apiKey) const;

    static void validate(const HttpTransport::Response &response, const QByteArray &data);
    static QString polishInstructions(const std::optional<QString> &dictionaryGuidance,
                                      const std::optional<QString> &customPrompt);
    static QString translationInstructions(const TranslationLanguage &targetLanguage,
                                           const std::optional<InputLanguageHint> &sourceLanguage);

    QUrl m_baseAddress;
};
