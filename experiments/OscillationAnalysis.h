// The oscillation of the path angle during an Euler run: the period between two successive minima
// of Q, the first f cosine coefficients of Q over the following period, and at the end of the run
// one record with the amplitude and the first coefficient's share of the sum of squares.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "core/Integrators.h"
#include "output/RecordOutput.h"

namespace phugoid {

class OscillationAnalysis {
public:
    // The capacity of the sums, and so the largest f.
    static constexpr std::int32_t maxCoefficients = 10000;

    explicit OscillationAnalysis(RecordOutput& records) : records(records) {}

    // Starts a run with f coefficients, at most maxCoefficients; f ≤ 0 sums nothing.
    void BeginRun(std::int32_t f);

    // One walked sub-step from start to end: sub-step i of N1 in the interval that starts at t and
    // has length dt.
    void ObserveSubStep(const KnownState& start, const KnownState& end, Real t, std::int32_t i,
                        const SubStepDivisor<Real>& N1, Real dt);

    // Appends the record when a period was found.
    void EndRun();

private:
    RecordOutput& records;
    std::int32_t f = 0;
    // The speed and the angle's cosine at the end of the sub-step before, and dQ/dt there.
    struct {
        bool known;
        Real Y;
        Real cos;
        Real slope;
    } endBefore;
    Real t1;  // start time of the interval of the first minimum; 0 while none is known
    Real t2;  // the same for the second minimum
    Real T;   // the period t2 − t1
    Real amplitude;
    std::array<double, maxCoefficients + 1> A{};  // A[k]: the k-th coefficient's sum; A[0] unused
    // The f angles of one sub-step's cosines and the cosines, k = 1 … f at k − 1.
    std::vector<Real> angles;
    std::vector<Real> cosines;
    std::vector<double> sums;  // the sums with this sub-step's terms, before they are taken
    // k × 6.28, the same for every sub-step.
    std::vector<Real> harmonics;
};

}  // namespace phugoid
