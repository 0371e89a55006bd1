#include "study/StudyResults.h"

#include <filesystem>
#include <iostream>
#include <memory>
#include <unistd.h>

#include "output/BlockOutput.h"
#include "output/FileReplacement.h"
#include "output/PosixFileSystem.h"
#include "runtime/ProcessSignals.h"
#include "study/PlanProcesses.h"
#include "study/RunCollection.h"
#include "study/ShellQuoting.h"
#include "study/StudyFigure.h"
#include "study/StudyReport.h"
#include "text/NumberText.h"

namespace phugoid {

int PrintPlan(const std::string& runner, const StudyPlan& plan)
{
    std::string lines;
    try {
        for (const PlannedRun& run : plan.runs) {
            std::vector<std::string> words = RunArguments(run);
            words.insert(words.begin(), runner);
            lines += ShellLine(words) + '\n';
        }
    } catch (const std::invalid_argument& error) {
        std::cerr << "Cannot print the plan: the path of phugoid-run, " << error.what()
                  << "; install it where the search path finds it, or where no control "
                     "character leads to it."
                  << std::endl;
        return 1;
    }
    BlockOutput standardOutput(STDOUT_FILENO);
    standardOutput.sputn(lines.data(), static_cast<std::streamsize>(lines.size()));
    if (!standardOutput.Flush() && !standardOutput.Stopped()) {
        std::cerr << "Cannot write to standard output." << std::endl;
        return 1;
    }
    return 0;
}

namespace {

// The table and the figure in the folder as NAME.csv, NAME.png and NAME.pdf, in place of earlier
// ones, replaced together (ReplaceFiles: each whole; a crash between their renames leaves some new
// and some old). False, with the message shown, when they could not be written: then every
// earlier file is as it was.
bool WriteStudyFiles(std::ostream& err, const std::filesystem::path& folder,
                     const std::string& name, const std::string& csv, const StudyFigure& figure)
{
    std::vector<FileBytes> files = {
        {(folder / (name + ".csv")).string(), csv},
        {(folder / (name + ".png")).string(),
         {figure.png.data(), static_cast<std::size_t>(figure.png.size())}},
        {(folder / (name + ".pdf")).string(),
         {figure.pdf.data(), static_cast<std::size_t>(figure.pdf.size())}}};
    std::string writing = folder.string();
    try {
        std::error_code error;
        std::filesystem::create_directories(folder, error);
        if (error)
            throw EInOutError(WindowsErrorCode(error.value()));
        for (const FileBytes& file : files)
            if (file.bytes.empty()) {
                writing = file.path;
                throw Exception("the figure could not be drawn");
            }
        ReplaceFiles(files, writing);
        return true;
    } catch (const RunStopped&) {
        err << "Cannot write " << writing << ": the study was stopped." << std::endl;
    } catch (const std::exception& error) {
        err << "Cannot write " << writing << ": " << MessageAsShown(error) << std::endl;
    }
    return false;
}

// A planned run as a reader finds it again: its command line.
std::string CommandOf(const PlannedRun& run)
{
    std::vector<std::string> words = RunArguments(run);
    words.insert(words.begin(), "phugoid-run");
    return ShellLine(words);
}

// Where the results go, once it is known whether the study is complete: a complete study's
// files replace the earlier study's; an incomplete one's (runs missing, or no reference) go beside
// them as study.partial.*, and a stopped one writes none. Either way the earlier study.* stay byte
// for byte, and the table goes to standard output.
class StudyFiles {
public:
    StudyFiles(std::ostream& err, const StudyOutputs& outputs) : err(err), folder(outputs.folder) {}

    // Why the study is not complete, where it is not: said once, before the files are written.
    void Incomplete(const std::string& why) { reasons.push_back(why); }

    // False where they could not be written.
    bool Write(const std::string& csv, const StudyFigure& figure)
    {
        if (ReceivedStopSignal()) {
            err << "The study was stopped: no file written, " << Named("study.*")
                << " as they were." << std::endl;
            return true;
        }
        if (reasons.empty())
            return WriteStudyFiles(err, folder, "study", csv, figure);
        std::string why = reasons.front();
        for (std::size_t i = 1; i < reasons.size(); ++i)
            why += "; " + reasons[i];
        err << "The study is not complete (" << why << "): its files are "
            << Named("study.partial.*") << ", and " << Named("study.*") << " stay as they were."
            << std::endl;
        return WriteStudyFiles(err, folder, "study.partial", csv, figure);
    }

private:
    std::string Named(const std::string& files) const { return (folder / files).string(); }

