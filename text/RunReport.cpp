#include "text/RunReport.h"

#include <algorithm>
#include <limits>
#include <nlohmann/json.hpp>
#include <set>

#include "core/Methods.h"

namespace phugoid {

namespace {

using Json = nlohmann::ordered_json;

Json Optional(const std::optional<double>& value) { return value ? Json(*value) : Json(); }

Json PointsJson(const std::vector<std::pair<std::string, ReportPoint>>& points)
{
    Json object = Json::object();
    for (const auto& [title, point] : points)
        object[title] = point ? Json::array({(*point)[0], (*point)[1]}) : Json();
    return object;
}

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

// The report as one object, but for its progress list, which is written value by value.
Json ReportJson(const RunReport& report)
{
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
    if (report.intervalEnds) {
        Json ends = Json::array();
        for (const IntervalEndPoint& end : *report.intervalEnds)
            ends.push_back({Optional(end[0]), Optional(end[1]), Optional(end[2])});
        json["interval_ends"] = ends;
    }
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
        return true;
    };
    Json json = Json::parse(text, noKeyTwice, false);
    if (twice)
        throw NotARunReport("gives a key twice");
    if (json.is_discarded() || !json.is_object())
        NotAReport();
    return json;
}

const Json& Member(const Json& object, const char* key)
{
    static const Json absent;
    const auto found = object.find(key);
    return found == object.end() ? absent : *found;
}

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
    if (!MethodNamed(read.method))
        throw NotARunReport("names a method that phugoid-run does not have, '" + read.method + "'");
    // A run without a fixed count has no key "fixed".
    const Json& fixed = Member(inputs, "fixed");
    if (!fixed.is_null() && (!fixed.is_number_integer() || fixed.get<std::int64_t>() < 1 ||
                             fixed.get<std::int64_t>() > std::numeric_limits<std::int32_t>::max()))
        NotAReport();
    read.fixedCount = fixed.is_null() ? 0 : fixed.get<std::int32_t>();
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
    const Json& value = Member(json, key);
    if (orNull && value.is_null())
        return std::nullopt;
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
    if (!value.is_number() || !(value.get<double>() >= 0))
        Contradicts(std::string(key) + " is not a number of seconds");
    return value.get<double>();
}

[[noreturn]] void NotOfAReport(const std::string& key)
{
    Contradicts(key + " is not what a phugoid-run reports");
}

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

}  // namespace

std::string Described(const RunInputs& inputs)
{
    std::string text = inputs.method;
    const Json json = InputsJson(inputs);
    for (const auto& [name, value] : json.items())
        text += ", " + name + " " + (value.is_string() ? value.get<std::string>() : value.dump());
    return text;
}

void ProgressValues::Add(std::int32_t percent)
{
    if (runs.empty() || runs.back().first != percent)
        runs.emplace_back(percent, 0);
    ++runs.back().second;
    ++count;
}

void WriteRunReport(std::ostream& out, const RunReport& report, bool oneLine)
{
    // As nlohmann::json dumps the whole object, each value one level deeper.
    const std::string newLine = oneLine ? "" : "\n  ";
    const auto dump = [&](const Json& value) {
        std::string text = value.dump(oneLine ? -1 : 2, ' ', false, Json::error_handler_t::replace);
        for (std::size_t at = 0; (at = text.find('\n', at)) != std::string::npos; at += 3)
            text.replace(at, 1, "\n  ");
        return text;
    };
    const Json json = ReportJson(report);
    out << '{';
    const char* separator = "";
    for (const auto& [key, value] : json.items()) {
        out << separator << newLine << Json(key).dump() << (oneLine ? ":" : ": ");
        separator = ",";
        if (key != "progress") {
            out << dump(value);
            continue;
        }
        out << '[';
        const char* valueSeparator = "";
        report.progress.ForEach([&](std::int32_t percent) {
            out << valueSeparator << (oneLine ? "" : "\n    ") << percent;
            valueSeparator = ",";
        });
        out << (report.progress.Count() > 0 && !oneLine ? "\n  ]" : "]");
    }
    out << (oneLine ? "}" : "\n}") << '\n';
}

RunReport ReadRunReport(std::string_view text)
{
    const Json json = Parsed(text);
    RunReport report;
    report.inputs = InputsOf(json);
    report.intervals = *Count(json, "intervals", false);
    report.pointsPerSeries = *Count(json, "points_per_series", false);
    report.stepTotal = Count(json, "step_total", true, std::numeric_limits<std::int32_t>::max());
    report.rhsEvaluations = Count(json, "rhs_evaluations", true);
    report.runSeconds = Seconds(json, "run_seconds");
    report.cpuSeconds = Seconds(json, "cpu_seconds");

    const Json& progress = Member(json, "progress");
    if (!progress.is_array() || static_cast<std::int64_t>(progress.size()) != report.intervals ||
        !std::all_of(progress.begin(), progress.end(),
                     [](const Json& value) { return value.is_number_integer(); }))
        Contradicts("progress is not one whole value for each interval");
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
    if (json.contains("repetitions")) {
        report.repetitions = static_cast<std::int32_t>(
            *Count(json, "repetitions", false, std::numeric_limits<std::int32_t>::max()));
        report.runSecondsMedian = Seconds(json, "run_seconds_median");
    }

    if (report.stepTotal.has_value() != report.rhsEvaluations.has_value() ||
        (!report.stepTotal && !report.error))
        Contradicts("a run without an error gives its step total and evaluations");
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
    return report;
}

}  // namespace phugoid
