/*
 * Wraps the templated walks for callers holding only a ModelState, computing the start's sine and
 * cosine and storing the end state back.
 */
#include "core/Integrators.h"

namespace phugoid {

namespace {

template <KnownState (*WalkOf)(ModelState&, const KnownState&, std::int32_t, SubSteps*,
                               ProcessStopCheck)>
void Run(ModelState& model, std::int32_t N)
{
    // Without this return, the walk would still set stepIndex to 1.
    if (N <= 0)
        return;
    const KnownState end = WalkOf(model, KnownState::Of({model.Y, model.Q}), N, nullptr, {});
    model.Y = end.Y;
    model.Q = end.Q;
}

}  // namespace

void EulerRun(ModelState& model, std::int32_t N) { Run<EulerWalk<Real>>(model, N); }
void RungeKuttaRun(ModelState& model, std::int32_t N) { Run<RungeKuttaWalk<Real>>(model, N); }

}  // namespace phugoid
