// How the Dictionary and Home pages keep up with large data, offscreen, on the
// real views and the model over the doubles: opening a page, the refresh after
// a change, a resize, and how long the Home page may hold up an insertion.
// Every figure is in milliseconds, with the goal it is held to where one is set.
#include "Benchmarks/BenchmarkMain.h"
#include "Benchmarks/TimedApplication.h"
#include "Services/AppUpdater.h"
#include "Support/AppModelFixture.h"
#include "Views/DictionaryView.h"
#include "Views/HomeView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <unistd.h>
#include <vector>

namespace {

using SteadyClock = std::chrono::steady_clock;
constexpr QSize windowSize(900, 700);

double residentMegabytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0) : 0;
}

// Lays out what is pending and paints what changed, as the next frame would.
void finishFrame()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
}

// The first frame of a window: everything laid out and painted.
void showWindow(QWidget &window)
{
    window.resize(windowSize);
    window.show();
    (void)QTest::qWaitForWindowExposed(&window);
    finishFrame();
    window.repaint();
}

// One iteration's figure, as its manual time and among the figures reported.
void record(benchmark::State &state, std::vector<double> &milliseconds, double elapsed)
{
    state.SetIterationTime(elapsed / 1000);
    milliseconds.push_back(elapsed);
}

// Times the work as one iteration.
void timeIteration(benchmark::State &state, std::vector<double> &milliseconds, const std::function<void()> &work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    record(state, milliseconds, double(timer.nsecsElapsed()) / 1e6);
}

void report(benchmark::State &state, std::vector<double> milliseconds, double goal = 0)
{
    if (milliseconds.empty())
        return;
    std::sort(milliseconds.begin(), milliseconds.end());
    const double median = milliseconds[milliseconds.size() / 2];
    state.counters["median_ms"] = median;
    state.counters["max_ms"] = milliseconds.back();
    if (goal > 0) {
        state.counters["goal_ms"] = goal;
        state.counters["meets_goal"] = median < goal ? 1 : 0;
    }
}

// Stored entries: short terms, every fifth with a replacement, every fiftieth
// long enough to wrap.
void storeDictionary(AppModelFixture &fixture, int count)
{
    nlohmann::ordered_json entries = nlohmann::ordered_json::array();
    for (int index = 0; index < count; ++index) {
        std::string term = "Term " + std::to_string(index);
        if (index % 50 == 49)
            for (int word = 0; word < 30; ++word)
                term += " longer";
        nlohmann::ordered_json entry = {{"term", term}};
        if (index % 5 == 4)
            entry["replacement"] = "Output " + std::to_string(index);
        entries.push_back(std::move(entry));
    }
    const std::string encoded = entries.dump();
    fixture.defaults->setData(QStringLiteral("customDictionaryEntries"), QByteArray::fromStdString(encoded));
}

void dictionaryOpen(benchmark::State &state)
{
    AppModelFixture fixture;
    storeDictionary(fixture, int(state.range(0)));
    AppModel &model = fixture.makeModel();
    std::vector<double> milliseconds;
    double addedMegabytes = 0;
    for (auto _ : state) {
        const double before = residentMegabytes();
        std::unique_ptr<DictionaryView> page;
        timeIteration(state, milliseconds, [&] {
            page = std::make_unique<DictionaryView>(model);
            showWindow(*page);
        });
        addedMegabytes = std::max(addedMegabytes, residentMegabytes() - before);
    }
    state.counters["added_MB"] = addedMegabytes;
    report(state, milliseconds, 300);
}

void dictionaryAddOne(benchmark::State &state)
{
    AppModelFixture fixture;
    storeDictionary(fixture, int(state.range(0)));
    AppModel &model = fixture.makeModel();
    DictionaryView page(model);
    showWindow(page);
    std::vector<double> milliseconds;
    int added = 0;
    for (auto _ : state) {
        timeIteration(state, milliseconds, [&] {
            model.addCustomDictionaryEntry(QStringLiteral("Added %1").arg(added++), std::nullopt, false);
            finishFrame();
        });
    }
    report(state, milliseconds, 20);
}

