#pragma once

#include <QtConcurrent/QtConcurrentRun>
#include <exception>
#include <optional>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>
#include <type_traits>
#include <utility>

// Runs a blocking function on the global thread pool and resumes the awaiting
// coroutine on its own thread with the result, or rethrows what the function
// threw with its own type (QFuture would wrap it in QUnhandledException).
template <typename Function> auto runOnWorkerThread(Function function) -> QCoro::Task<std::invoke_result_t<Function &>>
{
    using Result = std::invoke_result_t<Function &>;
    struct Outcome {
        std::optional<Result> value;
        std::exception_ptr error;
    };
    // Named locals rather than temporaries in the co_await expression: g++ 12
    // destroys such temporaries twice.
    auto job = [function = std::move(function)]() mutable {
        Outcome result;
        try {
            result.value.emplace(function());
        } catch (...) {
            result.error = std::current_exception();
        }
        return result;
    };
    QFuture<Outcome> future = QtConcurrent::run(std::move(job));
    Outcome outcome = co_await future;
    if (outcome.error)
        std::rethrow_exception(outcome.error);
    co_return std::move(*outcome.value);
}
