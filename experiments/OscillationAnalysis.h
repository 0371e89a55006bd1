// The oscillation of the path angle during an Euler run: the period between two successive minima
// of Q, the first f cosine coefficients of Q over the following period, and at the end of the run
// one record with the amplitude and the first coefficient's share of the sum of squares.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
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

    // Where every sub-step of the interval whose plotting pass follows lies in the period summed
    // and no operation of its sums can fault, sets the sums apart from the pass: the pass leaves
    // them out, and they are made in pieces, each a group of coefficients summed over every
    // sub-step in order, so that they are the same bits whichever thread makes a piece and in
    // whatever order the pieces come. `subSteps` are those of the interval's accepted coarse run,
    // which starts at `t`. Returns the number of pieces, or 0 where the sums stay in the pass.
    std::int32_t SetSumsApart(Real t, std::span<const KnownState> subSteps, Real dt);
    // Makes one piece; pieces touch nothing of one another's, nor anything that the pass uses.
    // `goOn` is asked every few thousand sub-steps: false leaves the piece unmade, for a run that
    // ends without its sums.
    void SumPieceApart(std::int32_t piece, const std::function<bool()>& goOn);
    // Back to sums made in the pass, once every piece is made.
    void EndSumsApart() { apart.pieces = 0; }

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
    // The sums of an interval set apart from its pass, while pieces are left.
    struct {
        std::int32_t pieces = 0;
        std::int32_t perPiece = 0;  // coefficients
        std::span<const KnownState> subSteps;
        Real t;
        Real dt;
        Real T;
    } apart;
};

}  // namespace phugoid
