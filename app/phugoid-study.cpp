// phugoid-study: many phugoid-run processes as one study (study/). This file reads the options,
// checks every one of them, the model's texts included, before anything starts (bad usage exits
// 2), makes the study's plan, and hands it to study/StudyResults.h to be printed, run here or
// collected; the exit statuses are said there.
#include <CLI/CLI.hpp>
#include <QApplication>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <thread>
#include <unistd.h>

#include "app/ModelOptions.h"
#include "runtime/ProcessSignals.h"
#include "runtime/StandardDescriptors.h"
#include "study/StudyPlan.h"
#include "study/StudyResults.h"

using namespace phugoid;

namespace {

// Every method's name, in the table's order: the default study compares them all.
std::vector<std::string> AllMethods()
{
    std::vector<std::string> names;
    // The names are copied into strings because this list serves twice: as the default of
    // Options::methods and as the set that --methods is checked against. A method added to the
    // table so joins both at once.
    for (const MethodTraits& traits : methodTable)
        names.emplace_back(traits.name);
    return names;
}

// The defaults stand in the members, and Describe binds the options to them by reference, so
// parsing overwrites only what the command line gives. An empty vary, fixed or collect means that
// the option was not given; Main chooses the kind of study, and between running and collecting, by
// that test.
struct Options {
    ParamsFields model = DefaultModelFields();  // Emax: a sweep's; the grid gives its own
    // Optional rather than preset, so that Main and WorkPrecisionPlan can tell an end that was
    // given from one that was not.
    std::optional<double> from;  // with --to, one grid for every method; without, each its own
    std::optional<double> to;
    int perDecade = 2;
    std::string vary;   // NAME=FROM:TO:COUNT[:log]
    std::string fixed;  // FROM:TO, a convergence study
    std::vector<std::string> methods = AllMethods();
    // hardware_concurrency may return 0 where the count is unknown; the maximum turns that into
    // one run at a time.
    int jobs = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    int threads = 1;  // each run's
    std::string out = "study";
    bool jsonLine = false;
    bool plan = false;
    std::string collect;  // a file of the runs' JSON lines, or - for standard input
};

// Declares every option and binds it to its field in options, which must therefore live until the
// parse is over. The order matters in places: excludes and needs take pointers to options already
// added, so --from, --to and --per-decade come before --vary, --vary before --fixed and --emax,
// and --plan before --collect. What an option's own check cannot see, such as --from against --to,
// is left to Main.
void Describe(CLI::App& app, Options& options)
{
    // This call must not add --emax, which is declared further down with a condition of its own:
    // CLI11 throws when one name is added twice.
    DescribeModelOptions(app, options.model, false);

    const char* study = "The study";
    CLI::Option* from =
        app.add_option("--from", options.from,
                       "the largest Emax, a positive number, for every method (default 1e-2 where "
                       "only --to is given)")
            ->type_name("REAL")
            ->check(NamesSomething())
            ->group(study);
    CLI::Option* to =
        app.add_option("--to", options.to,
                       "the smallest Emax, a positive number, for every method (default 1e-7 "
                       "where only --from is given)")
            ->type_name("REAL")
            ->check(NamesSomething())
            ->group(study);
    // With N = 2 neighbouring values differ by a factor of the square root of 10: k = 4, 5, 6 give
    // 1e-2, 3.16e-3 and 1e-3.
    CLI::Option* perDecade = app.add_option("--per-decade", options.perDecade,
                                            "Emax values per decade: 10^(-k/N) from --from to --to")
                                 ->type_name("N")
                                 ->capture_default_str()
                                 ->check(CLI::Range(1, 100))
                                 ->group(study);
    // CLI11 applies an exclusion both ways and counts only options present on the command line, so
    // the default of --per-decade does not collide with --vary. The text is only held here;
    // ReadSweep takes it apart in Main.
    CLI::Option* vary =
        app.add_option("--vary", options.vary,
                       "a sweep in place of the Emax grid: COUNT values of the model input NAME "
                       "(a, yn, qn, tmax or dt) from FROM to TO, evenly spaced, or with :log in an "
                       "even ratio")
            ->type_name("NAME=FROM:TO:COUNT[:log]")
            ->check(NamesSomething())
            ->excludes(from, to, perDecade)
            ->group(study);
    // Excluding --vary as well means that at most one of the two texts is set, which the chain of
    // branches in Main relies on: it tests vary first and would otherwise pass over fixed without
    // a word.
    app.add_option(
           "--fixed", options.fixed,
           "a convergence study in place of the Emax grid: every method with N = FROM, "
           "2*FROM, 4*FROM, ... up to TO fixed sub-steps per interval (phugoid-run --fixed; "
           "dopri5 N equal steps), its error against the step length dt / N")
        ->type_name("FROM:TO")
        ->check(NamesSomething())
        ->excludes(from, to, perDecade, vary)
        ->group(study);
    // Refused without --vary, since in the other studies the value would have no say: a grid
    // brings its own Emax values and a convergence study fixes the counts of sub-steps.
    app.add_option("--emax", options.model.Emax, "the sweep's tolerance, as phugoid-run's --emax")
        ->type_name("REAL")
        ->capture_default_str()
        ->needs(vary)
        ->group(study);
    // The check is made on each name after the split at the commas, so "rk4,euler" is two tests. A
    // repeated name passes here and is dropped in Main.
    app.add_option("--methods", options.methods,
                   "the methods, of euler, heun, rk4 and dopri5, each taken once")
        ->type_name("LIST")
        ->delimiter(',')
        ->capture_default_str()
        ->check(CLI::IsMember(AllMethods()))
        ->group(study);
    // No default is captured, so the help shows the words in the text and not the core count of
    // the machine that prints it. The number reaches only RunStudyHere; --plan and --collect do
    // not use it.
    app.add_option("--jobs", options.jobs, "runs at once (default: the processor's cores)")
        ->type_name("N")
        ->check(CLI::Range(1, 1024))
        ->group(study);
    // Main copies this into every planned run, so it also applies to the command lines that --plan
    // prints.
    app.add_option("--threads", options.threads,
                   "the threads of each run (phugoid-run --threads): 1, so that the runs time "
                   "their own work and --jobs fills the cores")
        ->type_name("N")
        ->capture_default_str()
        ->check(CLI::Range(1, 2))
        ->group(study);
    app.add_option("--out", options.out,
                   "the folder for study.csv, study.png and study.pdf, which replace those of an "
                   "earlier study together or not at all, and only when the study is complete: "
                   "a stopped study writes none, one with runs missing or no reference writes "
                   "study.partial.* beside them; a folder, or a name where one can be made")
        ->type_name("DIR")
        ->check(NamesSomething())
        ->capture_default_str()
        ->group(study);
    app.add_flag("--json-line", options.jsonLine,
                 "print each run (and the slopes) as JSON Lines instead of the table")
        ->group(study);

    const char* many = "Many machines";
    CLI::Option* plan =
        app.add_flag("--plan", options.plan,
                     "print the study's runs, one phugoid-run command line each, and run nothing")
            ->group(many);
    // Excludes --plan but none of the study's options: Main builds the plan for --collect too, and
    // it is that plan the lines are matched to.
    app.add_option("--collect", options.collect,
                   "read the runs' JSON lines (- for standard input), in any order, and make the "
                   "study of the same options from them")
        ->type_name("FILE")
        ->check(NamesSomething())
        ->excludes(plan)
        ->group(many);
    // A raw string with the delimiter help, so quotes, backslashes and parentheses can stand in
    // the text unescaped; it ends only at the closing parenthesis followed by that word. The
    // numbers in it are plain text, not taken from the constants in the code, so a changed limit
    // or default has to be changed here as well.
    app.footer(
        R"help(Methods: euler (order 1), heun (2) and rk4 (4) refined by step doubling, dopri5 (5) by its
embedded error estimate; the default compares all four.

Grids: without --from and --to each method gets the range where its work grows and its runs
take at most a few seconds here (a 2-core machine): Euler 1e-2 ... 1e-7, Heun 1e-3 ... 1e-10,
Runge-Kutta 1e-6 ... 1e-14 (above 1e-6 every interval of Runge-Kutta walks its one sub-step),
Dormand-Prince 1e-5 ... 1e-16; the default study takes some 30 s on two cores. With either of
--from and --to one grid serves every method. Emax is written with three significant digits
(1e-02, 3.16e-03), and the runs are given it so.

Convergence: --fixed FROM:TO runs every method with N = FROM, 2*FROM, ... up to TO fixed
sub-steps per interval (at most 4194304), and fits its error against the step length dt / N: the
slope is the order it shows. The fit leaves out the runs at the arithmetic's floor (an error
within ten times the reference's own) and those before the asymptotic range: from the finest
step on towards coarser ones it takes the runs while the local slope between neighbours lies
within 15% of the median of the three finest. --fixed 1:512 takes a few seconds.

Each run is `phugoid-run --json-line` with the plot switch on, so that its last point is known;
the runner keeps only the first and last point of each curve. Every run but the reference's
candidates refines to at most 4194304 sub-steps per interval (--finest-count 4194304): Euler
reaches Emax 1e-7 within it, and a tolerance below what a method reaches fails within seconds
("Emax not reached with 4194304 sub-steps.") instead of doubling its count for hours. The
reference, Runge-Kutta at an Emax 10^4 times smaller than the study's smallest (1e-17 for a
convergence study), is started first, with at most 65536 sub-steps per interval, together with
its fallbacks, each tenfold larger up to 1e-16 at least: the tightest that completes serves, and
one below what the 80-bit arithmetic reaches fails at once. A run that fails stays in the table
with its error and does not stop the others; its step total and errors are empty, and it is not
drawn.

Each run is also asked for its state at every interval end (--interval-ends), the same times
for every run of one Tmax and dt; error_along is a run's largest error over them against the
reference's. The reference's own error is estimated as its difference from the next looser
candidate that completed (reference_error). The error is the larger of |dY| and |dQ|, a speed
and an angle: the caption says how often each is the larger.

The work of a run is the evaluations of the right-hand sides that its method makes
(phugoid-run's rhs_evaluations), its time the CPU seconds of the run itself (run_seconds), on one
thread (--threads), as the least of at least 3 repetitions and of as many more as take 0.05 s
(phugoid-run --repeat 3 --repeat-for 0.05; the reference's candidates run once). A run's cost
per evaluation changes with its length, so a slope against the time need not be the slope
against the work. The work-precision figure, an A4 landscape page, has four panels and a caption
naming the problem, the reference, the error, the timing and every rule that leaves a run out
of a fit: step total against Emax; the error at the last point against the work, with a guide
of each method's order; the same error against the time; and the largest error along the flight
against the work, or, where a = 0, the drift of the invariant Y^3/3 - Y*cos Q (its largest
|I(t) - I(0)| over the interval ends, an error that needs no reference). The slopes are fitted
over the runs whose step total exceeds their number of intervals (below that every interval
walks one sub-step) and whose error lies above ten times the reference's own; the runs left out
are drawn hollow, and every legend and slope printed gives the runs fitted of the runs drawn.
Step doubling and an embedded pair control each interval's or step's own (local) error, not
the error at the end, so a slope over runs whose steps are still coarse is not the order. The
convergence figure draws the error at the last point and along the flight against the step
length, with a guide of each method's order, the error against the work, and where a = 0 the
drift of the invariant against the step length (else the error against the time).

CSV columns: method, emax, step_total, effective_step, last_t, last_y, last_q, error_y,
error_q, error_along, invariant_drift (empty unless a = 0), min_speed (the smallest |Y| over the
sub-steps), cpu_seconds (the process's, its start included, as the run reports it),
rhs_evaluations, run_seconds, error; a convergence study's: method, fixed (N), step (dt / N),
step_total, last_t, last_y, last_q, error_y, error_q, error_along, invariant_drift, min_speed,
cpu_seconds, rhs_evaluations, run_seconds, fitted (yes where the fit of the error at the last
point takes the run), error. The same inputs give the same CSV but for the seconds, and the
same figure but for its time panel. With --json-line the runs are lines, then a line with the
reference, its error and the slopes, then one with the orders each method shows:
{"orders": [{"method": "euler", "order": 1, "fitted": 1.04, "runs_fitted": 7, "runs": 10}, ...]}
(the negated slope of the error against the work in a work-precision study).

Sweeps: --vary a=0.02:0.5:25 runs every method at every value of a, at one Emax (--emax, the
window's by default); values are written with at most ten significant digits and COUNT 1 gives
FROM alone. Its table, JSON Lines, CSV and figure show against the swept input: the Euler run's
record, |Q| at its second minimum (the amplitude, whole loops included) and the first harmonic's
share, read from the record as phugoid-run writes it (a run that found no period says so and is
not drawn), every method's step total and its smallest speed. Runs whose smallest speed falls
below a fiftieth of the initial speed are ringed: near a stall the glider all but stops at the
top of a loop, and the flight may change its course (the default run slows to a tenth and is
not ringed). CSV columns: method, the input's name, emax, step_total, effective_step, last_t,
last_y, last_q, min_speed, amplitude, share, cpu_seconds, rhs_evaluations, run_seconds, error.

Many machines: --plan prints every run of the study, the reference's included, as a shell-quoted
command line (phugoid-run where the search path finds this program's runner, its full path
otherwise), for GNU parallel, a Slurm job array or xargs to run; their standard output, the runs'
JSON lines, goes to one file. --collect FILE with the same study options matches the lines to the
plan by their inputs, names on standard error each run that is missing or failed, and writes the
same table, CSV and figure as a study run here. It takes a repeat of a report (the same but for
its seconds) once; two different reports of one run, a line with a key given twice, numbers that
contradict themselves and lines longer than any report are refused. It reads as the lines come,
keeping no more than the study's runs, and a stop signal ends it within a second. A study without
--plan or --collect runs its plan itself and collects it the same way.

Every option is checked before the first run starts, the model's texts as phugoid-run reads
them: bad usage changes no file. The runs end with the study, also when it is killed outright.

Exit status: 0 when the study ran, 1 when its files or its report could not be written, no
reference run completed, runs are missing from --collect or memory could not be had ("Out of
memory."), 2 for bad usage (lines given to --collect that are not this study's runs, or that
contradict themselves or each other, included), 128 + the signal's number after SIGTERM, SIGINT
or SIGHUP.

Examples:
  phugoid-study --out study
  phugoid-study --fixed 1:512 --out convergence
  phugoid-study --methods rk4 --from 1e-6 --to 1e-14 --per-decade 4
  phugoid-study --vary a=0.02:0.5:25 --out sweep
  phugoid-study --plan > plan.txt
  parallel --sshloginfile hosts < plan.txt > runs.jsonl
  phugoid-study --collect runs.jsonl)help");
}

// Qt's own messages, but for its note that there is no runtime folder: the figure is drawn
// offscreen and needs none.
QtMessageHandler qtMessages = nullptr;

// Main installs this in place of the handler that was active and keeps that one in qtMessages, to
// which everything but the one note is passed on unchanged.
void QtMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    // Only the beginning is compared, because Qt goes on to name the folder it falls back to,
    // which differs between users.
    if (!message.startsWith("QStandardPaths: XDG_RUNTIME_DIR not set"))
        qtMessages(type, context, message);
}

// phugoid-run beside this program.
std::string RunnerPath()
{
    // The overload with an error code does not throw for a failed read, so a missing /proc leads
    // to the fallback below.
    std::error_code error;
    // On Linux this link names the running binary's real path, whatever the working directory and
    // also when the program was started through a symbolic link. From /usr/bin/phugoid-study the
    // result is /usr/bin/phugoid-run.
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    // Without that path the bare name is returned, which leaves finding the runner to whoever
    // starts it.
    return (error ? std::filesystem::path("phugoid-run") : self.parent_path() / "phugoid-run")
        .string();
}

// How the plan names the runner: by its name where the search path finds this same program,
// so that the plan runs on every machine that has phugoid installed; else by its full path.
std::string PlanRunner(const std::string& runner)
{
    // getenv returns null when PATH is unset, and a string_view must not be made from null, hence
    // the empty text; the loop then does not run and the runner's path is returned as it came.
    const char* path = std::getenv("PATH");
    std::string_view folders = path ? path : "";
    while (!folders.empty()) {
        // Cuts one folder off the front in each pass. For "/usr/local/bin:/usr/bin" the colon is
        // at 14, the first pass takes "/usr/local/bin" and leaves "/usr/bin"; the second finds no
        // colon, takes the rest and leaves nothing, which ends the loop.
        const std::size_t colon = folders.find(':');
        const std::filesystem::path folder(folders.substr(0, colon));
        folders = colon == std::string_view::npos ? "" : folders.substr(colon + 1);
        std::error_code error;
        const std::filesystem::path candidate = folder / "phugoid-run";
        // The first executable hit decides, as it does in a shell: if it is another program of
        // that name, the bare name would start the wrong one, so the search does not go on to
        // later folders. The comparison is of the files themselves, so a symbolic link to the
        // runner counts as the same, and a failed comparison gives false and with it the full
        // path. An empty entry is skipped, as it would otherwise look in the working directory.
        if (!folder.empty() && access(candidate.c_str(), X_OK) == 0)
            return std::filesystem::equivalent(candidate, runner, error) ? "phugoid-run" : runner;
    }
    return runner;
}

// The folder of the study's files: a folder, or a name under which one can be made, found before
// any run starts.
void CheckOutputFolder(const std::string& out)
{
    namespace fs = std::filesystem;
    // Shared by the calls below to keep them from throwing; its value is not read. A failed query
    // counts as "no", and the refusals are all raised as CLI::ValidationError, which Main turns
    // into a usage exit.
    std::error_code error;
    // symlink_status looks at the link itself while exists follows it, so both together find a
    // link whose target is missing. To exists alone such a name looks free, yet no folder can be
    // made under it.
    const auto dangling = [&](const fs::path& path) {
        return fs::is_symlink(fs::symlink_status(path, error)) && !fs::exists(path, error);
    };
    const fs::path folder(out);
    if (dangling(folder))
        throw CLI::ValidationError("--out", out + " is a link that leads nowhere");
    if (fs::exists(folder, error)) {
        if (!fs::is_directory(folder, error))
            throw CLI::ValidationError("--out", out + " is not a folder");
        // Making a file in a folder takes the right to write to it and the right to pass through
        // it, so both are asked for.
        if (access(folder.c_str(), W_OK | X_OK) != 0)
            throw CLI::ValidationError("--out", out + " is a folder that cannot be written");
        // A folder that exists needs nothing of its parents, so the climb below is only for one
        // still to be made.
        return;
    }
    // The nearest that exists on the way up must be a folder in which one can be made.
    fs::path above = folder.parent_path();
    // For "results/a/b" where only results exists, this goes from results/a to results and stops
    // there. An absolute path stops at the root at the latest, a relative one may run out of parts
    // and leave an empty path. Each missing level is tested for a dead link too, since it would
    // block making the folders below it.
    while (!above.empty() && !fs::exists(above, error)) {
        if (dangling(above))
            throw CLI::ValidationError("--out", above.string() + " is a link that leads nowhere");
        above = above.parent_path();
    }
    // A plain name such as "study" has no parent part; its folder would be made in the working
    // directory.
    if (above.empty())
        above = ".";
    if (!fs::is_directory(above, error) || access(above.c_str(), W_OK | X_OK) != 0)
        throw CLI::ValidationError("--out", out + " cannot be made: " + above.string() +
                                                " is not a folder that can be written");
}

// The model's texts as phugoid-run reads them, and the inputs that a run of the plan would refuse
// at once: bad usage, found before anything starts.
void CheckModel(const Options& options, const StudyPlan& plan)
{
    // Every run of the plan is given f, which a study checks whatever its methods.
    CheckModelTexts(options.model, plan.sweep.has_value(), true);
    // Checked run by run, because a grid changes Emax, a sweep one model input and a convergence
    // study the fixed count from one run to the next. MethodNamed's result is dereferenced
    // untested, so a plan must name only methods of the table.
    for (const PlannedRun& run : plan.runs) {
        CheckRunOf(*MethodNamed(run.method), run.inputs, run.fixedCount);
        // Every run lists its interval ends.
        CheckIntervalEnds(*MethodNamed(run.method), run.inputs, "--tmax, --dt");
    }
}

// Goes from the options to a plan, and from the plan to one of three ends: printed, run here, or
// collected. All checks sit in the one try block and report by throwing a CLI::ParseError, so
// nothing has been started or written when one of them fails.
int Main(int argc, char** argv)
{
    // Declared before app, which holds references into it.
    Options options;
    CLI::App app(
        "phugoid-study: Euler, Heun, Runge-Kutta 4 and Dormand-Prince 5(4) compared over a grid "
        "of tolerances as a work-precision figure, over fixed counts of sub-steps as a "
        "convergence study with fitted orders, or over the values of one model input as a sweep; "
        "run here, or planned for many machines and collected.",
        "phugoid-study");
    Describe(app, options);
    app.set_version_flag("--version", "phugoid-study " PHUGOID_VERSION);
    StudyPlan plan;
    try {
        // --help and --version also arrive as a ParseError, a CLI11 convention, and so leave
        // through the same handler as bad usage.
        app.parse(argc, argv);
        // The condition is the negation of "positive and finite" so that it also refuses NaN, for
        // which every ordering comparison is false. Let through, a NaN would pass the comparison
        // of the two ends below.
        for (const auto& [option, value] :
             {std::pair{"--from", options.from}, {"--to", options.to}})
            if (value && !(*value > 0 && std::isfinite(*value)))
                throw CLI::ValidationError(option + std::string(" must be a positive number"));
        // An end not given takes the default that the help names, so one option alone can fail:
        // --from 1e-8 lies below 1e-7 and is refused. Equal ends pass, and with neither given the
        // defaults pass too.
        if (options.from.value_or(1e-2) < options.to.value_or(1e-7))
            throw CLI::ValidationError("--from must not be below --to");
        // Each method once, in the order given.
        std::vector<std::string> methods;
        // "rk4,euler,rk4" becomes rk4, euler. The search through the list keeps the user's order,
        // which sorting would lose.
        for (const std::string& method : options.methods)
            if (std::find(methods.begin(), methods.end(), method) == methods.end())
                methods.push_back(method);
        options.methods = methods;
        if (!options.vary.empty()) {
            try {
                // Reading the text and making the plan both report a bad value as
                // std::invalid_argument; it is rethrown under the option's name, because the outer
                // handler catches only CLI::ParseError.
                plan = SweepPlan(options.model, methods, ReadSweep(options.vary));
            } catch (const std::invalid_argument& error) {
                throw CLI::ValidationError("--vary", error.what());
            }
        } else if (!options.fixed.empty()) {
            try {
                // studyFinestCount is the upper limit handed to the reader of FROM:TO, whose
                // refusals are translated as for --vary.
                plan = ConvergencePlan(options.model, methods,
                                       ReadFixedCounts(options.fixed, studyFinestCount));
            } catch (const std::invalid_argument& error) {
                throw CLI::ValidationError("--fixed", error.what());
            }
        } else {
            // The two ends go in as optionals, without the defaults used in the comparison above:
            // with neither given, each method gets its own range.
            plan = WorkPrecisionPlan(options.model, methods, options.from, options.to,
                                     options.perDecade);
            // Ends in the right order can still hold no value of the grid: with --per-decade 1,
            // --from 5e-3 and --to 2e-3 lie between the neighbours 1e-2 and 1e-3.
            if (plan.runs.empty())
                throw CLI::ValidationError("No Emax between --from and --to");
        }
        // Needs the finished plan, since it goes through the inputs of each run.
        CheckModel(options, plan);
        // --plan writes no study files, so the folder need not be usable on the machine that
        // prints the plan.
        if (!options.plan)
            CheckOutputFolder(options.out);
        // The plan's makers are not given the thread count, so it is set here, before the plan is
        // printed, run or collected.
        for (PlannedRun& run : plan.runs)
            run.threads = options.threads;
    } catch (const CLI::ParseError& error) {
        return UsageExit(app, error);
    }
    // Leaves before the signal handling and Qt are set up: printing starts no runs and draws
    // nothing.
    if (options.plan)
        return PrintPlan(PlanRunner(RunnerPath()), plan);
    HandleStopSignals();
    // The figure is drawn offscreen, with or without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // This and the platform variable must come before the QApplication, which reads the platform
    // and may already print messages while it is constructed.
    qtMessages = qInstallMessageHandler(QtMessage);
    // Made after the parse, because QApplication removes the arguments it knows from argc and
    // argv. It has to live until the study returns, since the figure is drawn inside the calls
    // below.
    QApplication application(argc, argv);
    const StudyOutputs outputs{options.out, options.jsonLine};
    // Both ways get the same plan and outputs, and their result is the exit status.
    return options.collect.empty() ? RunStudyHere(RunnerPath(), plan, options.jobs, outputs)
                                   : CollectStudy(options.collect, plan, outputs);
}

}  // namespace

int main(int argc, char** argv)
{
    // Comes first because a newly opened file gets the lowest free descriptor: were 0, 1 or 2
    // closed at the start, a file opened later could take the number of a standard stream.
    OpenStandardDescriptors();
    IgnoreWriteSignals();
    try {
        return Main(argc, argv);
    } catch (const std::bad_alloc&) {
        // By now everything Main held has been destroyed and its memory given back, which leaves
        // room to print this line.
        std::cerr << "Out of memory." << std::endl;
        return 1;
    }
}
