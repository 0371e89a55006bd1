// The window's charts with many points, on Qt's offscreen platform: appending the points of a run
// through the window, the first drawing after the run, a redraw after the axis ranges change and
// after a resize, and the memory per stored point. Also the default Euler run from the click to
// the charts drawn, against the same run in the headless runner.
//
// The points are those of the Euler run at Emax 5e-7, taken evenly to 36 480, 364 800 and
// 3 648 000 per series.
#include <QApplication>
#include <QPushButton>
#include <QTemporaryDir>
#include <QWheelEvent>
#include <array>
#include <benchmark/benchmark.h>
#include <chrono>
#include <map>
#include <memory>
#include <vector>

#include "app/HeadlessOutputs.h"
#include "bench/DiscardingOutputs.h"
#include "bench/Paired.h"
#include "charts/TChart.h"
#include "experiments/EulerExperiment.h"
#include "output/CoefficientFile.h"
#include "output/PosixFileSystem.h"
#include "text/ReadParams.h"
#include "window/Unit1.h"

using namespace phugoid;

namespace {

// The points of the four Euler series, as the charts store them, series by series.
struct RunPoints : RunOutputs {
    std::array<std::vector<ChartPoint>, 4> points;  // by Curve

    bool PlotSwitchOn() override { return true; }
    void AppendPoint(Series series, Real x, Real y) override
    {
        points[static_cast<std::size_t>(EntryOf(series).curve)].push_back(
            {ToDouble(x), ToDouble(y)});
    }
    void SetProgress(std::int32_t) override {}
};

// Keeps the thread busy for `duration` with arithmetic on a register.
void WorkInRegisters(std::chrono::steady_clock::duration duration)
{
    const auto end = std::chrono::steady_clock::now() + duration;
    double value = 1;
    while (std::chrono::steady_clock::now() < end)
        for (int i = 0; i < 1000; ++i) {
            value = value * 1.0000001;
            benchmark::DoNotOptimize(value);
        }
}

ExperimentParams Defaults() { return DefaultParams(); }

// The sub-steps of a fine Euler run, taken evenly down to `perSeries`.
const RunPoints& PointsOfRun(std::size_t perSeries)
{
    static const RunPoints run = [] {
        RunPoints points;
        DiscardingRecords records;
        ExperimentParams params = Defaults();
        params.Emax = 0.0000005L;
        ModelState model;
        EulerExperiment(model, params, points, records);
        return points;
    }();
    static std::map<std::size_t, RunPoints> taken;
    RunPoints& points = taken[perSeries];
    if (points.points[0].empty()) {
        const std::size_t subSteps = run.points[0].size();
        for (std::size_t i = 0; i < perSeries; ++i)
            for (std::size_t k = 0; k < 4; ++k)
                points.points[k].push_back(run.points[k][i * subSteps / perSeries]);
    }
    return points;
}

// The window, shown, with the separator of a comma locale and its file in a folder of its own.
struct Window {
    QTemporaryDir folder;
    PosixFileSystem fileSystem{{{'D', folder.path().toStdString()}}};
    TForm1 form{fileSystem, [](const char*) { return std::optional<std::string>("ru_RU"); }};
    std::array<TChart*, 4> charts{};

    // Every series of the window's methods in insertion order, as a run sets its own.
    Window()
    {
        for (const MethodSeries& method : {eulerSeries, rungeKuttaSeries})
            for (Series series : method.All())
                form.SetInsertionOrder(series);
        form.show();
        int i = 0;
        for (const char* name : {"Chart1", "Chart2", "Chart3", "Chart4"})
            charts[i++] = form.findChild<TChart*>(name);
        Settle();
    }

    // A run's points, handed to the window sub-step by sub-step as a run hands them.
    void Append(const RunPoints& run)
    {
        const std::array<Series, 4> series = eulerSeries.All();
        for (std::size_t i = 0; i < run.points[0].size(); ++i)
            for (std::size_t k = 0; k < 4; ++k)
                form.AppendPoint(series[k], FromDouble(run.points[k][i].x),
                                 FromDouble(run.points[k][i].y));
    }
    void Clear() { form.findChild<QPushButton*>("Button2")->click(); }
    void Replot()
    {
        for (TChart* chart : charts)
            chart->replot(QCustomPlot::rpImmediateRefresh);
    }
    // Lets the event loop draw what is pending.
    static void Settle()
    {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }
    // One wheel step in (or out) at the middle of every chart, then the charts drawn.
    void ZoomAndReplot(int direction)
    {
        for (TChart* chart : charts) {
            const QPointF middle = chart->axisRect()->rect().center();
            QWheelEvent wheel(middle, chart->mapToGlobal(middle), {}, {0, direction}, Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(chart, &wheel);
        }
        Replot();
    }
    std::size_t StoredBytes() const
    {
        std::size_t bytes = 0;
        for (const TChart* chart : charts)
            for (TLineSeries* series : {&const_cast<TChart*>(chart)->RedSeries(),
                                        &const_cast<TChart*>(chart)->YellowSeries()})
                bytes += series->Points().MemoryBytes();
        return bytes;
    }
};

void Appending(benchmark::State& state)
{
    const auto& points = PointsOfRun(static_cast<std::size_t>(state.range(0)));
    Window window;
    for (auto _ : state) {
        state.PauseTiming();
        window.Clear();
        state.ResumeTiming();
        window.Append(points);
    }
    const std::size_t stored = 4 * points.points[0].size();
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(stored));
    state.counters["bytes_per_point"] =
        static_cast<double>(window.StoredBytes()) / static_cast<double>(stored);
}

void FirstDrawing(benchmark::State& state)
{
    const auto& points = PointsOfRun(static_cast<std::size_t>(state.range(0)));
    Window window;
    for (auto _ : state) {
        state.PauseTiming();
        window.Clear();
        window.Append(points);
        state.ResumeTiming();
        window.Replot();
    }
}

void RedrawAfterZoom(benchmark::State& state)
{
    const auto& points = PointsOfRun(static_cast<std::size_t>(state.range(0)));
    Window window;
    window.Append(points);
    window.Replot();
    int direction = 120;
    for (auto _ : state) {
        window.ZoomAndReplot(direction);
        direction = -direction;
    }
}

void RedrawAfterResize(benchmark::State& state)
{
    const auto& points = PointsOfRun(static_cast<std::size_t>(state.range(0)));
    Window window;
    window.Append(points);
    window.Replot();
    int change = 10;
    for (auto _ : state) {
        for (TChart* chart : window.charts)
            chart->resize(chart->width() + change, chart->height());
        change = -change;
        window.Replot();
    }
}

#define PER_SERIES Arg(36480)->Arg(364800)->Arg(3648000)->Unit(benchmark::kMillisecond)
BENCHMARK(Appending)->PER_SERIES;
BENCHMARK(FirstDrawing)->PER_SERIES;
BENCHMARK(RedrawAfterZoom)->PER_SERIES;
BENCHMARK(RedrawAfterResize)->PER_SERIES;

// The default Euler run as the headless runner makes it (`phugoid-run --method euler --koef
// FILE`): its outputs keep the progress and the first and last point of every curve, and its
// record goes to a coefficient file.
struct HeadlessRun {
    QTemporaryDir folder;
    PosixFileSystem fileSystem{{{'D', folder.path().toStdString()}}};
    CoefficientFile coefficientFile{fileSystem, "d:\\koef.txt"};

