// Two pieces of work timed in turn, A B A B …, with the median of the ratios A ÷ B reported as the
// counter "ratio": a comparison that holds while a shared machine's speed drifts.
#pragma once

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <vector>

namespace phugoid {

// The middle value (the upper of the two middle ones of an even count).
inline double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// `prepare` runs untimed before each of the two.
template <class Prepare, class A, class B>
void Paired(benchmark::State& state, Prepare prepare, A a, B b)
{
    using Clock = std::chrono::steady_clock;
    const auto timed = [&](auto& work) {
        state.PauseTiming();
        prepare();
        state.ResumeTiming();
        const auto start = Clock::now();
        work();
        return std::chrono::duration<double>(Clock::now() - start).count();
    };
    std::vector<double> ratios;
    for (auto _ : state) {
        const double timeA = timed(a);
        const double timeB = timed(b);
        ratios.push_back(timeA / timeB);
    }
    state.counters["ratio"] = Median(ratios);
}

}  // namespace phugoid