// The model's own share of an add: normalising, de-duplicating and storing the list.
void dictionaryModelAddOne(benchmark::State &state)
{
    AppModelFixture fixture;
    storeDictionary(fixture, int(state.range(0)));
    AppModel &model = fixture.makeModel();
    std::vector<double> milliseconds;
    int added = 0;
    for (auto _ : state) {
        timeIteration(state, milliseconds, [&] {
            model.addCustomDictionaryEntry(QStringLiteral("Added %1").arg(added++), std::nullopt, false);
        });
    }
    report(state, milliseconds);
}

void dictionaryRemoveOne(benchmark::State &state)
{
    AppModelFixture fixture;
    storeDictionary(fixture, int(state.range(0)));
    AppModel &model = fixture.makeModel();
    DictionaryView page(model);
    showWindow(page);
    std::vector<double> milliseconds;
    for (auto _ : state) {
        const AppModel::CustomDictionaryEntry entry = model.customDictionaryEntries().first();
        timeIteration(state, milliseconds, [&] {
            model.removeCustomDictionaryEntry(entry);
            finishFrame();
        });
        state.PauseTiming();
        model.addCustomDictionaryEntry(entry.term, entry.replacement, false);
        finishFrame();
        state.ResumeTiming();
    }
    report(state, milliseconds, 20);
}

QString transcriptText(qsizetype length, int number)
{
    QString text = QStringLiteral("Dictation %1: ").arg(number);
    const QString words = QStringLiteral("the quick brown fox jumps over the lazy dog and keeps on running ");
    while (text.size() < length)
        text += words;
    text.truncate(length);
    if (text.back().isSpace())
        text.back() = QLatin1Char('x');
    return text;
}

// A fixture whose dictations type into a timed application.
struct DictationBench {
    DictationBench()
    {
        application = std::make_shared<TimedApplication>(AppModelFixture::notesProcess, QStringLiteral("Notes"));
        fixture.workspace->frontmost = application;
        fixture.startedModel();
    }

    // One hold dictation of this text; the time from the transcription reply
    // to the insertion's first call, or a negative figure when it did not complete.
    double dictate(const QString &text)
    {
        std::atomic<SteadyClock::rep> replyAt{0};
        const QByteArray body = QByteArray(R"({"text":")") + text.toUtf8() + "\"}";
        fixture.transport->enqueueHandler([&replyAt, body](const HttpTransport::Request &) {
            HttpTransport::Response response{true, 200, body};
            replyAt = SteadyClock::now().time_since_epoch().count();
            return response;
        });
        fixture.textField->attributes.insert(QStringLiteral("AXValue"), QString());
        fixture.textField->attributes.insert(QStringLiteral("AXSelectedTextRange"), Accessibility::TextRange{0, 0});
        const int activationsBefore = application->activationCount;
        fixture.holdFn();
        // A plain event loop wakes as soon as the reply arrives (a polling
        // wait would add its own sleeps to the figure).
        QEventLoop loop;
        application->onActivate = [&loop] { loop.quit(); };
        QTimer::singleShot(30000, &loop, &QEventLoop::quit);
        fixture.keyboard.sendGlobalFn(false);
        loop.exec();
        application->onActivate = nullptr;
        if (!fixture.waitUntilIdle(30000) || application->activationCount == activationsBefore)
            return -1;
        const SteadyClock::time_point reply{SteadyClock::duration(replyAt.load())};
        return std::chrono::duration<double, std::milli>(application->activatedAt - reply).count();
    }

    void fillHistory(qsizetype length)
    {
        for (int number = 0; number < 5; ++number)
            dictate(transcriptText(length, number));
    }

    AppModelFixture fixture;
    std::shared_ptr<TimedApplication> application;
    AppUpdater updater{*fixture.appUpdateClient, fixture.workspace, true};
};

