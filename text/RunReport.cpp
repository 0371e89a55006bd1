/*
 * Turns a run's report into JSON and back, and refuses on reading what does not fit together.
 * Writing builds a small object with null in place of the long lists, turns its values into texts,
 * then streams the lists between them. Reading parses the text, converts the members with a check
 * of their kind, and then compares the numbers with one another and with the inputs. The order
 * matters there: the later checks dereference the method and the counts that the earlier ones have
 * established.
 */
#include "text/RunReport.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <set>

#include "core/Methods.h"
#include "runtime/StopRequest.h"
#include "text/NumberText.h"

namespace phugoid {

namespace {

using Json = nlohmann::ordered_json;

// An empty value becomes null, so its key stays in the object instead of vanishing.
Json Optional(const std::optional<double>& value) { return value ? Json(*value) : Json(); }

// The ordered object keeps the titles in the order of the vector, which Points relies on to give
// back an equal vector. A curve without a point is written as null, not left out.
Json PointsJson(const std::vector<std::pair<std::string, ReportPoint>>& points)
{
    Json object = Json::object();
    for (const auto& [title, point] : points)
        object[title] = point ? Json::array({(*point)[0], (*point)[1]}) : Json();
    return object;
}

// Used by the report and by Described, so both name the inputs alike. A fixed count above 0 makes
// emax null, whatever text the field holds, and adds the key "fixed" at the end.
Json InputsJson(const RunInputs& inputs)
{
    const ParamsFields& fields = inputs.fields;
    const bool fixed = inputs.fixedCount > 0;
    Json json = {{"a", fields.a},
                 {"yn", fields.yn},
                 {"qn", fields.qn},
                 {"emax", fixed ? Json() : Json(fields.Emax)},
                 {"tmax", fields.Tmax},
                 {"dt", fields.dt},
                 {"f", fields.f},
                 {"plot", inputs.plot},
                 {"finest_count", inputs.finestCount}};
    if (fixed)
        json["fixed"] = inputs.fixedCount;
    return json;
}

// The report as one object, but for its lists that grow with the intervals, progress and
// interval_ends, which are written value by value.
Json ReportJson(const RunReport& report)
{
    // The null given to progress and final holds their place in the key order. A later assignment
    // to an existing key of the ordered object changes its value without moving it.
    Json json = {
        {"method", report.inputs.method},
        {"inputs", InputsJson(report.inputs)},
        {"intervals", report.intervals},
        {"step_total", report.stepTotal ? Json(*report.stepTotal) : Json()},
        {"effective_step", report.effectiveStep ? Json(*report.effectiveStep) : Json()},
        {"rhs_evaluations", report.rhsEvaluations ? Json(*report.rhsEvaluations) : Json()},
        {"run_seconds", Optional(report.runSeconds)},
        {"cpu_seconds", Optional(report.cpuSeconds)},
        {"progress", nullptr},
        {"points_per_series", report.pointsPerSeries},
        {"first", PointsJson(report.first)},
        {"last", PointsJson(report.last)},
        {"final", nullptr},
        {"min_speed", Optional(report.minSpeed)},
        {"record", report.record ? Json(*report.record) : Json()},
        {"error", report.error ? Json(*report.error) : Json()},
    };
    if (report.final) {
        const FinalState& state = *report.final;
        json["final"] = {{"t", Optional(state.t)},
                         {"Y", Optional(state.Y)},
                         {"Q", Optional(state.Q)},
                         {"X", Optional(state.X)},
                         {"H", Optional(state.H)}};
    }
    // The key exists exactly when the report holds the list; WriteRunReport dereferences
    // intervalEnds on the strength of that.
    if (report.intervalEnds)
        json["interval_ends"] = nullptr;
    if (report.repetitions) {
        json["repetitions"] = *report.repetitions;
        json["run_seconds_median"] = Optional(report.runSecondsMedian);
    }
    return json;
}

// The reading's refusals, by what is wrong.
[[noreturn]] void Contradicts(const std::string& what)
{
    throw ContradictoryReport("contradicts itself: " + what);
}

[[noreturn]] void NotAReport() { throw NotARunReport("is not the JSON line of a phugoid-run"); }

// A line parsed, with no key given twice in any of its objects.
Json Parsed(std::string_view text)
{
    // A stack with one set of names for every object still open, so the same key may stand in two
    // different objects, as "a" in inputs and "a" elsewhere, but not twice in one.
    std::vector<std::set<std::string>> keys;  // of the objects being read, the innermost last
    bool twice = false;
    const Json::parser_callback_t noKeyTwice = [&](int, Json::parse_event_t event, Json& parsed) {
        using Event = Json::parse_event_t;
        if (event == Event::object_start)
            keys.emplace_back();
        else if (event == Event::object_end && !keys.empty())
            keys.pop_back();
        else if (event == Event::key && !keys.empty() &&
                 !keys.back().insert(parsed.get<std::string>()).second)
            twice = true;
        // True keeps the value; the callback merely watches and drops nothing from the result.
        return true;
    };
    // The last argument turns exceptions off: broken text gives a discarded value, which is tested
    // below. The repeated key is tested first, so {"a":1,"a":2 without its closing brace is
    // refused for the key.
    Json json = Json::parse(text, noKeyTwice, false);
    if (twice)
        throw NotARunReport("gives a key twice");
    if (json.is_discarded() || !json.is_object())
        NotAReport();
    return json;
}

// A missing key and a null value look alike to the caller. The reference points into the object or
// to the static null, so it must not outlive the object. Where absence has a meaning of its own,
// as with interval_ends and repetitions, the callers look the key up themselves.
const Json& Member(const Json& object, const char* key)
{
    static const Json absent;
    const auto found = object.find(key);
    return found == object.end() ? absent : *found;
}

// For texts without which the line is no report at all: a missing, null or non-text value throws
// NotARunReport, unlike Text, which takes null as nothing and reports a wrong kind as a
// contradiction.
std::string TextOf(const Json& object, const char* key)
{
    const Json& value = Member(object, key);
    if (!value.is_string())
        NotAReport();
    return value.get<std::string>();
}

RunInputs InputsOf(const Json& json)
{
    const Json& inputs = Member(json, "inputs");
    if (!inputs.is_object())
        NotAReport();
    RunInputs read;
    read.method = TextOf(json, "method");
    // Later checks dereference MethodNamed of this name without testing it again, so an unknown
    // name has to end the reading here.
    if (!MethodNamed(read.method))
        throw NotARunReport("names a method that phugoid-run does not have, '" + read.method + "'");
    // A run without a fixed count has no key "fixed".
    const Json& fixed = Member(inputs, "fixed");
    // The kind is tested before the value is taken, and the range before the narrowing to 32 bits
    // below. An explicit 0 is refused, since 0 is what stands for no fixed count.
    if (!fixed.is_null() && (!fixed.is_number_integer() || fixed.get<std::int64_t>() < 1 ||
                             fixed.get<std::int64_t>() > std::numeric_limits<std::int32_t>::max()))
        NotAReport();
    read.fixedCount = fixed.is_null() ? 0 : fixed.get<std::int32_t>();
    // A null emax is accepted beside a fixed count and becomes the empty text. Without a fixed
    // count the null reaches TextOf, which refuses it.
    const bool noTolerance = read.fixedCount > 0 && Member(inputs, "emax").is_null();
    read.fields = {TextOf(inputs, "a"),    TextOf(inputs, "yn"),
                   TextOf(inputs, "qn"),   noTolerance ? std::string() : TextOf(inputs, "emax"),
                   TextOf(inputs, "tmax"), TextOf(inputs, "dt"),
                   TextOf(inputs, "f")};
    const Json& plot = Member(inputs, "plot");
    const Json& finest = Member(inputs, "finest_count");
    if (!plot.is_boolean() || !finest.is_number_integer() || finest.get<std::int64_t>() < 0 ||
        finest.get<std::int64_t>() > std::numeric_limits<std::int32_t>::max())
        NotAReport();
    read.plot = plot.get<bool>();
    read.finestCount = finest.get<std::int32_t>();
    return read;
}

// A count of at most `largest`, or nothing where the value is null and `orNull`.
std::optional<std::int64_t> Count(const Json& json, const char* key, bool orNull,
                                  std::int64_t largest = std::numeric_limits<std::int64_t>::max())
{
    // With orNull false a null or missing value fails the test below and throws, so such callers
    // may dereference the result at once.
    const Json& value = Member(json, key);
    if (orNull && value.is_null())
        return std::nullopt;
    // Unsigned values are let through before any signed reading, because one above the signed
    // 64-bit range would turn negative there; the unsigned comparison with `largest` then refuses
    // it. A number written as 3.0 is a floating one to the parser and is no count.
    const bool count =
        value.is_number_unsigned() || (value.is_number_integer() && value.get<std::int64_t>() >= 0);
    if (!count || value.get<std::uint64_t>() > static_cast<std::uint64_t>(largest))
        Contradicts(std::string(key) + " is not a count");
    return value.get<std::int64_t>();
}

std::optional<double> Seconds(const Json& json, const char* key)
{
    const Json& value = Member(json, key);
    if (value.is_null())
        return std::nullopt;
    // Zero passes, as a short run may measure no time; whole numbers are taken as well as
    // fractions.
    if (!value.is_number() || !(value.get<double>() >= 0))
        Contradicts(std::string(key) + " is not a number of seconds");
    return value.get<double>();
}

[[noreturn]] void NotOfAReport(const std::string& key)
{
    Contradicts(key + " is not what a phugoid-run reports");
}

// Takes the value itself rather than its object, because it also reads array elements; the key
// serves the message alone.
std::optional<double> Number(const Json& value, const std::string& key)
{
    if (value.is_null())
        return std::nullopt;
    if (!value.is_number())
        NotOfAReport(key);
    return value.get<double>();
}

std::optional<std::string> Text(const Json& json, const char* key)
{
    const Json& value = Member(json, key);
    if (value.is_null())
        return std::nullopt;
    if (!value.is_string())
        NotOfAReport(key);
    return value.get<std::string>();
}

// Keeps the titles in the order of the text, which matters because reports are compared with their
// vectors in order. Null gives a title without a point; any other value has to be an array of
// exactly two numbers.
std::vector<std::pair<std::string, ReportPoint>> Points(const Json& json, const char* key)
{
    const Json& object = Member(json, key);
    if (!object.is_object())
        NotOfAReport(key);
    std::vector<std::pair<std::string, ReportPoint>> points;
    for (const auto& [title, point] : object.items()) {
        if (point.is_null()) {
            points.emplace_back(title, std::nullopt);
            continue;
        }
        if (!point.is_array() || point.size() != 2 || !point[0].is_number() ||
            !point[1].is_number())
            NotOfAReport(key);
        points.emplace_back(title, std::array{point[0].get<double>(), point[1].get<double>()});
    }
    return points;
}

// Null means the run has no final state. Inside the object a missing or null member leaves just
// that value empty, as X and H are without a plotting pass.
std::optional<FinalState> Final(const Json& json)
{
    const Json& final = Member(json, "final");
    if (final.is_null())
        return std::nullopt;
    if (!final.is_object())
        NotOfAReport("final");
    return FinalState{Number(Member(final, "t"), "final"), Number(Member(final, "Y"), "final"),
                      Number(Member(final, "Q"), "final"), Number(Member(final, "X"), "final"),
                      Number(Member(final, "H"), "final")};
}

// An absent key gives nothing, while [] gives an empty list, and the two compare as different.
// Null is refused, since a written list is an array even when empty.
std::optional<std::vector<IntervalEndPoint>> IntervalEnds(const Json& json)
{
    const auto found = json.find("interval_ends");
    if (found == json.end())
        return std::nullopt;
    if (!found->is_array())
        NotOfAReport("interval_ends");
    std::vector<IntervalEndPoint> ends;
    for (const Json& end : *found) {
        if (!end.is_array() || end.size() != 3)
            NotOfAReport("interval_ends");
        ends.push_back({Number(end[0], "interval_ends"), Number(end[1], "interval_ends"),
                        Number(end[2], "interval_ends")});
    }
    return ends;
}

// Whether a record is the coefficient file's line without CR LF: two numbers of 23 characters,
// each a sign or a space, a digit, a point, 14 digits, E, a sign and four digits, one space apart;
// the amplitude not negative and the share from 0 to 1.
bool RecordOfAPeriod(const std::string& record)
{
    // Reads the field of 23 characters at `from`, for instance " 1.25000000000000E+0001" for 12.5:
    // sign at 0, point at 2, E at 17, exponent sign at 18, digits elsewhere. The caller must have
    // tested the record's length, as the view is made without a check.
    const auto number = [&](std::size_t from) -> std::optional<double> {
        const std::string_view field(record.data() + from, 23);
        if ((field[0] != ' ' && field[0] != '-') || field[2] != '.' || field[17] != 'E' ||
            (field[18] != '+' && field[18] != '-'))
            return std::nullopt;
        for (std::size_t i : {1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 19, 20, 21, 22})
            if (field[i] < '0' || field[i] > '9')
                return std::nullopt;
        double value = 0;
        // from_chars takes a minus sign but skips no blanks, so a leading space has to be stepped
        // over. An exponent too large for a double gives an error code and so no number.
        const char* begin = field.data() + (field[0] == ' ' ? 1 : 0);
        if (std::from_chars(begin, field.data() + field.size(), value).ec != std::errc())
            return std::nullopt;
        return value;
    };
    // 23 + 1 + 23 characters, the second number starting at 24. This test has to precede both
    // calls of `number`.
    if (record.size() != 47 || record[23] != ' ')
        return false;
    const std::optional<double> amplitude = number(0);
    const std::optional<double> share = number(24);
    return amplitude && share && std::isfinite(*amplitude) && *amplitude >= 0 &&
           std::isfinite(*share) && *share >= 0 && *share <= 1;
}

// The numbers that follow from the run's inputs as the run made them: the progress value and, in
// interval_ends, the time of every interval, its time the sum of as many dt as intervals before
// (and the intervals as many as start while the time is at most Tmax, where the run ended without
// an error); the effective step, Tmax ÷ S as the window writes it; the record, only where the
// method measures the oscillation, as the coefficient file writes it; and the smallest speed and
// the seconds that a run can have.
void CheckAgainstInputs(const RunReport& report)
{
    // Relies on what ReadRunReport has established: a known method, one progress value for each
    // interval and a step total within 32 bits. It repeats the run's own arithmetic in Real, so
    // that rounding falls the same way and exact comparison is possible.
    const RunInputs& inputs = report.inputs;
    Real Tmax;
    Real dt;
    // Inputs that do not convert are no contradiction between numbers but a line that is no run's
    // report, hence the change of error type.
    try {
        Tmax = ParseReal(inputs.fields.Tmax, ".");
        dt = ParseReal(inputs.fields.dt, ".");
    } catch (const EConvertError&) {
        throw NotARunReport("gives inputs that phugoid-run does not read");
    }
    // Written with a negation so that zero and negative lengths both fail. A report of no
    // intervals may carry such a dt.
    if (!(dt > 0) && report.intervals > 0)
        Contradicts("it ran intervals of a length that no run takes");
    const std::vector<IntervalEndPoint> noEnds;
    const std::vector<IntervalEndPoint>& ends = report.intervalEnds ? *report.intervalEnds : noEnds;
    // The list may be shorter than the run; the entries it has are compared with the first
    // intervals. Extra entries would never be reached by the loop below, so they are refused here.
    if (static_cast<std::int64_t>(ends.size()) > report.intervals)
        Contradicts("interval_ends lists more intervals than it ran");
    Real t = 0;
    std::int64_t interval = 0;
    bool inOrder = true;
    // ForEach cannot be left early, so after the first mismatch the remaining values are passed
    // over by the flag.
    report.progress.ForEach([&](std::int32_t percent) {
        if (!inOrder)
            return;
        try {
            // The time is summed, not multiplied, as the run builds it. With dt 0.25 and Tmax 20
            // the first value is Round(1.25) = 1 and the third Round(3.75) = 4. An exception from
            // this arithmetic counts as a mismatch.
            t = t + dt;
            inOrder = percent == Round((t / Tmax) * 100);
        } catch (const Exception&) {
            inOrder = false;
        }
        if (inOrder && interval < static_cast<std::int64_t>(ends.size())) {
            // The time is compared as a double, the form in which the list holds it. A time that
            // is not finite as a double must stand as null.
            const std::optional<double> time = ends[static_cast<std::size_t>(interval)][0];
            const double expected = static_cast<double>(t.LongDouble());
            inOrder = std::isfinite(expected) ? time == expected : !time;
        }
        ++interval;
        // Another interval may follow only while the time is at most Tmax. With dt 0.25 and Tmax
        // 20, interval 80 ends at 20 and one more starts, ending at 20.25; a report of 82
        // intervals fails here.
        if (inOrder && interval < report.intervals && !(t <= Tmax))
            inOrder = false;
    });
    if (!inOrder)
        Contradicts("progress or interval_ends are not at the times of its intervals");
    // The counterpart of the loop's last test: in the same example a run of 80 intervals without
    // an error is refused, as its time of 20 still allows another. A run that ended with an error
    // may stop anywhere.
    if (!report.error && report.intervals > 0 && t <= Tmax)
        Contradicts("it ended before its time span");
    // A step total of 0 is left out, as it would be the divisor. The quotient is compared as text
    // in FormatReal's form, so a differently written equal number is refused.
    if (report.stepTotal && *report.stepTotal > 0) {
        const bool sameText =
            report.effectiveStep &&
            *report.effectiveStep ==
                FormatReal(Tmax / Real(static_cast<std::int32_t>(*report.stepTotal)), ".");
        if (!sameText)
            Contradicts("effective_step is not Tmax / step_total");
    }
    if (report.record && (!TraitsOf(*MethodNamed(inputs.method)).measuresOscillation ||
                          !RecordOfAPeriod(*report.record)))
        Contradicts("record is not a record of the oscillation's period");
    if (report.minSpeed && !(*report.minSpeed >= 0))
        Contradicts("min_speed is not a speed's magnitude");
    // The process's time includes the run's, so equal values pass and a smaller one does not.
    if (report.runSeconds && report.cpuSeconds && *report.cpuSeconds < *report.runSeconds)
        Contradicts("cpu_seconds are fewer than run_seconds");
    if (report.repetitions && *report.repetitions < 1)
        Contradicts("repetitions is not at least 1");
}

}  // namespace

// Walks the same object as the report's inputs. Texts appear without quotes and other values as
// JSON writes them, so a run with a fixed count of 8 reads "emax null" and ends in "fixed 8".
std::string Described(const RunInputs& inputs)
{
    std::string text = inputs.method;
    const Json json = InputsJson(inputs);
    for (const auto& [name, value] : json.items())
        text += ", " + name + " " + (value.is_string() ? value.get<std::string>() : value.dump());
    return text;
}

// Extends the last run or opens a new one: 5, 5, 6, 5 becomes (5, 2), (6, 1), (5, 1) with a count
// of 4. Neighbouring runs thus differ in value, so equal sequences have equal runs and the default
// comparison holds.
void ProgressValues::Add(std::int32_t percent)
{
    if (runs.empty() || runs.back().first != percent)
        runs.emplace_back(percent, 0);
    ++runs.back().second;
    ++count;
}

bool WriteRunReport(std::ostream& out, const RunReport& report, bool oneLine)
{
    // Every value but the lists is made into its text first, where memory may run out, before
    // anything is written: the lists are then written without taking memory, so that a report is
    // written whole, or not at all.
    const std::string newLine = oneLine ? "" : "\n  ";
    std::vector<std::pair<std::string, std::string>> texts;  // key, value; empty for a list
    const Json json = ReportJson(report);
    for (const auto& [key, value] : json.items()) {
        // As nlohmann::json dumps the whole object, each value one level deeper.
        std::string text;
        if (key != "progress" && key != "interval_ends") {
            // An indent of -1 asks for the compact form. The replace handler substitutes invalid
            // UTF-8, where the default one would throw.
            text = value.dump(oneLine ? -1 : 2, ' ', false, Json::error_handler_t::replace);
            // Dumped strings have their line ends escaped, so the ones found here are layout.
            // Stepping by 3 passes the line end and the two blanks just inserted; a smaller first
            // step of 0 would find the same line end forever.
            for (std::size_t at = 0; (at = text.find('\n', at)) != std::string::npos; at += 3)
                text.replace(at, 1, "\n  ");
        }
        // The key is stored quoted and with its colon, which is why the writing loop below
        // compares with the quotation marks included.
        texts.emplace_back(Json(key).dump() + (oneLine ? ":" : ": "), std::move(text));
    }

    // A list written value by value, as the object's dump would write it; false where a stop was
    // requested before its end, which it heeds every few thousand values.
    const auto list = [&](auto forEach, std::int64_t count, auto write) {
        out << '[';
        const char* separator = "";
        std::int64_t written = 0;
        bool stopped = false;
        forEach([&](const auto& value) {
            // The stop is asked for at every 4096th value, before that value is written. Once it
            // is set, the visits that remain do nothing, since the walk itself cannot be broken
            // off.
            if (stopped || (++written % 4096 == 0 && StopRequested())) {
                stopped = true;
                return;
            }
            out << separator << (oneLine ? "" : "\n    ");
            write(value);
            separator = ",";
        });
        // An empty list is written [] in both layouts. A stopped list still gets its bracket, but
        // the caller then leaves the object open.
        out << (count > 0 && !oneLine ? "\n  ]" : "]");
        return !stopped;
    };
    // A double as nlohmann::json writes it, null where there is none.
    const auto number = [&](const std::optional<double>& value) {
        // JSON has no infinity or NaN, so those become null too.
        if (!value || !std::isfinite(*value)) {
            out << "null";
            return;
        }
        std::array<char, 64> digits;
        // The library's own conversion behind dump, so a double here has the same digits as one in
        // first or last. It writes no terminating zero; the length comes from the returned end.
        const char* end =
            nlohmann::detail::to_chars(digits.data(), digits.data() + digits.size(), *value);
        out.write(digits.data(), end - digits.data());
    };
    const auto end = [&](const IntervalEndPoint& point) {
        const char* between = oneLine ? "," : ",\n      ";
        out << (oneLine ? "[" : "[\n      ");
        number(point[0]);
        out << between;
        number(point[1]);
        out << between;
        number(point[2]);
        out << (oneLine ? "]" : "\n    ]");
    };

    out << '{';
    const char* separator = "";
    // The separator is empty before the first key and a comma from then on, so no comma trails the
    // last value.
    for (const auto& [key, text] : texts) {
        out << separator << newLine << key;
        separator = ",";
        bool whole = true;
        if (key.starts_with("\"progress\"")) {
            whole = list([&](auto visit) { report.progress.ForEach(visit); },
                         report.progress.Count(), [&](std::int32_t percent) { out << percent; });
        } else if (key.starts_with("\"interval_ends\"")) {
            const std::vector<IntervalEndPoint>& ends = *report.intervalEnds;
            whole = list(
                [&](auto visit) {
                    for (const IntervalEndPoint& point : ends)
                        visit(point);
                },
                static_cast<std::int64_t>(ends.size()), end);
        } else {
            out << text;
        }
        // Ends without the closing brace and line end, so the cut output does not parse as a
        // report.
        if (!whole)
            return false;
    }
    out << (oneLine ? "}" : "\n}") << '\n';
    return true;
}

RunReport ReadRunReport(std::string_view text)
{
    const Json json = Parsed(text);
    RunReport report;
    report.inputs = InputsOf(json);
    // Count throws rather than returning nothing when null is not allowed, so both dereferences
    // hold a value.
    report.intervals = *Count(json, "intervals", false);
    report.pointsPerSeries = *Count(json, "points_per_series", false);
    // Limited to 32 bits because CheckAgainstInputs narrows it for the division.
    report.stepTotal = Count(json, "step_total", true, std::numeric_limits<std::int32_t>::max());
    report.rhsEvaluations = Count(json, "rhs_evaluations", true);
    report.runSeconds = Seconds(json, "run_seconds");
    report.cpuSeconds = Seconds(json, "cpu_seconds");

    // The equal size lets CheckAgainstInputs count intervals by walking the progress values.
    const Json& progress = Member(json, "progress");
    if (!progress.is_array() || static_cast<std::int64_t>(progress.size()) != report.intervals ||
        !std::all_of(progress.begin(), progress.end(),
                     [](const Json& value) { return value.is_number_integer(); }))
        Contradicts("progress is not one whole value for each interval");
    // Values above 100 belong to ordinary runs: the last interval may end past Tmax, as 20.25 of
    // 20 gives 101. The limits here are those of the 32-bit type, not of a percentage.
    for (const Json& value : progress) {
        if (value.get<std::int64_t>() < std::numeric_limits<std::int32_t>::min() ||
            value.get<std::int64_t>() > std::numeric_limits<std::int32_t>::max())
            Contradicts("progress is not one whole value for each interval");
        report.progress.Add(value.get<std::int32_t>());
    }

    report.effectiveStep = Text(json, "effective_step");
    report.first = Points(json, "first");
    report.last = Points(json, "last");
    report.final = Final(json);
    report.minSpeed = Number(Member(json, "min_speed"), "min_speed");
    report.record = Text(json, "record");
    report.error = Text(json, "error");
    report.intervalEnds = IntervalEnds(json);
    // Tested by presence, so a null repetitions is refused by Count instead of passing for a run
    // that was not repeated. The median may be null and is then left empty.
    if (json.contains("repetitions")) {
        report.repetitions = static_cast<std::int32_t>(
            *Count(json, "repetitions", false, std::numeric_limits<std::int32_t>::max()));
        report.runSecondsMedian = Seconds(json, "run_seconds_median");
    }

    // The two counts come together or not at all, and they may both be missing only beside an
    // error. The dereference of rhsEvaluations further down depends on this.
    if (report.stepTotal.has_value() != report.rhsEvaluations.has_value() ||
        (!report.stepTotal && !report.error))
        Contradicts("a run without an error gives its step total and evaluations");
    // Multiplied in 64 bits, as the product of a 32-bit count and the intervals can exceed 32
    // bits. A fixed count of 8 over 81 intervals has to give 648.
    if (report.stepTotal && report.inputs.fixedCount > 0 &&
        *report.stepTotal != std::int64_t{report.inputs.fixedCount} * report.intervals)
        Contradicts("step_total is not the fixed count of every interval");
    if (report.stepTotal &&
        !PossibleRhsEvaluations(*MethodNamed(report.inputs.method), report.inputs.plot,
                                report.inputs.fixedCount, *report.stepTotal, report.intervals,
                                *report.rhsEvaluations))
        Contradicts(
            "rhs_evaluations is not what the method makes over its step total and "
            "intervals");
    // Comes last, after the counts have been found to agree, since its walk over the intervals
    // depends on them.
    CheckAgainstInputs(report);
    return report;
}

}  // namespace phugoid
