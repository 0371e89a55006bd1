// The methods and their traits, in one table: every choice by method reads it (or is a switch
// with a case for every method), and every method's name in options and reports is read and
// written through it. A new method is one entry here and one step function (Integrators.h).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace phugoid {

enum class Method {
    Euler,          // explicit Euler
    Heun,           // the explicit trapezoid rule (improved Euler)
    RungeKutta,     // classical Runge–Kutta 4
    DormandPrince,  // Dormand–Prince 5(4), with its embedded error estimate
};

// Which walk of an interval's accepted trial the next interval starts from.
enum class Continuation {
    Coarse,  // where the plotting pass ends
    Fine,    // the finer count's result
};

// How an interval's sub-steps are chosen, where no fixed count is asked for.
enum class StepControl {
    Doubling,  // the count doubles until two counts agree within Emax (the Runge rule)
    Embedded,  // each step's length follows the error estimate of an embedded pair
};

struct MethodTraits {
    Method method;
    std::string_view name;   // in options and reports
    std::string_view title;  // for readers
    std::int32_t order;
    // Evaluations of the right-hand sides (one DerivY and one DerivQ each) per sub-step, and those
    // that a run makes once before its first: Dormand–Prince's seventh stage is the next step's
    // first (first same as last), so each step after the run's first makes six.
    std::int32_t evaluationsPerSubStep;
    std::int32_t evaluationsToStart;
    // What the difference of a trial's two counts is divided by before it is compared with Emax:
    // 2^order − 1.
    std::int32_t rungeDivisor;
    Continuation continuesFrom;
    StepControl control;
    // The Euler run measures the oscillation of Q: its plotting pass always runs and feeds the
    // analysis, which reads f and writes the coefficient record. The plot switch then decides only
    // whether the points are appended.
    bool measuresOscillation;
};

inline constexpr std::array<MethodTraits, 4> methodTable = {{
    {Method::Euler, "euler", "Euler", 1, 1, 0, 1, Continuation::Coarse, StepControl::Doubling,
     true},
    {Method::Heun, "heun", "Heun", 2, 2, 0, 3, Continuation::Fine, StepControl::Doubling, false},
    {Method::RungeKutta, "rk4", "Runge-Kutta 4", 4, 4, 0, 15, Continuation::Fine,
     StepControl::Doubling, false},
    {Method::DormandPrince, "dopri5", "Dormand-Prince 5(4)", 5, 6, 1, 31, Continuation::Fine,
     StepControl::Embedded, false},
}};

constexpr const MethodTraits& TraitsOf(Method method)
{
    return methodTable[static_cast<std::size_t>(method)];
}

// The method of a name, the one way from a name to a method; nothing for a name that no method
// has.
constexpr std::optional<Method> MethodNamed(std::string_view name)
{
    for (const MethodTraits& traits : methodTable)
        if (traits.name == name)
            return traits.method;
    return std::nullopt;
}

// How much a doubling of the count divides the difference of a trial by: 2^order.
constexpr double ShrinkPerDoubling(Method method) { return double(1 << TraitsOf(method).order); }

// The evaluations of the right-hand sides (one DerivY and one DerivQ each) that a run of
// `stepTotal` walked sub-steps over `intervals` intervals makes, where it follows from them:
// - with a fixed count, the one walk of every interval;
// - refined by doubling, the trials of every interval, which integrate both of their counts (1
//   and 2, …, N1 and 2·N1: 6·N1 − 3 sub-steps), and its plotting pass, N1 more, where it runs
//   (always where the run measures the oscillation, which the pass feeds; else while the plot
//   switch is on). It is the work of the method at its tolerance, whatever the program takes over
//   from one trial to the next.
// Nothing for an embedded control, whose rejected steps only the run counts.
constexpr std::optional<std::int64_t> RhsEvaluations(Method method, bool plotted,
                                                     std::int32_t fixedCount,
                                                     std::int64_t stepTotal, std::int64_t intervals)
{
    const MethodTraits& traits = TraitsOf(method);
    if (fixedCount > 0)
        return traits.evaluationsToStart + traits.evaluationsPerSubStep * stepTotal;
    if (traits.control == StepControl::Embedded)
        return std::nullopt;
    const bool plottingPass = traits.measuresOscillation || plotted;
    const std::int64_t subSteps = 6 * stepTotal - 3 * intervals + (plottingPass ? stepTotal : 0);
    return traits.evaluationsPerSubStep * subSteps;
}

// Whether a run could have made `evaluations` over its step total and intervals: the number above
// where it follows from them, else (an embedded control) the start's and a whole number of steps'
// worth, at least one for each step.
constexpr bool PossibleRhsEvaluations(Method method, bool plotted, std::int32_t fixedCount,
                                      std::int64_t stepTotal, std::int64_t intervals,
                                      std::int64_t evaluations)
{
    if (const std::optional<std::int64_t> expected =
            RhsEvaluations(method, plotted, fixedCount, stepTotal, intervals))
        return evaluations == *expected;
    const MethodTraits& traits = TraitsOf(method);
    const std::int64_t steps = evaluations - traits.evaluationsToStart;
    return steps >= traits.evaluationsPerSubStep * stepTotal &&
           steps % traits.evaluationsPerSubStep == 0;
}

}  // namespace phugoid
