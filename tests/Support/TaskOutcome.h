#pragma once

#include "Platform/PlatformError.h"
#include "Support/ZorvanError.h"

#include <QString>
#include <exception>
#include <optional>
#include <qcoro/qcorotask.h>

// Runs a task to completion and describes how it ended, so tables of cases
// can compare results and failures alike: "= <value>", "<errorCase>: <payload>"
// or "platform: <message>".
inline QString zorvanErrorCaseName(ZorvanError::Case errorCase)
{
    switch (errorCase) {
    case ZorvanError::Case::apiFailure:
        return QStringLiteral("apiFailure");
    case ZorvanError::Case::keychainFailure:
        return QStringLiteral("keychainFailure");
    case ZorvanError::Case::hotkeyRegistrationFailed:
        return QStringLiteral("hotkeyRegistrationFailed");
    case ZorvanError::Case::textInsertionFailed:
        return QStringLiteral("textInsertionFailed");
    case ZorvanError::Case::missingAPIKey:
        return QStringLiteral("missingAPIKey");
    case ZorvanError::Case::microphonePermissionDenied:
        return QStringLiteral("microphonePermissionDenied");
    case ZorvanError::Case::accessibilityPermissionDenied:
        return QStringLiteral("accessibilityPermissionDenied");
    case ZorvanError::Case::recordingFailed:
        return QStringLiteral("recordingFailed");
    case ZorvanError::Case::noRecordingInProgress:
        return QStringLiteral("noRecordingInProgress");
    case ZorvanError::Case::emptyTranscription:
        return QStringLiteral("emptyTranscription");
    case ZorvanError::Case::invalidAPIResponse:
        return QStringLiteral("invalidAPIResponse");
    }
    return QStringLiteral("?");
}

// QCoro::waitFor never returns when the task throws, so the failure is caught
// inside a coroutine of our own and handed back as a description.
template <typename T, typename Describe> QCoro::Task<QString> describedOutcome(QCoro::Task<T> task, Describe describe)
{
    try {
        const T value = co_await std::move(task);
        co_return QStringLiteral("= ") + describe(value);
    } catch (const ZorvanError &error) {
        co_return zorvanErrorCaseName(error.errorCase()) + QStringLiteral(": ") + error.payload();
    } catch (const PlatformError &error) {
        co_return QStringLiteral("platform: ") + error.message();
    }
}

template <typename T, typename Describe> QString taskOutcome(QCoro::Task<T> task, Describe describe)
{
    return QCoro::waitFor(describedOutcome(std::move(task), describe));
}

inline QString taskOutcome(QCoro::Task<QString> task)
{
    return taskOutcome(std::move(task), [](const QString &text) { return text; });
}

// Runs a task to completion like QCoro::waitFor, and throws what it threw.
template <typename T> T waitForRethrowing(QCoro::Task<T> task)
{
    std::exception_ptr failure;
    auto caught = [](QCoro::Task<T> inner, std::exception_ptr &failure) -> QCoro::Task<std::optional<T>> {
        try {
            co_return co_await std::move(inner);
        } catch (...) {
            failure = std::current_exception();
        }
        co_return std::nullopt;
    };
    std::optional<T> value = QCoro::waitFor(caught(std::move(task), failure));
    if (failure)
        std::rethrow_exception(failure);
    return std::move(*value);
}

inline void waitForRethrowing(QCoro::Task<> task)
{
    auto valued = [](QCoro::Task<> inner) -> QCoro::Task<bool> {
        co_await std::move(inner);
        co_return true;
    };
    waitForRethrowing(valued(std::move(task)));
}
