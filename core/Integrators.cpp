#include "core/Integrators.h"

namespace phugoid {

namespace {

template <KnownState (*WalkOf)(const KnownState&, std::int32_t, std::vector<KnownState>*)>
void Run(std::int32_t N)
{
    if (N <= 0)
        return;
    const KnownState end = WalkOf(KnownState::Of({modelState.Y, modelState.Q}), N, nullptr);
    modelState.Y = end.Y;
    modelState.Q = end.Q;
}

}  // namespace

void EulerRun(std::int32_t N) { Run<EulerWalk<Real>>(N); }
void RungeKuttaRun(std::int32_t N) { Run<RungeKuttaWalk<Real>>(N); }

}  // namespace phugoid
