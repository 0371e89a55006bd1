// What a study makes of its plan: the plan printed, or its runs run here or collected from
// elsewhere, and then its results: the table (or JSON Lines) on standard output, the three files
// (study.csv, study.png, study.pdf) in the place of an earlier study's, the runs that are missing
// or failed named on standard error, and the exit status.
//
// Exit status: 0 when the study ran (runs that failed are listed with their errors), 1 when its
// files or its report could not be written, no reference completed, runs are missing from a
// collection or its plan cannot be printed, 2 for lines given to a collection that are not this
// study's runs or that contradict themselves or each other, 128 + the signal's number after
// SIGTERM, SIGINT or SIGHUP, which end the runs started and keep what finished.
#pragma once

#include <string>

#include "study/StudyPlan.h"

namespace phugoid {

// Where the results go: the folder of the three files, and whether standard output takes JSON
// Lines instead of the table.
struct StudyOutputs {
    std::string folder;
    bool jsonLine = false;
};

// The plan on standard output, a shell-quoted command line for each run with `runner` as its
// program.
int PrintPlan(const std::string& runner, const StudyPlan& plan);

// The plan run here, each run a process of `runner`, at most `jobs` at once, then collected.
int RunStudyHere(const std::string& runner, const StudyPlan& plan, int jobs,
                 const StudyOutputs& outputs);

// The runs' JSON lines read from `path` (- for standard input) and collected to the plan, as they
// come.
int CollectStudy(const std::string& path, const StudyPlan& plan, const StudyOutputs& outputs);

}  // namespace phugoid
