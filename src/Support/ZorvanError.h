/*
 * Defines an exception that pairs a case with an optional message. The constructor is private, so
 * other code creates errors through the static factories, which take a message just for the cases
 * whose text comes from the caller. A catcher can branch on errorCase() or show
 * errorDescription(); what() gives the same text as a C string.
 */
#pragma once

#include <QString>
#include <exception>
#include <string>

// The application's one error type: every failure Zorvan itself detects.
class ZorvanError : public std::exception {
public:
    enum class Case {
        apiFailure,
        keychainFailure,
        hotkeyRegistrationFailed,
        textInsertionFailed,
        missingAPIKey,
        microphonePermissionDenied,
        accessibilityPermissionDenied,
        recordingFailed,
        noRecordingInProgress,
        emptyTranscription,
        invalidAPIResponse,
    };

    // For example, apiFailure("Quota exceeded") returns that text from payload(),
    // errorDescription() and what() alike.
    static ZorvanError apiFailure(const QString &message) { return {Case::apiFailure, message}; }
    static ZorvanError keychainFailure(const QString &message) { return {Case::keychainFailure, message}; }
    static ZorvanError hotkeyRegistrationFailed(const QString &message)
    {
        return {Case::hotkeyRegistrationFailed, message};
    }
    static ZorvanError textInsertionFailed(const QString &message) { return {Case::textInsertionFailed, message}; }
    // The payload defaults to empty here; the text comes from the switch in errorDescription().
    static ZorvanError missingAPIKey() { return {Case::missingAPIKey}; }
    static ZorvanError microphonePermissionDenied() { return {Case::microphonePermissionDenied}; }
    static ZorvanError accessibilityPermissionDenied() { return {Case::accessibilityPermissionDenied}; }
    static ZorvanError recordingFailed() { return {Case::recordingFailed}; }
    static ZorvanError noRecordingInProgress() { return {Case::noRecordingInProgress}; }
    static ZorvanError emptyTranscription() { return {Case::emptyTranscription}; }
    static ZorvanError invalidAPIResponse() { return {Case::invalidAPIResponse}; }

    Case errorCase() const { return m_case; }
    // The message of a case that carries one; empty for the others.
    const QString &payload() const { return m_payload; }
    bool hasPayload() const;

    // The user-facing text.
    QString errorDescription() const;
    const char *what() const noexcept override { return m_what.c_str(); }

private:
    ZorvanError(Case errorCase, QString payload = {});

    Case m_case;
    QString m_payload;
    // Copy of errorDescription() filled by the constructor; the pointer from what() is valid only
    // while this object lives.
    std::string m_what;
};
