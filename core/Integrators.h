// The room core/: the model state, the right-hand sides, the integrators (this header) with the
// states they go between (States.h) and Dormand–Prince's pair (DormandPrince.h), the methods and
// their traits (Methods.h), and a run's inputs, limits and results (ExperimentParams.h). It uses
// runtime/ and the sine and cosine of trigonometry/.
// May use: runtime/ trigonometry/
//
// The integrators: one sub-step of length dt ÷ n by explicit Euler, Heun's trapezoid rule,
// classical Runge–Kutta 4 or Dormand–Prince 5(4), and the walks that chain N such sub-steps
// across one interval.
//
// Every increment is (derivative × dt) ÷ n, Heun's sums are added as (k1 + k2) ÷ 2 and the
// Runge–Kutta sums as (((2·k2 + k1) + 2·k3) + k4) ÷ 6. This order is deliberate: a run and the
// chained steps of a plotting pass must give the same bits. A step from a KnownState uses the sine
// and cosine that come with it, and computes each further angle's pair once; the results are those
// of the step from the bare speed and angle.
#pragma once

#include <cstdint>

#include "core/DormandPrince.h"
#include "core/Methods.h"
#include "core/States.h"
#include "runtime/LongRecord.h"
#include "runtime/StopRequest.h"

namespace phugoid {

// The increments of speed and angle over one sub-step, (derivative × dt) ÷ n, at a point whose
// angle has the given sine and cosine: the speed's first. Number is Real, or UncheckedReal in the
// runs' walks, which check their faults as a whole.
template <class Number>
struct Increments {
    Number Y;
    Number Q;

