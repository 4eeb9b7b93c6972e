#include "Platform/Linux/GStreamerMicrophoneAuthorization.h"

#include "Platform/Linux/GStreamerAudioRecorderBackend.h"
#include "Platform/Linux/SerialWorker.h"

#include <QFuture>
#include <QPromise>
#include <chrono>
#include <mutex>
#include <optional>

namespace {

using SteadyClock = std::chrono::steady_clock;

} // namespace

struct GStreamerMicrophoneAuthorization::State {
    QString device;
    std::mutex mutex;
    bool asked = false;
    bool granted = false;
    SteadyClock::time_point answeredAt;
    std::optional<QFuture<void>> check; // the check under way

    // The running check, or a new one. Called with the mutex held.
    QFuture<void> checkLocked(const std::shared_ptr<State> &self)
    {
        if (check)
            return *check;
        auto promise = std::make_shared<QPromise<void>>();
        promise->start();
        check = promise->future();
        SerialWorker::runInBackground([self, promise] {
            const bool opened = GStreamerAudioRecorderBackend::canOpenCaptureSource(self->device);
            {
                std::lock_guard lock(self->mutex);
                self->granted = opened;
                self->answeredAt = SteadyClock::now();
                self->check.reset();
            }
            promise->finish();
        });
        return *check;
    }
};

GStreamerMicrophoneAuthorization::GStreamerMicrophoneAuthorization(const QString &device)
    : m_state(std::make_shared<State>())
{
    m_state->device = device;
    // Checked ahead, so that the first request, at the first dictation, need
    // not wait for the audio server. The status stays undecided until asked.
    std::lock_guard lock(m_state->mutex);
    m_state->checkLocked(m_state);
}

MicrophoneAuthorization::Status GStreamerMicrophoneAuthorization::authorizationStatus() const
{
    std::lock_guard lock(m_state->mutex);
    if (!m_state->asked)
        return Status::notDetermined;
    const bool stale = !m_state->granted ||
                       SteadyClock::now() - m_state->answeredAt > std::chrono::milliseconds(grantedAnswerLifetimeMs);
    if (stale)
        m_state->checkLocked(m_state);
    return m_state->granted ? Status::authorized : Status::denied;
}

QCoro::Task<bool> GStreamerMicrophoneAuthorization::requestAccess()
{
    const std::shared_ptr<State> state = m_state;
    QFuture<void> check;
    {
        std::lock_guard lock(state->mutex);
        state->asked = true;
        // A grant that is not old stands; anything else is checked again.
        const bool fresh = state->answeredAt != SteadyClock::time_point{} &&
                           SteadyClock::now() - state->answeredAt < std::chrono::milliseconds(grantedAnswerLifetimeMs);
        if (!state->check && fresh && state->granted)
            co_return true;
        check = state->checkLocked(state);
    }
    // A server that does not answer within the limit counts as no access.
    QCoro::Task<bool> waiting = finishesWithin(check, std::chrono::milliseconds(checkTimeLimitMs));
    const bool answered = co_await std::move(waiting);
    std::lock_guard lock(state->mutex);
    co_return answered && state->granted;
}
