#include "experiments/RunSteps.h"

#include <limits>
#include <string>

#include "experiments/OscillationAnalysis.h"

namespace phugoid {

RunState StartRun(const ExperimentParams& params, Method method)
{
    if (params.dt <= 0)
        throw Exception("dt must be greater than 0");
    if (params.Emax <= 0)
        throw Exception("Emax must be greater than 0");
    if (method == Method::Euler && params.f > OscillationAnalysis::maxCoefficients)
        throw Exception("f must not exceed 10000");
    modelState.a = params.a;
    modelState.dt = params.dt;
    return {IntervalClock{}, 0, FlightPath{}, {params.yn, params.qn}};
}

RefinedInterval RefineInterval(Method method, SpeedAndAngle start, Real Emax,
                               std::int32_t finestCount)
{
    const auto run = [method](std::int32_t N) {
        method == Method::Euler ? EulerRun(N) : RungeKuttaRun(N);
    };
    std::int32_t& n = modelState.stepCount;
    n = 1;
    for (;;) {
        modelState.Y = start.Y;
        modelState.Q = start.Q;
        run(n);
        const SpeedAndAngle coarse{modelState.Y, modelState.Q};
        n = 2 * n;
        modelState.Y = start.Y;
        modelState.Q = start.Q;
        run(n);
        const SpeedAndAngle fine{modelState.Y, modelState.Q};

        const Real dY = Abs(fine.Y - coarse.Y);
        const Real dQ = Abs(fine.Q - coarse.Q);
        const Real larger = dY > dQ ? dY : dQ;
        const Real err = method == Method::Euler ? larger : larger / 15;
        if (err < Emax)
            return {n / 2, coarse, fine};
        if (n >= finestCount)
            throw Exception("Emax not reached with " + std::to_string(n) + " sub-steps");
    }
}

bool IntervalClock::EndInterval(const ExperimentParams& params, std::int32_t N1,
                                RunOutputs& outputs)
{
    t = t + params.dt;
    outputs.SetProgress(Round((t / params.Tmax) * 100));
    if (stepTotal > std::numeric_limits<std::int32_t>::max() - N1)
        throw Exception("Step total exceeds 2147483647");
    stepTotal += N1;
    return t <= params.Tmax;
}

}  // namespace phugoid
