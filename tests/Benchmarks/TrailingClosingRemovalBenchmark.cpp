// The trailing-closing removal over long texts that a quadratic search would
// take seconds for: "a", 20,000 spaces, "b", and a closing behind 20,000 spaces.
#include "Services/OpenAIClient.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <vector>

namespace {

// Keeps its own sample for each iteration, since the median and the maximum cannot be derived from
// the library's total time.
void measure(benchmark::State &state, const QString &text)
{
    std::vector<double> milliseconds;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        // Without DoNotOptimize the unused result could let the compiler drop the call being
        // timed.
        benchmark::DoNotOptimize(OpenAIClient::removingUnwantedTrailingClosings(text));
        milliseconds.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(milliseconds.begin(), milliseconds.end());
    // Needs at least one sample, which the fixed iteration count provides: of 50 sorted samples,
    // index 25 is taken.
    state.counters["median_ms"] = milliseconds[milliseconds.size() / 2];
    state.counters["max_ms"] = milliseconds.back();
    state.counters["goal_ms"] = 10;
    // The slowest run decides, not the median: 49 runs of 1 ms and one of 10 ms still fail.
    if (milliseconds.back() >= 10)
        state.SkipWithError("slower than 10 ms");
}

void twentyThousandSpacesBetweenTwoLetters(benchmark::State &state)
{
    // The long run of spaces is in the middle and no closing follows it.
    measure(state, QStringLiteral("a") + QString(20000, QLatin1Char(' ')) + QStringLiteral("b"));
}

void closingAfterTwentyThousandSpaces(benchmark::State &state)
{
    // Here the closing has 20,000 spaces on either side, so both runs have to be handled in time.
    measure(state, QStringLiteral("a") + QString(20000, QLatin1Char(' ')) +
                       QStringLiteral("Let me know if you want any changes.") + QString(20000, QLatin1Char(' ')));
}

BENCHMARK(twentyThousandSpacesBetweenTwoLetters)->Iterations(50)->Unit(benchmark::kMillisecond);
BENCHMARK(closingAfterTwentyThousandSpaces)->Iterations(50)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