void homeOpen(benchmark::State &state)
{
    DictationBench bench;
    bench.fillHistory(state.range(0));
    std::vector<double> milliseconds;
    for (auto _ : state) {
        std::unique_ptr<HomeView> home;
        timeIteration(state, milliseconds, [&] {
            home = std::make_unique<HomeView>(bench.fixture.model(), bench.updater);
            showWindow(*home);
        });
    }
    report(state, milliseconds);
}

void homeRefresh(benchmark::State &state)
{
    DictationBench bench;
    bench.fillHistory(state.range(0));
    AppModel &model = bench.fixture.model();
    // The first slot marks the change; one connected after the page's own
    // finishes the page's layout and paint there and then.
    SteadyClock::time_point changedAt, refreshedAt;
    QObject::connect(&model, &AppModel::recentTranscriptsChanged, [&changedAt] { changedAt = SteadyClock::now(); });
    HomeView home(model, bench.updater);
    showWindow(home);
    QObject::connect(&model, &AppModel::recentTranscriptsChanged, &home, [&] {
        finishFrame();
        refreshedAt = SteadyClock::now();
    });
    std::vector<double> milliseconds;
    int number = 5;
    for (auto _ : state) {
        if (bench.dictate(transcriptText(state.range(0), number++)) < 0) {
            state.SkipWithError("the dictation did not complete");
            break;
        }
        record(state, milliseconds, std::chrono::duration<double, std::milli>(refreshedAt - changedAt).count());
    }
    report(state, milliseconds, state.range(0) == 100000 ? 50 : 0);
}

void homeResize(benchmark::State &state)
{
    DictationBench bench;
    bench.fillHistory(state.range(0));
    HomeView home(bench.fixture.model(), bench.updater);
    showWindow(home);
    // Narrower than the page's column, so the text follows the window; every
    // step is a width the page has not had before.
    QSize size(360, windowSize.height());
    home.resize(size);
    QCoreApplication::processEvents();
    finishFrame();
    std::vector<double> milliseconds;
    for (auto _ : state) {
        size.rwidth() += 40;
        timeIteration(state, milliseconds, [&] {
            home.resize(size);
            QCoreApplication::processEvents();
            finishFrame();
        });
    }
    report(state, milliseconds);
}

// From the transcription reply to the insertion's first call: a short reply
// and one of 100,000 characters without a page, and the long one with the Home
// page open over a history of such transcripts (the view must add nothing).
void replyToInsertion(benchmark::State &state)
{
    const qsizetype length = state.range(0);
    const bool withHome = state.range(1) != 0;
    DictationBench bench;
    std::unique_ptr<HomeView> home;
    if (withHome) {
        bench.fillHistory(length);
        home = std::make_unique<HomeView>(bench.fixture.model(), bench.updater);
        showWindow(*home);
    }
    std::vector<double> milliseconds;
    int number = 5;
    for (auto _ : state) {
        const double elapsed = bench.dictate(transcriptText(length, number++));
        if (elapsed < 0) {
            state.SkipWithError("the dictation did not complete");
            break;
        }
        record(state, milliseconds, elapsed);
    }
    state.SetLabel(withHome ? "Home page open" : "no page");
    report(state, milliseconds);
}

BENCHMARK(dictionaryOpen)
    ->Arg(10)
    ->Arg(1000)
    ->Arg(10000)
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(dictionaryAddOne)
    ->Arg(10)
    ->Arg(1000)
    ->Arg(10000)
    ->Iterations(20)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(dictionaryModelAddOne)
    ->Arg(10)
    ->Arg(1000)
    ->Arg(10000)
    ->Iterations(20)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(dictionaryRemoveOne)->Arg(100)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(homeOpen)->Arg(10)->Arg(1000)->Arg(100000)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(homeRefresh)->Arg(10)->Arg(1000)->Arg(100000)->Iterations(8)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(homeResize)->Arg(10)->Arg(1000)->Arg(100000)->Iterations(8)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(replyToInsertion)
    ->Args({16, 0})
    ->Args({100000, 0})
    ->Args({100000, 1})
    ->Iterations(10)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return runBenchmarks<QApplication>(argc, argv);
}