    HeadlessRun() { coefficientFile.Recreate(); }
    ExperimentResult operator()()
    {
        HeadlessOutputs outputs(true, nullptr);
        RecordKeeper record(&coefficientFile);
        ModelState model;
        return EulerExperiment(model, Defaults(), outputs, record);
    }
};

void EulerRunHeadless(benchmark::State& state)
{
    HeadlessRun run;
    for (auto _ : state)
        benchmark::DoNotOptimize(run());
}
BENCHMARK(EulerRunHeadless)->Unit(benchmark::kMillisecond);

// The default Euler run in the window, from the click on its button to the charts drawn.
void EulerRunInTheWindow(benchmark::State& state)
{
    Window window;
    QPushButton* euler = window.form.findChild<QPushButton*>("Button3");
    for (auto _ : state) {
        state.PauseTiming();
        window.Clear();
        Window::Settle();
        state.ResumeTiming();
        euler->click();
        Window::Settle();
    }
}
BENCHMARK(EulerRunInTheWindow)->Unit(benchmark::kMillisecond);

// The ratios that matter, each timed in turn.

// A redraw after a change of ranges with 3 648 000 points per series, over one with 36 480.
void ZoomRedrawLargeOverSmall(benchmark::State& state)
{
    Window large;
    large.Append(PointsOfRun(3648000));
    Window small;
    small.Append(PointsOfRun(36480));
    int direction = 120;
    Paired(
        state, [] {}, [&] { large.ZoomAndReplot(direction); },
        [&] {
            small.ZoomAndReplot(direction);
            direction = -direction;
        });
}
BENCHMARK(ZoomRedrawLargeOverSmall)->Unit(benchmark::kMillisecond);

// Appending the points of the Euler run at Emax 5e-7 (3 648 000 per series) and drawing them the
// first time, over the computing time of that run.
void AppendAndDrawOverEulerRun(benchmark::State& state)
{
    const RunPoints& points = PointsOfRun(3648000);
    Window window;
    DiscardingOutputs outputs;
    DiscardingRecords records;
    ExperimentParams params = Defaults();
    params.Emax = 0.0000005L;
    ModelState model;
    Paired(
        state, [&] { window.Clear(); },
        [&] {
            window.Append(points);
            window.Replot();
        },
        [&] { EulerExperiment(model, params, outputs, records); });
}
BENCHMARK(AppendAndDrawOverEulerRun)->Unit(benchmark::kMillisecond)->Iterations(3);

// The default Euler run in the window, from the click to the charts drawn, over the same run in
// the headless runner.
void WindowRunOverHeadless(benchmark::State& state)
{
    Window window;
    QPushButton* euler = window.form.findChild<QPushButton*>("Button3");
    HeadlessRun headless;
    Paired(
        state,
        [&] {
            window.Clear();
            Window::Settle();
        },
        [&] {
            euler->click();
            Window::Settle();
        },
        [&] { headless(); });
}
BENCHMARK(WindowRunOverHeadless)->Unit(benchmark::kMillisecond);

// The four charts of the default Euler run drawn after a pause as long as that run, in which the
// thread works with next to no memory, over the same drawing right after the one before. Both
// draw the same pixels; only what the machine's other work has done to the caches in the
// meantime differs. The window's work after a run meets the same, so this ratio shows how much of
// the window run's ratio comes from the machine.
void ChartsAfterPauseOverRightAway(benchmark::State& state)
{
    Window window;
    window.form.findChild<QPushButton*>("Button3")->click();
    Window::Settle();
    bool pauseNext = true;  // Paired prepares the first of its two, then the second, in turn
    Paired(
        state,
        [&] {
            for (TChart* chart : window.charts)
                chart->PointsChanged();
            Window::Settle();
            for (TChart* chart : window.charts)
                chart->PointsChanged();
            if (pauseNext)
                WorkInRegisters(std::chrono::milliseconds(15));
            pauseNext = !pauseNext;
        },
        [] { Window::Settle(); }, [] { Window::Settle(); });
}
BENCHMARK(ChartsAfterPauseOverRightAway)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
