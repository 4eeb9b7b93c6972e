// Time from record() to the first audio buffer at the encoder, over fresh
// recorders as the service makes them. Run inside scripts/with-test-stack.sh.
#include "Benchmarks/BenchmarkMain.h"
#include "Platform/Linux/GStreamerAudioRecorder.h"
#include "Platform/Linux/GStreamerAudioRecorderBackend.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <qcoro/qcorotask.h>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// A pad probe runs on the thread that pushes the buffer, not on the benchmark's, so the time is
// handed over through an atomic as raw clock ticks. Returning GST_PAD_PROBE_REMOVE makes it fire
// once; otherwise each later buffer would overwrite the first one's time.
GstPadProbeReturn noteFirstBuffer(GstPad *, GstPadProbeInfo *, gpointer data)
{
    static_cast<std::atomic<Clock::rep> *>(data)->store(Clock::now().time_since_epoch().count());
    return GST_PAD_PROBE_REMOVE;
}

void recorderStartToFirstEncodedBuffer(benchmark::State &state)
{
    QTemporaryDir dir;
    GStreamerAudioRecorderBackend backend;
    std::vector<double> latencies;
    int index = 0;
    for (auto _ : state) {
        auto recorder = std::static_pointer_cast<GStreamerAudioRecorder>(
            backend.makeRecorder(dir.filePath(QStringLiteral("%1.m4a").arg(index++)), {}));
        recorder->prepareToRecord();
        recorder->setMeteringEnabled(true);
        // Zero means that no buffer has arrived yet. Each iteration has its own variable, so an
        // earlier recorder's time cannot be taken for this one's.
        std::atomic<Clock::rep> firstBuffer{0};
        GstElement *encoder = gst_bin_get_by_name(GST_BIN(recorder->pipeline()), "encoder");
        GstPad *pad = gst_element_get_static_pad(encoder, "sink");
        // The probe has to be in place before record() starts the flow, or the first buffer could
        // pass unseen.
        gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, noteFirstBuffer, &firstBuffer, nullptr);
        // Both lookups returned a reference of their own, which is given back here; the pipeline
        // keeps the element and its pad alive.
        gst_object_unref(pad);
        gst_object_unref(encoder);

        const auto start = Clock::now();
        const bool started = QCoro::waitFor(recorder->record());
        // The recorder's own probe on the same pad may release record() just before this one runs.
        for (int spin = 0; started && firstBuffer == 0 && spin < 1000; ++spin)
            std::this_thread::sleep_for(std::chrono::microseconds(10));
        if (!started || firstBuffer == 0) {
            state.SkipWithError("recording did not start");
            break;
        }
        const auto latency = Clock::time_point(Clock::duration(firstBuffer.load())) - start;
        const double seconds = std::chrono::duration<double>(latency).count();
        // Only this span is reported, because of UseManualTime(); preparing and stopping the
        // recorder stay out of it.
        state.SetIterationTime(seconds);
        latencies.push_back(seconds * 1000);
        QCoro::waitFor(recorder->stop());
    }
    // Empty when the very first recording failed, and then there is nothing to index.
    if (!latencies.empty()) {
        std::sort(latencies.begin(), latencies.end());
        // With all 20 samples this is index 10, the upper of the two middle values.
        state.counters["median_ms"] = latencies[latencies.size() / 2];
        state.counters["max_ms"] = latencies.back();
    }
}

BENCHMARK(recorderStartToFirstEncodedBuffer)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return runBenchmarks<QCoreApplication>(argc, argv);
}
