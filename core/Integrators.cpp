#include "core/Integrators.h"

namespace phugoid {

namespace {

template <SpeedAndAngle (*Step)(Real, Real, std::int32_t)>
void Run(std::int32_t N)
{
    if (N <= 0)
        return;
    modelState.stepIndex = 1;
    for (std::int32_t i = 0; i < N; ++i) {
        const SpeedAndAngle end = Step(modelState.Y, modelState.Q, N);
        modelState.Y = end.Y;
        modelState.Q = end.Q;
        ++modelState.stepIndex;
    }
}

}  // namespace

void EulerRun(std::int32_t N) { Run<EulerStep>(N); }
void RungeKuttaRun(std::int32_t N) { Run<RungeKuttaStep>(N); }

}  // namespace phugoid
