// What a class measures first: the orders of the methods, as the slope of the error at the last
// point against a fixed count of sub-steps per interval, and what an embedded error control saves
// over step doubling for the same error. The errors are taken at t = 20.25, the end of the
// defaults' last interval, against Runge–Kutta refined to Emax 1e-17.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

#include "experiments/Experiment.h"
#include "tests/support/Defaults.h"

using namespace phugoid;

namespace {

// Outputs that keep only the end of the last interval, with the plot switch off.
class LastPoint : public RunOutputs {
public:
    bool PlotSwitchOn() override { return false; }
    void AppendPoint(Series, Real, Real) override {}
    void SetProgress(std::int32_t) override {}
    void IntervalEnded(const IntervalEnd& end) override { last = end; }

    std::optional<IntervalEnd> last;
};

struct Ended {
    IntervalEnd last;
    std::int64_t evaluations;
};

Ended RunOf(Method method, const ExperimentParams& params)
{
    class : public RecordOutput {
        void AppendRecord(Real, Real) override {}
    } noRecords;
    LastPoint outputs;
    ModelState model;
    const ExperimentResult result = RunExperiment(model, method, params, outputs, noRecords);
    return {*outputs.last, result.rhsEvaluations};
}

ExperimentParams Refined(long double Emax)
{
    ExperimentParams params = test::Defaults();
    params.Emax = Emax;
    return params;
}

ExperimentParams Fixed(std::int32_t count)
{
    ExperimentParams params = test::Defaults();
    params.fixedCount = count;
    return params;
}

// The larger error in Y and in Q of a last point against the reference's.
double Error(const IntervalEnd& end, const IntervalEnd& reference)
{
    return static_cast<double>(std::max(std::fabs((end.Y - reference.Y).LongDouble()),
                                        std::fabs((end.Q - reference.Q).LongDouble())));
}

const IntervalEnd& Reference()
{
    static const IntervalEnd reference = RunOf(Method::RungeKutta, Refined(1e-17L)).last;
    return reference;
}

TEST(Orders, TheErrorFallsWithTheFixedCountAsTheOrderSays)
{
    struct Case {
        Method method;
        std::vector<std::int32_t> counts;
        double slope;
        double within;
    };
    // Dormand–Prince only up to 32 sub-steps, before its error meets the arithmetic's floor.
    for (const Case& c : {Case{Method::Euler, {8, 16, 32, 64, 128, 256, 512}, -1, 0.1},
                          Case{Method::Heun, {8, 16, 32, 64, 128, 256, 512}, -2, 0.15},
                          Case{Method::RungeKutta, {8, 16, 32, 64, 128, 256, 512}, -4, 0.3},
                          Case{Method::DormandPrince, {4, 8, 16, 32}, -5, 0.4}}) {
        // The least-squares slope of log error against log N.
        std::vector<double> x;
        std::vector<double> y;
        for (std::int32_t N : c.counts) {
            x.push_back(std::log(N));
            y.push_back(std::log(Error(RunOf(c.method, Fixed(N)).last, Reference())));
        }
        double meanX = 0;
        double meanY = 0;
        for (std::size_t i = 0; i < x.size(); ++i) {
            meanX += x[i] / static_cast<double>(x.size());
            meanY += y[i] / static_cast<double>(x.size());
        }
        double covariance = 0;
        double variance = 0;
        for (std::size_t i = 0; i < x.size(); ++i) {
            covariance += (x[i] - meanX) * (y[i] - meanY);
            variance += (x[i] - meanX) * (x[i] - meanX);
        }
        EXPECT_NEAR(covariance / variance, c.slope, c.within) << TraitsOf(c.method).name;
    }
}

// Over a grid of tolerances, the first that brings the error at the last point below 1e-10: its
// evaluations, Dormand–Prince's against Runge–Kutta's with step doubling.
TEST(Orders, AnEmbeddedControlReachesAnErrorWithFarLessWork)
{
    const auto evaluationsFor = [](Method method) -> std::int64_t {
        for (int k = 12; k <= 28; ++k) {
            const Ended run = RunOf(method, Refined(std::pow(10.0L, -k / 2.0L)));
            if (Error(run.last, Reference()) < 1e-10)
                return run.evaluations;
        }
        return 0;
    };
    const std::int64_t dormandPrince = evaluationsFor(Method::DormandPrince);
    const std::int64_t rungeKutta = evaluationsFor(Method::RungeKutta);
    ASSERT_GT(dormandPrince, 0);
    ASSERT_GT(rungeKutta, 0);
    EXPECT_GE(rungeKutta, 5 * dormandPrince)
        << "Runge-Kutta " << rungeKutta << ", Dormand-Prince " << dormandPrince;
}

}  // namespace
