/*
 * Writes a study's runs as CSV, as a table for reading and as JSON lines, the last two followed by
 * the reference, slopes and orders unless the study is a sweep. All three take their columns from
 * ColumnsOf, so that a column added there reaches each output. A column turns a run into a Cell,
 * and the cell's kind then decides how CsvText, TableCell or JsonValue writes it. A column without
 * a title stays out of the table but is kept in the CSV and the JSON. The columns and the shown
 * orders may refer into the summary, which must outlive them.
 */
#include "study/StudyReport.h"

#include <algorithm>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>

#include "core/Methods.h"
#include "text/NumberText.h"

namespace phugoid {

namespace {

using Json = nlohmann::ordered_json;

// A run's value in one column, and how each output writes it.
struct Cell {
    // The kind also tells which member holds the value: `text` for the first three, `number` for
    // Number and Seconds, `count` for Count. The other members stay empty, which PrintStudyTable
    // relies on when it asks whether a cell has any value.
    enum class Kind {
        Text,        // as it stands; null in JSON where empty
        NumberText,  // a number as the run gave it as a text; the table rounds it
        SweptValue,  // a swept input's value: a number in JSON
        Number,      // shortest in CSV, three significant digits in the table
        Count,
        Seconds,  // to the millisecond in CSV
    } kind;
    std::string text;
    std::optional<double> number;
    std::optional<std::int64_t> count;
};

// A column: its key in the CSV's header and the JSON, its title and width in the table (none:
// not in the table; where `onlyWhereGiven`, only where some run has a value), and its cell.
struct StudyColumn {
    std::string key;
    std::string title;
    // A least width: a longer cell is written whole and pushes the rest of its row to the right.
    std::size_t width = 0;
    bool onlyWhereGiven = false;
    // Called afresh for each run and output, so it must give the same cell each time.
    std::function<Cell(const StudyRun&)> cell;
};

// Makes a column that copies one text member of the run. The pointer to member is captured by
// value, so the column is tied to no particular run.
StudyColumn Text(std::string key, std::string title, std::size_t width,
                 std::string StudyRun::*member)
{
    return {std::move(key), std::move(title), width, false, [member](const StudyRun& run) {
                return Cell{Cell::Kind::Text, run.*member, {}, {}};
            }};
}

// As Text, for a number that may be missing: then it is empty in CSV, null in JSON and a dash in
// the table.
StudyColumn Number(std::string key, std::string title, std::size_t width,
                   std::optional<double> StudyRun::*member, bool onlyWhereGiven = false)
{
    return {std::move(key), std::move(title), width, onlyWhereGiven, [member](const StudyRun& run) {
                return Cell{Cell::Kind::Number, {}, run.*member, {}};
            }};
}

// As Number, for whole counts, which no output rounds to three digits as it would a Number in the
// table.
StudyColumn Count(std::string key, std::string title, std::size_t width,
                  std::optional<std::int64_t> StudyRun::*member)
{
    return {std::move(key), std::move(title), width, false, [member](const StudyRun& run) {
                return Cell{Cell::Kind::Count, {}, {}, run.*member};
            }};
}

// The columns of every study's runs: method, then what sets the run apart (`apart`), then the
// run's results, its step total in the table and its effective step where the method's control
// chose its sub-steps (`refined`); `middle` between the last point and the smallest speed,
// `afterSpeed` after it, `beforeError` before the error.
std::vector<StudyColumn> Columns(std::vector<StudyColumn> apart, bool refined,
                                 std::vector<StudyColumn> middle,
                                 std::vector<StudyColumn> afterSpeed,
                                 std::vector<StudyColumn> beforeError)
{
    // The method comes first and `apart` next, because the table aligns its first two columns to
    // the left as the names of the row.
    std::vector<StudyColumn> columns = {Text("method", "method", 6, &StudyRun::method)};
    columns.insert(columns.end(), apart.begin(), apart.end());
    // Without `refined` the title is empty, which only takes the column out of the table; its key
    // remains in the CSV and the JSON. The effective step below is left out of all three instead.
    columns.push_back(Count("step_total", refined ? "step total" : "", 11, &StudyRun::stepTotal));
    if (refined)
        columns.push_back({"effective_step", "effective step", 14, false, [](const StudyRun& run) {
                               return Cell{Cell::Kind::NumberText, run.effectiveStep, {}, {}};
                           }});
    columns.push_back(Number("last_t", "", 0, &StudyRun::lastTime));
    columns.push_back(Number("last_y", "", 0, &StudyRun::lastY));
    columns.push_back(Number("last_q", "", 0, &StudyRun::lastQ));
    columns.insert(columns.end(), middle.begin(), middle.end());
    columns.push_back(Number("min_speed", "min speed", 10, &StudyRun::minSpeed));
    columns.insert(columns.end(), afterSpeed.begin(), afterSpeed.end());
    // Written out rather than made by Number, which would give the CSV every digit instead of
    // milliseconds.
    columns.push_back({"cpu_seconds", "", 0, false, [](const StudyRun& run) {
                           return Cell{Cell::Kind::Seconds, {}, run.cpuSeconds, {}};
                       }});
    columns.push_back(Count("rhs_evaluations", "RHS evals", 14, &StudyRun::rhsEvaluations));
    columns.push_back(Number("run_seconds", "run s", 9, &StudyRun::runSeconds));
    columns.insert(columns.end(), beforeError.begin(), beforeError.end());
    // Has no title because the table writes the error after the end of the row, where its length
    // disturbs no column.
    columns.push_back(Text("error", "", 0, &StudyRun::error));
    return columns;
}

// The columns that need a reference or the invariant, shared by the work-precision and convergence
// studies. The drift is dropped from the table when no run has one, while the CSV and JSON keep
// its key so that their columns don't depend on the results.
std::vector<StudyColumn> ErrorColumns()
{
    return {Number("error_y", "error Y", 10, &StudyRun::errorY),
            Number("error_q", "error Q", 10, &StudyRun::errorQ),
            Number("error_along", "error along", 11, &StudyRun::errorAlong),
            Number("invariant_drift", "drift of I", 10, &StudyRun::invariantDrift, true)};
}

// Where a run lies in the fit of its method's error at the last point: "yes", "no", or "" where it
// is not drawn.
std::string FittedText(const StudyRun& run, const StudySummary& summary)
{
    // A run without an error at the last point can't be in the fit, so it falls through to the
    // empty text.
    const std::optional<double> error = LargerError(run);
    for (const MethodOrders& orders : summary.orders) {
        if (orders.method != run.method || !error)
            continue;
        // The fit's points don't say which run they came from, so the run is recognised by its
        // coordinates. The comparison is exact, which holds only while the points are made from
        // the same StepLength and LargerError as here. Rounding or scaling either side would leave
        // the column empty.
        const auto at = [&](const std::vector<FigurePoint>& points) {
            return std::any_of(points.begin(), points.end(), [&](const FigurePoint& point) {
                return point.x == StepLength(run) && point.y == *error;
            });
        };
        if (at(orders.errorOverStep.fitted))
            return "yes";
        if (at(orders.errorOverStep.leftOut))
            return "no";
    }
    return "";
}

// The one list of columns of a study of this plan.
std::vector<StudyColumn> ColumnsOf(const StudyPlan& plan, const StudySummary& summary)
{
    if (plan.sweep) {
        // Wide enough for the name and for every value, as swept values aren't rounded in the
        // table: a sweep of "a" with 0 and 0.3333333333 gets a width of 12.
        std::size_t width = plan.sweep->name.size();
        for (const std::string& value : plan.sweep->values)
            width = std::max(width, value.size());
        StudyColumn swept{plan.sweep->name, plan.sweep->name, width, false,
                          [](const StudyRun& run) {
                              return Cell{Cell::Kind::SweptValue, run.varied, {}, {}};
                          }};
        // Emax has no title here, since a sweep runs at a single Emax and the column would repeat
        // it on every row.
        return Columns({swept, Text("emax", "", 0, &StudyRun::emax)}, true, {},
                       {Number("amplitude", "amplitude", 10, &StudyRun::amplitude),
                        Number("share", "share", 10, &StudyRun::share)},
                       {});
    }
    if (plan.fixed) {
        StudyColumn fixed{"fixed", "N", 8, false, [](const StudyRun& run) {
                              return Cell{Cell::Kind::Count, {}, {}, run.fixedCount};
                          }};
        StudyColumn step{"step", "step", 10, false, [](const StudyRun& run) {
                             return Cell{Cell::Kind::Number, {}, StepLength(run), {}};
                         }};
        // Holds the summary by reference, so these columns must not be kept after the summary is
        // gone.
        StudyColumn fitted{"fitted", "fitted", 6, false, [&summary](const StudyRun& run) {
                               return Cell{Cell::Kind::Text, FittedText(run, summary), {}, {}};
                           }};
        return Columns({fixed, step}, false, ErrorColumns(), {}, {fitted});
    }
    return Columns({Text("emax", "Emax", 8, &StudyRun::emax)}, true, ErrorColumns(), {}, {});
}

// Rounds to three significant digits, so 0.0123456 reads 0.0123. A missing value is a dash, so
// that the row keeps its columns.
std::string TableText(const std::optional<double>& value)
{
    return value ? RoundedText(*value, std::chars_format::general, 3) : "-";
}

std::string CsvText(const Cell& cell)
{
    switch (cell.kind) {
    case Cell::Kind::Text:
    case Cell::Kind::NumberText:
    case Cell::Kind::SweptValue:
        // Text is quoted only where it holds a comma, a quote or a line break, which would
        // otherwise split the field or the row. Quotes inside are doubled: he said "no", twice
        // becomes "he said ""no"", twice".
        if (cell.text.find_first_of(",\"\n") == std::string::npos)
            return cell.text;
        {
            std::string quoted = "\"";
            for (char c : cell.text)
                quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
            return quoted + "\"";
        }
    case Cell::Kind::Number: return cell.number ? ShortestText(*cell.number) : std::string();
    case Cell::Kind::Count: return CountText(cell.count, "");
    // Always three decimals, so 1.23456 is written 1.235.
    case Cell::Kind::Seconds:
        return cell.number ? RoundedText(*cell.number, std::chars_format::fixed, 3) : std::string();
    }
    return {};
}

// A missing value becomes null rather than a missing key, so each run's line has the same keys.
// NumberText stays a string, which keeps the digits as the run gave them, while a swept value is
// converted to a number.
Json JsonValue(const Cell& cell)
{
    switch (cell.kind) {
    case Cell::Kind::Text:
    case Cell::Kind::NumberText: return cell.text.empty() ? Json() : Json(cell.text);
    case Cell::Kind::SweptValue: return TextValue(cell.text);
    case Cell::Kind::Number:
    case Cell::Kind::Seconds: return cell.number ? Json(*cell.number) : Json();
    case Cell::Kind::Count: return cell.count ? Json(*cell.count) : Json();
    }
    return {};
}

std::string TableCell(const Cell& cell)
{
    switch (cell.kind) {
    case Cell::Kind::Text:
    // Swept values are shown unrounded, because neighbours such as 0.1234 and 0.12341 would both
    // read 0.123.
    case Cell::Kind::SweptValue: return cell.text.empty() ? "-" : cell.text;
    // The test for an empty text comes first, so that only a text with something in it is
    // converted to a number.
    case Cell::Kind::NumberText: return cell.text.empty() ? "-" : TableText(TextValue(cell.text));
    case Cell::Kind::Number:
    case Cell::Kind::Seconds: return TableText(cell.number);
    case Cell::Kind::Count: return CountText(cell.count, "-");
    }
    return {};
}

void PrintLine(std::ostream& out, const Json& line)
{
    // The indent of -1 keeps the object on one line, as a reader of JSON lines needs. Bytes that
    // aren't valid UTF-8, which an error text might hold, are replaced; by default the library
    // would throw and the line would be lost.
    out << line.dump(-1, ' ', false, Json::error_handler_t::replace) << '\n';
}

// Gives the slope with the runs behind it, for example "-0.250 (6 of 8 runs)", or "none (1 of 3
// runs)" where no line was fitted.
std::string SlopeText(const Slope& slope)
{
    return (slope.value ? RoundedText(*slope.value, std::chars_format::fixed, 3)
                        : std::string("none")) +
           " (" + std::to_string(slope.fitted.size()) + " of " + std::to_string(slope.Drawn()) +
           " runs)";
}

Json SlopeJson(const Slope& slope) { return slope.value ? Json(*slope.value) : Json(); }

}  // namespace

// Brings both kinds of fit to one form, an order that can be compared with the method's own. Each
// entry points to its Slope inside the summary, so the result must not outlive it, and a temporary
// summary must not be passed. The method names must be known ones, as the lookup is dereferenced
// unchecked.
std::vector<ShownOrder> ShownOrders(const StudySummary& summary)
{
    std::vector<ShownOrder> orders;
    for (const MethodOrders& method : summary.orders) {
        const Slope& fit = method.errorOverStep;
        orders.push_back(
            {method.method, TraitsOf(*MethodNamed(method.method)).order, &fit, fit.value});
    }
    for (const MethodSlopes& method : summary.slopes) {
        const Slope& fit = method.errorOverRhsEvaluations;
        // Against the work the error falls as the work grows, so the slope is about minus the
        // order: a slope of -3.98 is shown as 3.98. Against the step, above, the error grows with
        // it and the sign is kept.
        orders.push_back({method.method, TraitsOf(*MethodNamed(method.method)).order, &fit,
                          fit.value ? std::optional<double>(-*fit.value) : std::nullopt});
    }
    return orders;
}

// Writes the header and one row for each run in the order given, failed runs included, with no
// line for the reference or the fits. Every row has as many fields as the header, and no runs give
// the header alone.
std::string StudyCsv(const StudyPlan& plan, const std::vector<StudyRun>& runs,
                     const StudySummary& summary)
{
    const std::vector<StudyColumn> columns = ColumnsOf(plan, summary);
    std::ostringstream csv;
    for (std::size_t i = 0; i < columns.size(); ++i)
        csv << (i == 0 ? "" : ",") << columns[i].key;
    csv << '\n';
    for (const StudyRun& run : runs) {
        for (std::size_t i = 0; i < columns.size(); ++i)
            csv << (i == 0 ? "" : ",") << CsvText(columns[i].cell(run));
        csv << '\n';
    }
    return csv.str();
}

void PrintStudyTable(std::ostream& out, const StudyPlan& plan, const std::vector<StudyRun>& runs,
                     const StudySummary& summary)
{
    std::vector<StudyColumn> columns;
    for (const StudyColumn& column : ColumnsOf(plan, summary)) {
        // A column counts as given if a single run has a value in it. This decides only for
        // columns marked `onlyWhereGiven`; the others stay even when every cell is a dash.
        const bool given = std::any_of(runs.begin(), runs.end(), [&](const StudyRun& run) {
            const Cell cell = column.cell(run);
            return cell.number || cell.count || !cell.text.empty();
        });
        if (!column.title.empty() && (!column.onlyWhereGiven || given))
            columns.push_back(column);
    }
    // The first two cells on the left of their columns, the others on the right.
    const auto row = [&](const auto& text) {
        for (std::size_t i = 0; i < columns.size(); ++i) {
            const std::string cell = text(columns[i]);
            // The comparison guards the subtraction: the sizes are unsigned, and a cell wider than
            // its column would otherwise ask for an enormous padding.
            const std::string padding(
                cell.size() < columns[i].width ? columns[i].width - cell.size() : 0, ' ');
            out << (i == 0 ? "" : " ") << (i >= 2 ? padding + cell : cell + padding);
        }
    };
    row([](const StudyColumn& column) { return column.title; });
    out << '\n';
    for (const StudyRun& run : runs) {
        row([&](const StudyColumn& column) { return TableCell(column.cell(run)); });
        if (!run.error.empty())
            out << "  " << run.error;
        else if (plan.sweep && TraitsOf(*MethodNamed(run.method)).measuresOscillation &&
                 !run.amplitude)
            out << "  no period found";
        out << '\n';
    }
    // A sweep has no reference, and so no errors to fit: its table ends with the rows.
    if (plan.sweep)
        return;
    if (const std::optional<StudyRun>& reference = summary.reference)
        out << "reference: " << reference->method << " at Emax " << reference->emax
            << " (step total " << *reference->stepTotal << "), its own error about "
            << TableText(summary.referenceError)
            << " (its difference from the next looser candidate)\n";
    else
        out << "reference: none completed, so there are no errors\n";
    // Decided once over all runs, so each method's line has the same parts; it is the same
    // condition that keeps the drift column in the table.
    const bool drift = std::any_of(runs.begin(), runs.end(), [](const StudyRun& run) {
        return run.invariantDrift.has_value();
    });
    for (const MethodSlopes& method : summary.slopes) {
        out << method.method << ": step total against Emax, slope "
            << SlopeText(method.stepTotalOverEmax) << "; error against RHS evaluations, slope "
            << SlopeText(method.errorOverRhsEvaluations)
            << "; error along the run against RHS evaluations, slope "
            << SlopeText(method.errorAlongOverRhsEvaluations)
            << "; error against run seconds, slope " << SlopeText(method.errorOverRunSeconds);
        if (drift)
            out << "; drift of the invariant against RHS evaluations, slope "
                << SlopeText(method.driftOverRhsEvaluations);
        out << '\n';
    }
    for (const MethodOrders& method : summary.orders) {
        out << method.method << ": error at the last point against the step, slope "
            << SlopeText(method.errorOverStep) << "; error along the run against the step, slope "
            << SlopeText(method.errorAlongOverStep);
        if (drift)
            out << "; drift of the invariant against the step, slope "
                << SlopeText(method.driftOverStep);
        out << '\n';
    }
    // Reads, for example, "orders: M 2, fitted 1.98 (5 of 7 runs)", with a semicolon before each
    // further method. The first number is the method's own order, the second comes from the fit
    // with its sign already turned by ShownOrders.
    out << "orders:";
    const char* separator = " ";
    for (const ShownOrder& shown : ShownOrders(summary)) {
        out << separator << shown.method << " " << shown.order << ", fitted "
            << (shown.fitted ? RoundedText(*shown.fitted, std::chars_format::fixed, 2)
                             : std::string("none"))
            << " (" << shown.fit->fitted.size() << " of " << shown.fit->Drawn() << " runs)";
        separator = "; ";
    }
    out << '\n';
}

// Writes one object for each run, then, except for a sweep, two more lines: one with the reference
// and the slopes, one with the orders. A reader tells them from the runs by their keys. Numbers
// here aren't rounded as in the table.
void PrintStudyJsonLines(std::ostream& out, const StudyPlan& plan,
                         const std::vector<StudyRun>& runs, const StudySummary& summary)
{
    const std::vector<StudyColumn> columns = ColumnsOf(plan, summary);
    for (const StudyRun& run : runs) {
        // The ordered JSON type keeps keys as they are inserted, so they follow the order of the
        // CSV's columns.
        Json line = Json::object();
        for (const StudyColumn& column : columns)
            line[column.key] = JsonValue(column.cell(run));
        PrintLine(out, line);
    }
    if (plan.sweep)
        return;
    // The library reads a braced list as an object only if every element is a pair that begins
    // with a string; one element of another shape would turn the whole into an array. `slopes`
    // starts as an empty object, so it is there even if no method has a fit.
    Json line = {
        {"reference", summary.reference ? Json{{"method", summary.reference->method},
                                               {"emax", summary.reference->emax}}
                                        : Json()},
        {"reference_error", summary.referenceError ? Json(*summary.referenceError) : Json()},
        {"slopes", Json::object()}};
    // Also holds the slope against the step total, which the table doesn't print.
    for (const MethodSlopes& method : summary.slopes)
        line["slopes"][method.method] = {
            {"step_total_over_emax", SlopeJson(method.stepTotalOverEmax)},
            {"error_over_step_total", SlopeJson(method.errorOverStepTotal)},
            {"error_over_rhs_evaluations", SlopeJson(method.errorOverRhsEvaluations)},
            {"error_over_run_seconds", SlopeJson(method.errorOverRunSeconds)},
            {"error_along_over_rhs_evaluations", SlopeJson(method.errorAlongOverRhsEvaluations)},
            {"invariant_drift_over_rhs_evaluations", SlopeJson(method.driftOverRhsEvaluations)}};
    // Likewise holds the slope against the evaluations, absent from the table's lines for these
    // methods.
    for (const MethodOrders& method : summary.orders)
        line["slopes"][method.method] = {
            {"error_over_step", SlopeJson(method.errorOverStep)},
            {"error_along_over_step", SlopeJson(method.errorAlongOverStep)},
            {"invariant_drift_over_step", SlopeJson(method.driftOverStep)},
            {"error_over_rhs_evaluations", SlopeJson(method.errorOverRhsEvaluations)}};
    PrintLine(out, line);
    // An array rather than an object keyed by method, which keeps the order of ShownOrders. A
    // method without a fit is still listed, with null for `fitted` and its numbers of runs.
    Json orders = Json::array();
    for (const ShownOrder& shown : ShownOrders(summary))
        orders.push_back({{"method", shown.method},
                          {"order", shown.order},
                          {"fitted", shown.fitted ? Json(*shown.fitted) : Json()},
                          {"runs_fitted", shown.fit->fitted.size()},
                          {"runs", shown.fit->Drawn()}});
    PrintLine(out, Json{{"orders", orders}});
}

}  // namespace phugoid
