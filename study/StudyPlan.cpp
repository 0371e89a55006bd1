/*
 * Builds the list of runs that make up a study, and turns each planned run into the command line
 * that starts it and the inputs its report is found by. The two readers, for a sweep and for fixed
 * counts, turn the user's text into values that the plan builders take as already checked, and
 * throw with a message for the user on anything else. Each plan builder sets the plan's model
 * before it adds runs, because the reference candidates copy the model from the plan. Runs are
 * appended in the order they start, so the order of the loops and of the sort is part of the
 * result.
 */
#include "study/StudyPlan.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <stdexcept>

#include "core/Methods.h"
#include "text/NumberText.h"

namespace phugoid {

namespace {

// The inputs that a sweep may vary, by the runner's option names, and where they are kept.
constexpr std::pair<const char*, std::string ParamsFields::*> sweepable[] = {
    {"a", &ParamsFields::a},
    {"yn", &ParamsFields::yn},
    {"qn", &ParamsFields::qn},
    {"tmax", &ParamsFields::Tmax},
    {"dt", &ParamsFields::dt}};

// Finds which member of the inputs a name stands for, as a pointer to member that works on any
// ParamsFields. The comparison is exact, so "tmax" is found and "Tmax" is not. An unknown name
// throws, so callers need no check of their own.
std::string ParamsFields::*SweptField(const std::string& name)
{
    for (const auto& [option, field] : sweepable)
        if (name == option)
            return field;
    throw std::invalid_argument("the input to vary is one of a, yn, qn, tmax and dt, not '" + name +
                                "'");
}

// A real of the sweep's text, with a point whatever the locale.
double SweepNumber(const std::string& text, const char* what)
{
    // The whole text must be consumed: "1.5x" parses as 1.5 but stops short of the end and is
    // refused. The test for a finite value is needed because from_chars also accepts "inf" and
    // "nan".
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        throw std::invalid_argument(std::string(what) + " must be a number, not '" + text + "'");
    return value;
}

// The reference's candidates (ReferenceCandidates), Runge–Kutta with the plan's model.
void PlanReferenceCandidates(StudyPlan& plan, double smallestEmax, int perDecade)
{
    for (const std::string& emax : ReferenceCandidates(smallestEmax, perDecade)) {
        // The last value marks the run as a reference candidate, which makes RunArguments leave
        // out the repetitions. The thread count and the fixed count keep their defaults, so the
        // run is given an Emax.
        PlannedRun candidate{std::string(TraitsOf(Method::RungeKutta).name), plan.model,
                             referenceFinestCount, true};
        candidate.inputs.Emax = emax;
        plan.runs.push_back(candidate);
    }
}

}  // namespace

// Must agree with RunArguments: a change to what a run is told has to be made here too, or its
// report is no longer matched to it. A run without a finest count of its own gets the default of
// RunLimits, and a run with a fixed count has its Emax cleared since it is never passed one.
RunInputs InputsOf(const PlannedRun& run)
{
    RunInputs inputs{run.method, run.inputs, true,
                     run.finestCount.value_or(RunLimits{}.finestCount), run.fixedCount};
    if (run.fixedCount > 0)
        inputs.fields.Emax.clear();
    return inputs;
}

// Builds the arguments as separate words, unquoted. Exactly one of --fixed and --emax is given, by
// the same test on the fixed count as in InputsOf.
std::vector<std::string> RunArguments(const PlannedRun& run)
{
    const ParamsFields& inputs = run.inputs;
    std::vector<std::string> arguments = {"--method", run.method, "--a",  inputs.a,
                                          "--yn",     inputs.yn,  "--qn", inputs.qn};
    if (run.fixedCount > 0)
        arguments.insert(arguments.end(), {"--fixed", std::to_string(run.fixedCount)});
    else
        arguments.insert(arguments.end(), {"--emax", inputs.Emax});
    arguments.insert(arguments.end(), {"--tmax", inputs.Tmax, "--dt", inputs.dt, "--f", inputs.f});
    if (run.finestCount) {
        arguments.push_back("--finest-count");
        arguments.push_back(std::to_string(*run.finestCount));
    }
    arguments.insert(arguments.end(), {"--threads", std::to_string(run.threads)});
    if (!run.reference)
        arguments.insert(arguments.end(), {"--repeat", std::to_string(timedRepetitions),
                                           "--repeat-for", timedSeconds});
    arguments.insert(arguments.end(), {"--interval-ends", "--quiet", "--json-line"});
    return arguments;
}

// Splits the text after the equals sign at its colons, checks the parts, then computes the values.
// For example, "a=0:1:3" gives 0, 0.5 and 1, and "a=1:100:3:log" gives 1, 10 and 100. Without an
// equals sign there are no parts, so the check on their number refuses the text.
Sweep ReadSweep(const std::string& text)
{
    const std::size_t equals = text.find('=');
    std::vector<std::string> parts;
    if (equals != std::string::npos)
        for (std::size_t from = equals + 1;;) {
            const std::size_t colon = text.find(':', from);
            // At the last part `colon` is npos, and the huge length this gives is cut by substr to
            // the end of the text.
            parts.push_back(text.substr(from, colon - from));
            if (colon == std::string::npos)
                break;
            from = colon + 1;
        }
    if (parts.size() < 3 || parts.size() > 4 || (parts.size() == 4 && parts[3] != "log"))
        throw std::invalid_argument("expected NAME=FROM:TO:COUNT or NAME=FROM:TO:COUNT:log, not '" +
                                    text + "'");
    Sweep sweep;
    sweep.name = text.substr(0, equals);
    // Called only for its exception: an unknown name is refused here, before a plan is made.
    SweptField(sweep.name);
    sweep.logarithmic = parts.size() == 4;
    const double from = SweepNumber(parts[0], "FROM");
    const double to = SweepNumber(parts[1], "TO");
    int count = 0;
    const std::string& countText = parts[2];
    const auto [end, error] =
        std::from_chars(countText.data(), countText.data() + countText.size(), count);
    if (error != std::errc() || end != countText.data() + countText.size() || count < 1 ||
        count > 10000)
        throw std::invalid_argument("COUNT must be a whole number from 1 to 10000, not '" +
                                    countText + "'");
    if (sweep.logarithmic && !(from > 0 && to > 0))
        throw std::invalid_argument("a logarithmic sweep needs FROM and TO above 0");
    // Where TO − FROM or TO ÷ FROM overflows, each value is a weighted mean of the two ends (of
    // their logarithms), which no pair of finite ends overflows.
    for (int i = 0; i < count; ++i) {
        // A single value would otherwise divide 0 by 0; it takes part 0 and so is FROM.
        const double part = count == 1 ? 0 : static_cast<double>(i) / (count - 1);
        double value =
            sweep.logarithmic ? from * std::pow(to / from, part) : from + (to - from) * part;
        // An overflow can also show as NaN: from -1e308 to 1e308 the difference is infinite, and
        // infinity times part 0 is NaN. The weighted mean then gives FROM as it should.
        if (!std::isfinite(value))
            value = sweep.logarithmic ? std::exp((1 - part) * std::log(from) + part * std::log(to))
                                      : (1 - part) * from + part * to;
        // Sets the end exactly, since the rounding in the formulas above could leave the last
        // value slightly off TO.
        if (i == count - 1 && count > 1)
            value = to;
        if (!std::isfinite(value))
            throw std::invalid_argument(
                "the values between FROM and TO, spaced, leave the range "
                "of the numbers: " +
                parts[0] + " to " + parts[1]);
        sweep.values.push_back(RoundedText(value, std::chars_format::general, 10));
    }
    return sweep;
}

// Returns a reference into `inputs`, valid only as long as they are. An unknown name throws.
const std::string& SweptInput(const ParamsFields& inputs, const std::string& name)
{
    return inputs.*SweptField(name);
}

// As above, but the field can be assigned through the reference.
std::string& SweptInput(ParamsFields& inputs, const std::string& name)
{
    return inputs.*SweptField(name);
}

// Gathers every method's grid first and adds it to the plan last, because the reference candidates
// go in front and depend on the smallest Emax of all the grids.
StudyPlan WorkPrecisionPlan(const ParamsFields& model, const std::vector<std::string>& methods,
                            std::optional<double> from, std::optional<double> to, int perDecade)
{
    StudyPlan plan;
    plan.methods = methods;
    plan.model = model;
    std::vector<PlannedRun> grid;
    for (const std::string& method : methods) {
        GridRange range = DefaultGridRange(*MethodNamed(method));
        if (from || to)
            range = {from.value_or(1e-2), to.value_or(1e-7)};
        const std::vector<std::string> emaxes = EmaxGrid(range.from, range.to, perDecade);
        // One empty grid empties the whole plan: nothing has been added to its runs yet, so the
        // methods already gathered are dropped too.
        if (emaxes.empty())
            return plan;
        for (const std::string& emax : emaxes) {
            PlannedRun run{method, model, studyFinestCount, false};
            run.inputs.Emax = emax;
            grid.push_back(run);
        }
    }
    if (grid.empty())
        return plan;
    // Compares values, not texts. The sort must be stable to keep the methods in their given order
    // at an equal Emax: methods A and B over 1e-2 and 1e-3 become A 1e-2, B 1e-2, A 1e-3, B 1e-3.
    // It also puts the smallest Emax at the back, where the next step reads it.
    std::stable_sort(grid.begin(), grid.end(), [](const PlannedRun& one, const PlannedRun& other) {
        return TextValue(one.inputs.Emax) > TextValue(other.inputs.Emax);
    });
    PlanReferenceCandidates(plan, TextValue(grid.back().inputs.Emax), perDecade);
    plan.runs.insert(plan.runs.end(), grid.begin(), grid.end());
    return plan;
}

// The test for a colon must come first, as both parts are cut at its place. A second colon is
// refused, since "4:8:16" leaves ":16" unread after the 8.
FixedCounts ReadFixedCounts(const std::string& text, std::int32_t largest)
{
    const std::size_t colon = text.find(':');
    FixedCounts counts{0, 0};
    const auto read = [&](std::string_view part, std::int32_t& count) {
        const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), count);
        return error == std::errc() && end == part.data() + part.size() && count >= 1 &&
               count <= largest;
    };
    if (colon == std::string::npos || !read(std::string_view(text).substr(0, colon), counts.from) ||
        !read(std::string_view(text).substr(colon + 1), counts.to) || counts.from > counts.to)
        throw std::invalid_argument("expected FROM:TO, whole numbers from 1 to " +
                                    std::to_string(largest) + " with FROM not above TO, not '" +
                                    text + "'");
    return counts;
}

