// The model's own share of a dictation's latency, with the doubles: from the
// hold-ended handler to the transcription request at the transport, and from
// the transcription reply to the call into the insertion service.
#include "Benchmarks/BenchmarkMain.h"
#include "Benchmarks/TimedApplication.h"
#include "Support/AppModelFixture.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <vector>

namespace {

using SteadyClock = std::chrono::steady_clock;

struct Latencies {
    double toRequest = 0; // seconds
    double toInsertion = 0;
};

// One hold dictation; false when it did not complete.
bool runDictation(AppModelFixture &f, TimedApplication &application, Latencies &latencies)
{
    std::atomic<SteadyClock::rep> requestAt{0};
    std::atomic<SteadyClock::rep> replyAt{0};
    f.transport->enqueueHandler([&](const HttpTransport::Request &) {
        requestAt = SteadyClock::now().time_since_epoch().count();
        HttpTransport::Response response{true, 200, R"({"text":"Hello world"})"};
        replyAt = SteadyClock::now().time_since_epoch().count();
        return response;
    });
    f.textField->attributes.insert(QStringLiteral("AXValue"), QString());
    f.textField->attributes.insert(QStringLiteral("AXSelectedTextRange"), Accessibility::TextRange{0, 0});

    f.holdFn();
    if (!f.model().isRecording())
        return false;
    const int activationsBefore = application.activationCount;
    // A plain event loop wakes as soon as work arrives (a polling wait would
    // add its own sleeps to the figures).
    QEventLoop loop;
    application.onActivate = [&loop] { loop.quit(); };
    QTimer::singleShot(3000, &loop, &QEventLoop::quit);
    const SteadyClock::time_point released = SteadyClock::now();
    f.keyboard.sendGlobalFn(false); // the monitor calls the hold-ended handler here
    loop.exec();
    application.onActivate = nullptr;
    if (application.activationCount == activationsBefore)
        return false;
    if (!f.waitUntilIdle())
        return false;

    const auto at = [](const std::atomic<SteadyClock::rep> &ticks) {
        return SteadyClock::time_point(SteadyClock::duration(ticks.load()));
    };
    latencies.toRequest = std::chrono::duration<double>(at(requestAt) - released).count();
    latencies.toInsertion = std::chrono::duration<double>(application.activatedAt - at(replyAt)).count();
    return true;
}

void report(benchmark::State &state, std::vector<double> milliseconds)
{
    if (milliseconds.empty())
        return;
    std::sort(milliseconds.begin(), milliseconds.end());
    state.counters["median_ms"] = milliseconds[milliseconds.size() / 2];
    state.counters["max_ms"] = milliseconds.back();
}

void measure(benchmark::State &state, double Latencies::*which)
{
    AppModelFixture f;
    auto application = std::make_shared<TimedApplication>(AppModelFixture::notesProcess, QStringLiteral("Notes"));
    f.workspace->frontmost = application;
    f.startedModel();
    std::vector<double> milliseconds;
    for (auto _ : state) {
        Latencies latencies;
        if (!runDictation(f, *application, latencies)) {
            state.SkipWithError("the dictation did not complete");
            break;
        }
        state.SetIterationTime(latencies.*which);
        milliseconds.push_back(latencies.*which * 1000);
    }
    report(state, milliseconds);
}

void holdEndedToTranscriptionRequest(benchmark::State &state)
{
    measure(state, &Latencies::toRequest);
}

void transcriptionReplyToInsertion(benchmark::State &state)
{
    measure(state, &Latencies::toInsertion);
}

BENCHMARK(holdEndedToTranscriptionRequest)->Iterations(30)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(transcriptionReplyToInsertion)->Iterations(30)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    return runBenchmarks<QApplication>(argc, argv);
}
