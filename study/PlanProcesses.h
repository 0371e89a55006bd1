// A study's plan run on this machine: each planned run a phugoid-run process of its own, at most
// so many at once, each of which ends with the study, however the study ends.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "study/StudyPlan.h"

namespace phugoid {

// The plan run here: each planned run a process of `runner`, at most `parallel` at once, in the
// plan's order; `progress` is told each run that ends (done, total). The study waits for its runs
// without looking again and again: it sleeps until one ends or a stop signal arrives. A stop
// request (StopRequest.h) ends the runs started and starts no more. What came back: the runs'
// JSON lines as they came, and, for each planned run without one, in the plan's order, why ("The
// run was stopped.", "phugoid-run was ended by SIGKILL.", "Cannot start …", "phugoid-run gave no
// report.").
struct RunReports {
    std::string lines;
    std::vector<std::string> absent;  // empty where the run gave its line
};
RunReports RunPlan(const std::string& runner, const StudyPlan& plan, int parallel,
                   const std::function<void(int, int)>& progress);

}  // namespace phugoid