    std::ostream& err;
    std::filesystem::path folder;
    std::vector<std::string> reasons;
};

// The collected runs made into the study's files and its table. `collecting`: the runs came from
// elsewhere, and those missing or failed are named on standard error.
int Report(const StudyOutputs& outputs, const StudyPlan& plan, CollectedRuns collected,
           bool collecting)
{
    // Messages on standard error do not wait for a reader after a stop.
    BlockOutput standardError(STDERR_FILENO);
    std::ostream err(&standardError);
    StudyFiles files(err, outputs);
    if (!collected.missing.empty())
        files.Incomplete(std::to_string(collected.missing.size()) + " runs missing");
    for (const StudyRun& run : collected.runs)
        if (run.error == stoppedRunMessage) {
            files.Incomplete("runs stopped");
            break;
        }
    int status = 0;
    if (collecting) {
        for (std::size_t index : collected.missing)
            err << "missing: " << CommandOf(plan.runs[index]) << '\n';
        for (std::size_t index : collected.failed)
            if (!plan.runs[index].reference)
                err << "failed: " << CommandOf(plan.runs[index]) << ": "
                    << collected.runs[index].error << '\n';
        if (!collected.missing.empty()) {
            err << collected.missing.size() << " of the plan's " << plan.runs.size()
                << " runs are missing." << std::endl;
            status = 1;
        }
        err.flush();
    }

    // The table by method as given, then in the plan's order, whatever order the runs came in.
    const std::optional<StudyRun> reference = ReferenceRun(plan, collected);
    std::vector<StudyRun> table;
    for (const std::string& method : plan.methods)
        for (std::size_t i = 0; i < plan.runs.size(); ++i)
            if (!plan.runs[i].reference && plan.runs[i].method == method)
                table.push_back(collected.runs[i]);

    BlockOutput standardOutput(STDOUT_FILENO);
    std::ostream out(&standardOutput);
    StudySummary summary;
    if (!plan.sweep) {
        summary.reference = reference;
        summary.referenceError = ReferenceError(plan, collected);
        if (reference)
            CompareWithReference(table, *reference);
        MeasureInvariantDrift(table, plan.model);
        const double floor = summary.referenceError.value_or(0);
        for (const std::string& method : plan.methods) {
            if (plan.fixed)
                summary.orders.push_back(FitOrders(table, method, floor));
            else
                summary.slopes.push_back(FitSlopes(table, method, floor));
        }
        if (!reference) {
            err << "No reference run completed: the errors are empty." << std::endl;
            files.Incomplete("no reference");
            status = 1;
        }
    }
    const StudySetting setting{plan.model, reference, summary.referenceError};
    const StudyFigure figure = plan.sweep
                                   ? DrawSweepFigure(*plan.sweep, table, plan.methods, plan.model)
                               : plan.fixed ? DrawConvergenceFigure(table, summary.orders, setting)
                                            : DrawStudyFigure(table, summary.slopes, setting);
    if (!files.Write(StudyCsv(plan, table, summary), figure))
        status = 1;
    if (outputs.jsonLine)
        PrintStudyJsonLines(out, plan, table, summary);
    else
        PrintStudyTable(out, plan, table, summary);
    if (!standardOutput.Flush() && !standardOutput.Stopped()) {
        err << "Cannot write to standard output." << std::endl;
        status = 1;
    }
    if (const int signal = ReceivedStopSignal())
        return 128 + signal;
    return status;
}

}  // namespace

int RunStudyHere(const std::string& runner, const StudyPlan& plan, int jobs,
                 const StudyOutputs& outputs)
{
    const bool terminal = isatty(STDERR_FILENO);
    const auto started = std::chrono::steady_clock::now();
    const auto progress = [&](int done, int total) {
        if (!terminal)
            return;
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        std::fprintf(stderr, "\rruns %d/%d, %s s", done, total,
                     RoundedText(elapsed, std::chars_format::fixed, 1).c_str());
    };
    const RunReports reports = RunPlan(runner, plan, jobs, progress);
    if (terminal)
        std::fprintf(stderr, "\r\033[K");
    try {
        return Report(outputs, plan, CollectRuns(plan, reports.lines, reports.absent), false);
    } catch (const std::invalid_argument& error) {
        std::cerr << "phugoid-run answered for another study: " << error.what() << std::endl;
        return 1;
    }
}

int CollectStudy(const std::string& path, const StudyPlan& plan, const StudyOutputs& outputs)
{
    const std::string name = path == "-" ? "standard input" : path;
    RunCollection collection(plan);
    try {
        CollectLines(path, collection);
    } catch (const NotThisStudysRun& error) {
        std::cerr << "--collect: " << name << ", " << error.what()
                  << ": give --collect the options that made the plan." << std::endl;
        return 2;
    } catch (const std::invalid_argument& error) {
        std::cerr << "--collect: " << name << ", " << error.what() << "." << std::endl;
        return 2;
    } catch (const std::runtime_error& error) {
        std::cerr << "Cannot read " << path << ": " << error.what() << std::endl;
        if (const int signal = ReceivedStopSignal())
            return 128 + signal;
        return 1;
    }
    CollectedRuns collected = collection.Collected();
    if (collected.missing.size() == plan.runs.size()) {
        std::cerr << "--collect: " << name << " holds no run of the study." << std::endl;
        return 2;
    }
    return Report(outputs, plan, std::move(collected), true);
}

}  // namespace phugoid
