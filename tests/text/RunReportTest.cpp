// A run's report written and read back: the same report, and the same bytes when it is written
// again, on one line and indented; the lines that a reader refuses, each for what is wrong.
#include <gtest/gtest.h>

#include <sstream>

#include "text/NumberText.h"
#include "text/RunReport.h"

using namespace phugoid;

namespace {

// Gives the writer's exact bytes, so that reports can be compared as text and the refusal cases
// can be made by editing a good line.
std::string Written(const RunReport& report, bool oneLine)
{
    std::ostringstream out;
    WriteRunReport(out, report, oneLine);
    return out.str();
}

// An Euler run of three intervals (Tmax 0.5, dt 0.25) with every key a report can have, values
// beyond the doubles among them.
RunReport EveryKey()
{
    RunReport report;
    report.inputs = {"euler", DefaultFields("."), true, 1 << 20};
    // With dt 0.25 the intervals end at 0.25, 0.5 and 0.75, which is 50, 100 and 150 percent of
    // this Tmax. The progress values below must agree, or the reader refuses the report.
    report.inputs.fields.Tmax = "0.5";
    report.intervals = 3;
    report.stepTotal = 5;
    // Tmax / stepTotal, 0.5 / 5. The reader checks this relation, so the three values have to
    // change together.
    report.effectiveStep = "0.1";
    // Comes to 26, the number that the refusal cases below search for in the written line.
    report.rhsEvaluations = RhsEvaluations(Method::Euler, true, 0, 5, 3);
    report.runSeconds = 0.25;
    // Must not be less than runSeconds, or the reader calls the report contradictory.
    report.cpuSeconds = 0.5;
    for (int percent : {50, 100, 150})
        report.progress.Add(percent);
    report.pointsPerSeries = 5;
    report.first = {{"Y(t)", std::array{0.25, 4.0}}, {"Q(t)", std::nullopt}};
    report.last = {{"Y(t)", std::array{20.25, 1.5}}, {"Q(t)", std::array{20.25, -3.0}}};
    report.final = FinalState{20.25, 1.5, -3.0, std::nullopt, 100.0};
    report.minSpeed = 0.125;
    report.record = " 1.84003677094759E+0001  1.00000000000000E+0000";
    report.error = "I/O error 112.";
    // The times are multiples of dt; 0.3 in place of 0.25 is refused. The missing second value
    // checks that a gap survives the round trip.
    report.intervalEnds = {{{0.25, 3.5, 4.0}, {0.5, std::nullopt, 4.25}}};
    report.repetitions = 3;
    report.runSecondsMedian = 0.3;
    return report;
}

TEST(RunReport, ReadsBackWhatItWrites)
{
    // A run that ended in an error may leave out its step total and evaluations; without the error
    // text the reader would refuse that. Its one interval ends at 0.25 of Tmax 20, 1.25 percent,
    // held as the whole number 1.
    RunReport failed;
    failed.inputs = {"rk4", DefaultFields("."), false, 1 << 30};
    failed.intervals = 1;
    failed.progress.Add(1);
    failed.cpuSeconds = 0.01;
    failed.error = "Floating point overflow.";
    // Walked with a fixed count, without a tolerance; and Dormand–Prince's counted evaluations.
    RunReport fixed = EveryKey();
    // The last value fixes 2 steps per interval, so 3 intervals make 6 steps, and Heun's two
    // evaluations per step make 12. Replacing the inputs also resets Tmax, which is therefore set
    // again.
    fixed.inputs = {"heun", DefaultFields("."), true, 1 << 20, 2};
    fixed.inputs.fields.Tmax = "0.5";
    // An empty tolerance is written as null, which the reader accepts together with a fixed count
    // but refuses without one.
    fixed.inputs.fields.Emax.clear();
    // The record goes because the reader refuses one beside Heun's method.
    fixed.record.reset();
    fixed.stepTotal = 6;
    // 0.5 / 6 has no finite decimal expansion, so the text is made with FormatReal, to 15 digits,
    // instead of being typed in.
    fixed.effectiveStep = FormatReal(Real(0.5L) / 6, ".");
    fixed.rhsEvaluations = 12;
    RunReport embedded = EveryKey();
    embedded.inputs.method = "dopri5";
    embedded.record.reset();
    // Dormand–Prince reuses the last stage of a step as the first of the next: one evaluation to
    // begin with, then six per step, here 43 for seven. The 26 of the Euler report does not have
    // this form, and the last refusal case relies on that.
    embedded.rhsEvaluations = 1 + 6 * 7;
    for (const RunReport& report : {EveryKey(), failed, fixed, embedded})
        for (bool oneLine : {true, false}) {
            const std::string text = Written(report, oneLine);
            // On one line the first newline is the final character; indented, it follows the
            // opening brace at once, at index 1.
            EXPECT_EQ(text.find('\n'), oneLine ? text.size() - 1 : 1) << text;
            const RunReport read = ReadRunReport(text);
            EXPECT_EQ(read, report) << text;
            // Writing the read report again also catches differences in key order or number
            // format, which comparing the reports cannot show.
            EXPECT_EQ(Written(read, oneLine), text);
        }
    const std::string line = Written(failed, true);
    EXPECT_EQ(line.substr(0, line.find("\"intervals\"")),
              R"({"method":"rk4","inputs":{"a":"0.1","yn":"4","qn":"4.5","emax":"0.00005",)"
              R"("tmax":"20","dt":"0.25","f":"20","plot":false,"finest_count":1073741824},)");
    EXPECT_EQ(Described(failed.inputs),
              "rk4, a 0.1, yn 4, qn 4.5, emax 0.00005, tmax 20, dt 0.25, f 20, plot false, "
              "finest_count 1073741824");
    const std::string fixedLine = Written(fixed, true);
    EXPECT_NE(fixedLine.find(R"("emax":null,)"), std::string::npos) << fixedLine;
    EXPECT_NE(fixedLine.find(R"("finest_count":1048576,"fixed":2},)"), std::string::npos);
}

TEST(RunReport, RefusesWhatNoRunReports)
{
    const std::string line = Written(EveryKey(), true);
    // If the text to replace is absent, find gives npos and replace throws std::out_of_range, so
    // an edit that no longer matches the line ends the test instead of passing on an unchanged
    // report.
    const auto replacedIn = [](std::string changed, const std::string& from,
                               const std::string& to) {
        changed.replace(changed.find(from), from.size(), to);
        return changed;
    };
    const auto replaced = [&](const std::string& from, const std::string& to) {
        return replacedIn(line, from, to);
    };
    // The message is a fragment that the refusal must contain, so a case passes only if it is
    // refused for the expected reason.
    struct Case {
        std::string text;
        bool contradictory;  // else not a report at all
        std::string message;
    };
    // Each edit breaks one rule and leaves the checks before it satisfied. The Heun case therefore
    // also turns 26 evaluations into 52, so that the record is what gets refused. Putting a 1
    // after "rhs_evaluations": makes 126 of 26, and Tmax 1 turns the first interval's 50 percent
    // into 25.
    for (const Case& c : std::initializer_list<Case>{
             {line.substr(0, 40), false, "is not the JSON line of a phugoid-run"},
             {"[1, 2]", false, "is not the JSON line of a phugoid-run"},
             {replaced("\"plot\":true", "\"plot\":1"), false, "is not the JSON line"},
             {replaced("\"method\":\"euler\"", "\"method\":1"), false, "is not the JSON line"},
             {replaced("\"intervals\":3", "\"intervals\":3,\"intervals\":3"), false,
              "gives a key twice"},
             {replaced("\"step_total\":5", "\"step_total\":-5"), true,
              "contradicts itself: step_total is not a count"},
             {replaced("\"step_total\":5", "\"step_total\":5.5"), true, "step_total is not"},
             {replaced("\"step_total\":5", "\"step_total\":18446744073709551615"), true,
              "step_total is not a count"},
             {replaced("\"run_seconds\":0.25", "\"run_seconds\":-3"), true,
              "run_seconds is not a number of seconds"},
             {replaced("\"progress\":[50,100,150]", "\"progress\":[50,100]"), true,
              "progress is not one whole value for each interval"},
             {replaced("\"progress\":[50,100,150]", "\"progress\":[50,100,1.5]"), true,
              "progress is"},
             // Numbers that no run of these inputs gives.
             {replaced("\"progress\":[50,100,150]", "\"progress\":[50,40,150]"), true,
              "progress or interval_ends are not at the times of its intervals"},
             {replaced("[0.25,3.5,4.0]", "[0.3,3.5,4.0]"), true,
              "progress or interval_ends are not at the times of its intervals"},
             {replaced("\"effective_step\":\"0.1\"", "\"effective_step\":\"0.5\""), true,
              "effective_step is not Tmax / step_total"},
             {replaced("\"min_speed\":0.125", "\"min_speed\":-1"), true,
              "min_speed is not a speed's magnitude"},
             {replaced("\"cpu_seconds\":0.5", "\"cpu_seconds\":0.125"), true,
              "cpu_seconds are fewer than run_seconds"},
             {replaced("\"repetitions\":3", "\"repetitions\":0"), true,
              "repetitions is not at least 1"},
             {replacedIn(replaced("\"method\":\"euler\"", "\"method\":\"heun\""),
                         "\"rhs_evaluations\":26", "\"rhs_evaluations\":52"),
              true, "record is not a record of the oscillation's period"},
             {replaced("1.00000000000000E+0000", "5.00000000000000E+0000"), true, "record is not"},
             {replaced(" 1.84003677094759E+0001", " NAN                   "), true,
              "record is not"},
             {replaced("\"tmax\":\"0.5\"", "\"tmax\":\"1\""), true,
              "progress or interval_ends are not at the times"},
             {replaced("\"rhs_evaluations\":", "\"rhs_evaluations\":1"), true,
              "rhs_evaluations is not what the method makes"},
             {replaced("\"step_total\":5", "\"step_total\":null"), true,
              "a run without an error gives its step total and evaluations"},
             {replaced("\"min_speed\":0.125", "\"min_speed\":\"small\""), true,
              "min_speed is not what a phugoid-run reports"},
             {replaced("\"method\":\"euler\"", "\"method\":\"midpoint\""), false,
              "names a method that phugoid-run does not have, 'midpoint'"},
             {replaced("\"finest_count\":1048576", "\"finest_count\":1048576,\"fixed\":0"), false,
              "is not the JSON line"},
             {replaced("\"emax\":\"0.00005\"", "\"emax\":null"), false, "is not the JSON line"},
             {replaced("\"finest_count\":1048576", "\"finest_count\":1048576,\"fixed\":2"), true,
              "step_total is not the fixed count of every interval"},
             {replaced("\"method\":\"euler\"", "\"method\":\"dopri5\""), true,
              "rhs_evaluations is not what the method makes"}}) {
        try {
            ReadRunReport(c.text);
            ADD_FAILURE() << "taken: " << c.text;
        } catch (const std::invalid_argument& refused) {
            // The pointer form of dynamic_cast gives null for another type instead of throwing.
            // Both refusals are caught as std::invalid_argument, and a plain one, of neither type,
            // fails the next check.
            const bool contradictory = dynamic_cast<const ContradictoryReport*>(&refused);
            EXPECT_TRUE(contradictory || dynamic_cast<const NotARunReport*>(&refused));
            EXPECT_EQ(contradictory, c.contradictory) << refused.what();
            EXPECT_NE(std::string(refused.what()).find(c.message), std::string::npos)
                << refused.what() << "\n"
                << c.text;
        }
    }
}

}  // namespace