    Increments(const ModelState& model, const SineAndCosine& trig, Number Y0,
               const SubStepDivisor<Number>& n)
        : Y((DerivYFromSine<Number>(model, trig.sin, Y0) * Number(model.dt)) / n),
          Q((DerivQFromCosine<Number>(trig.cos, Y0) * Number(model.dt)) / n)
    {}
};

// One sub-step from a state whose sine and cosine are known, with a and dt of the model state. A
// run makes its divisor once for all its sub-steps.
template <class Number = Real>
inline SpeedAndAngle EulerStep(const ModelState& model, const KnownState& start,
                               const SubStepDivisor<Number>& n)
{
    const Number y0 = start.Y;
    const Number q0 = start.Q;
    const Increments<Number> k(model, start.trig, y0, n);
    const Number y1 = y0 + k.Y;
    const Number q1 = q0 + k.Q;
    return {y1, q1};
}

template <class Number = Real>
inline SpeedAndAngle EulerStep(const ModelState& model, const KnownState& start, std::int32_t n)
{
    return EulerStep<Number>(model, start, SubStepDivisor<Number>(n));
}

inline SpeedAndAngle EulerStep(const ModelState& model, Real y0, Real q0, std::int32_t n)
{
    return EulerStep(model, KnownState::Of({y0, q0}), n);
}

// Heun's step, the explicit trapezoid rule: the increments at the start, then at the start moved
// by them, and their mean.
template <class Number = Real>
inline SpeedAndAngle HeunStep(const ModelState& model, const KnownState& start,
                              const SubStepDivisor<Number>& n)
{
    const Number y0 = start.Y;
    const Number q0 = start.Q;
    const Increments<Number> k1(model, start.trig, y0, n);
    const Number q2 = q0 + k1.Q;
    const Number y2 = y0 + k1.Y;
    const Increments<Number> k2(model, SinCos(q2), y2, n);
    const Number y1 = y0 + (k1.Y + k2.Y) / 2;
    const Number q1 = q0 + (k1.Q + k2.Q) / 2;
    return {y1, q1};
}

inline SpeedAndAngle HeunStep(const ModelState& model, Real y0, Real q0, std::int32_t n)
{
    return HeunStep<Real>(model, KnownState::Of({y0, q0}), SubStepDivisor<Real>(n));
}

template <class Number = Real>
inline SpeedAndAngle RungeKuttaStep(const ModelState& model, const KnownState& start,
                                    const SubStepDivisor<Number>& divisor)
{
    const Number y0 = start.Y;
    const Number q0 = start.Q;

    const Increments<Number> k1(model, start.trig, y0, divisor);

    const Number q2 = q0 + k1.Q / 2;
    const Number y2 = y0 + k1.Y / 2;
    const Increments<Number> k2(model, SinCos(q2), y2, divisor);

    const Number q3 = q0 + k2.Q / 2;
    const Number y3 = y0 + k2.Y / 2;
    const Increments<Number> k3(model, SinCos(q3), y3, divisor);

    const Number q4 = q0 + k3.Q;
    const Number y4 = y0 + k3.Y;
    const Increments<Number> k4(model, SinCos(q4), y4, divisor);

    const Number y1 = y0 + (((2 * k2.Y + k1.Y) + 2 * k3.Y) + k4.Y) / 6;
    const Number q1 = q0 + (((2 * k2.Q + k1.Q) + 2 * k3.Q) + k4.Q) / 6;
    return {y1, q1};
}

template <class Number = Real>
inline SpeedAndAngle RungeKuttaStep(const ModelState& model, const KnownState& start,
                                    std::int32_t n)
{
    return RungeKuttaStep<Number>(model, start, SubStepDivisor<Number>(n));
}

inline SpeedAndAngle RungeKuttaStep(const ModelState& model, Real y0, Real q0, std::int32_t n)
{
    return RungeKuttaStep(model, KnownState::Of({y0, q0}), n);
}

// One sub-step of the method's.
template <class Number = Real>
inline SpeedAndAngle MethodStep(const ModelState& model, Method method, const KnownState& start,
                                const SubStepDivisor<Number>& n)
{
    switch (method) {
    case Method::Euler: return EulerStep<Number>(model, start, n);
    case Method::Heun: return HeunStep<Number>(model, start, n);
    case Method::RungeKutta: return RungeKuttaStep<Number>(model, start, n);
    case Method::DormandPrince: return DormandPrinceSubStep<Number>(model, start, n);
    }
    __builtin_unreachable();
}

// The end states of a walk's sub-steps, 64 bytes each.
using SubSteps = LongRecord<KnownState>;

// Advances model.Y and model.Q across the interval in N sub-steps and leaves model.stepIndex at
// N + 1. N ≤ 0 changes nothing.
void EulerRun(ModelState& model, std::int32_t N);
void RungeKuttaRun(ModelState& model, std::int32_t N);

// The same runs from a state with its sine and cosine, returning the end state with its own: each
// angle's pair is computed once, and the start's is not computed again. Every sub-step's end state
// goes to `subSteps` when given (which is cleared first; its capacity is kept). stepIndex moves as
// in the runs above. Number is Real, or UncheckedReal when the caller checks the faults of a
// stretch as a whole.
//
// Every stopCheckInterval sub-steps a walk calls `check`, so that a stop never waits for the rest
// of a long trial: the check raises RunStopped, or answers whether the walk goes on. A walk that
// does not go on ends there, with model.stepIndex at the sub-step reached. By default the check
// heeds the process's request to stop.
inline constexpr std::int32_t stopCheckInterval = 4096;

struct ProcessStopCheck {
    bool operator()() const
    {
        HeedStopRequest();
        return true;
    }
};

template <class Number,
          SpeedAndAngle (*Step)(const ModelState&, const KnownState&,
                                const SubStepDivisor<Number>&),
          class Check>
KnownState Walk(ModelState& model, const KnownState& start, std::int32_t N, SubSteps* subSteps,
                Check& check)
{
    if (subSteps) {
        subSteps->clear();
        // Grown once to the length of the walk, not by doubling as it goes.
        subSteps->reserve(static_cast<std::size_t>(N > 0 ? N : 0));
    }
    const SubStepDivisor<Number> divisor(N);
    KnownState state = start;
    for (model.stepIndex = 1; model.stepIndex <= N; ++model.stepIndex) {
        if (model.stepIndex % stopCheckInterval == 0 && !check())
            break;
        state = KnownState::Of(Step(model, state, divisor));
        // The record takes a copy, and the state is returned as one: a state whose address is
        // taken, or that is returned by name, lives in memory, where every sub-step would store
        // its 80-bit values and load them straight back, in the chain of dependent operations.
        if (subSteps) {
            const KnownState copy = state;
            subSteps->push_back(copy);
        }
    }
    return KnownState(state);
}

// A walk of the method's sub-steps, with `check` taken by reference, so that the caller sees what
// it counted.
template <class Number, class Check>
KnownState MethodWalk(ModelState& model, Method method, const KnownState& start, std::int32_t N,
                      SubSteps* subSteps, Check& check)
{
    switch (method) {
    case Method::Euler: return Walk<Number, EulerStep<Number>>(model, start, N, subSteps, check);
    case Method::Heun: return Walk<Number, HeunStep<Number>>(model, start, N, subSteps, check);
    case Method::RungeKutta:
        return Walk<Number, RungeKuttaStep<Number>>(model, start, N, subSteps, check);
    case Method::DormandPrince:
        return Walk<Number, DormandPrinceSubStep<Number>>(model, start, N, subSteps, check);
    }
    __builtin_unreachable();
}

template <class Number, class Check = ProcessStopCheck>
KnownState EulerWalk(ModelState& model, const KnownState& start, std::int32_t N,
                     SubSteps* subSteps = nullptr, Check check = {})
{
    return Walk<Number, EulerStep<Number>>(model, start, N, subSteps, check);
}

template <class Number, class Check = ProcessStopCheck>
KnownState RungeKuttaWalk(ModelState& model, const KnownState& start, std::int32_t N,
                          SubSteps* subSteps = nullptr, Check check = {})
{
    return Walk<Number, RungeKuttaStep<Number>>(model, start, N, subSteps, check);
}

}  // namespace phugoid
