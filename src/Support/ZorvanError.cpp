/*
 * Turns an error case and its optional payload into the text shown to the user. The constructor
 * stores both and then caches the description for what(). The two switches must agree on which
 * cases carry a payload.
 */
#include "Support/ZorvanError.h"

ZorvanError::ZorvanError(Case errorCase, QString payload) : m_case(errorCase), m_payload(std::move(payload))
{
    // Cached because what() returns a bare pointer, which a string made inside that call would not
    // outlive. m_case and m_payload are already initialised here, as errorDescription() needs.
    m_what = errorDescription().toStdString();
}

bool ZorvanError::hasPayload() const
{
    switch (m_case) {
    case Case::apiFailure:
    case Case::keychainFailure:
    case Case::hotkeyRegistrationFailed:
    case Case::textInsertionFailed:
        return true;
    default:
        return false;
    }
}

QString ZorvanError::errorDescription() const
{
    switch (m_case) {
    case Case::apiFailure:
    case Case::keychainFailure:
    case Case::hotkeyRegistrationFailed:
    case Case::textInsertionFailed:
        return m_payload;
    case Case::missingAPIKey:
        return QStringLiteral("Add your OpenAI API key first.");
    case Case::microphonePermissionDenied:
        return QStringLiteral("Microphone access is required for recording. Allow it in your desktop's sound or "
                              "privacy settings.");
    case Case::accessibilityPermissionDenied:
        return QStringLiteral("Accessibility access is required so Zorvan can type into other apps. Turn on "
                              "assistive technologies in your desktop's accessibility settings. If it is already "
                              "enabled, quit and reopen Zorvan.");
    case Case::recordingFailed:
        return QStringLiteral("The app couldn't start recording from the microphone.");
    case Case::noRecordingInProgress:
        return QStringLiteral("There isn't an active recording to stop.");
    case Case::emptyTranscription:
        return QStringLiteral("OpenAI returned an empty transcription.");
    case Case::invalidAPIResponse:
        return QStringLiteral("OpenAI returned a response the app couldn't read.");
    }
    // Reached only by a value outside the enum. Having no default lets compilers warn when a new
    // case lacks a text.
    return {};
}