StudyPlan ConvergencePlan(const ParamsFields& model, const std::vector<std::string>& methods,
                          const FixedCounts& counts)
{
    StudyPlan plan;
    plan.methods = methods;
    plan.model = model;
    plan.fixed = counts;
    PlanReferenceCandidates(plan, 1e-13, 1);
    // Counts in 64 bits, so that doubling a count near the 32-bit limit ends the loop instead of
    // overflowing. FROM must be at least 1, as ReadFixedCounts ensures, for doubling 0 would never
    // end. TO is run only if doubling reaches it: 4 to 20 gives 4, 8 and 16.
    for (std::int64_t count = counts.from; count <= counts.to; count *= 2)
        for (const std::string& method : methods) {
            PlannedRun run{method, model, studyFinestCount, false};
            run.fixedCount = static_cast<std::int32_t>(count);
            plan.runs.push_back(run);
        }
    return plan;
}

// Plans no reference candidates, so a sweep's runs have no reference to be compared with. The
// field is looked up once, and throws here if the name is unknown.
StudyPlan SweepPlan(const ParamsFields& model, const std::vector<std::string>& methods,
                    const Sweep& sweep)
{
    StudyPlan plan;
    plan.methods = methods;
    plan.model = model;
    plan.sweep = sweep;
    const auto field = SweptField(sweep.name);
    for (const std::string& value : sweep.values)
        for (const std::string& method : methods) {
            PlannedRun run{method, model, studyFinestCount, false};
            run.inputs.*field = value;
            plan.runs.push_back(run);
        }
    return plan;
}

}  // namespace phugoid
