// Two pieces of work timed in turn, A B A B …, with the median of the ratios A ÷ B reported as the
// counter "ratio": a comparison that holds while a shared machine's speed drifts.
#pragma once

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <vector>

namespace phugoid {

// `prepare` runs untimed before each of the two.
template <class Prepare, class A, class B>
void Paired(benchmark::State& state, Prepare prepare, A a, B b)
{
    using Clock = std::chrono::steady_clock;
    std::vector<double> ratios;
    for (auto _ : state) {
        state.PauseTiming();
        prepare();
        state.ResumeTiming();
        const auto startA = Clock::now();
        a();
        const auto timeA = Clock::now() - startA;
        state.PauseTiming();
        prepare();
        state.ResumeTiming();
        const auto startB = Clock::now();
        b();
        const auto timeB = Clock::now() - startB;
        ratios.push_back(std::chrono::duration<double>(timeA).count() /
                         std::chrono::duration<double>(timeB).count());
    }
    std::sort(ratios.begin(), ratios.end());
    state.counters["ratio"] = ratios[ratios.size() / 2];
}

}  // namespace phugoid
