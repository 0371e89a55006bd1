// A study's report on standard output: a table in aligned columns for a reader, or JSON Lines, a
// run on each line, for scripts.
#pragma once

#include <optional>
#include <ostream>
#include <vector>

#include "study/Study.h"
#include "study/StudyPlan.h"

namespace phugoid {

// The work-precision study: a row for each run (Emax as the grid writes it, the effective step,
// the errors at the last point and along the run, the invariant's drift where a = 0, the smallest
// speed and the seconds, to three significant digits, the error of a failed run after its row),
// the reference that served with its own error, and the slopes of each method.
void PrintWorkPrecisionTable(std::ostream& out, const std::vector<StudyRun>& runs,
                             const std::optional<StudyRun>& reference,
                             std::optional<double> referenceError,
                             const std::vector<MethodSlopes>& slopes);

// The same as JSON Lines: an object for each run, then one with the reference, its error and the
// slopes.
void PrintWorkPrecisionJsonLines(std::ostream& out, const std::vector<StudyRun>& runs,
                                 const std::optional<StudyRun>& reference,
                                 std::optional<double> referenceError,
                                 const std::vector<MethodSlopes>& slopes);

// A sweep: a row for each run with the swept input's value, its step total and work, and the
// Euler run's amplitude and share, or that it found no period.
void PrintSweepTable(std::ostream& out, const Sweep& sweep, const std::vector<StudyRun>& runs);

// The same as JSON Lines, the swept input's value, the amplitude and the share as numbers.
void PrintSweepJsonLines(std::ostream& out, const Sweep& sweep, const std::vector<StudyRun>& runs);

}  // namespace phugoid
