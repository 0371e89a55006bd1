// The runner's outputs take a block of sub-steps exactly as they take its points one by one, with
// a CSV or without: the same counts, first and last points and CSV rows, and the same failure
// where a value lies beyond the doubles (by the least amount, too), with the sub-steps before it
// taken whole.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "app/HeadlessOutputs.h"

using namespace phugoid;

namespace {

struct Taken {
    std::string csv;
    std::string error;
    std::size_t taken = 0;
    std::vector<std::int64_t> counts;
    std::vector<std::optional<HeadlessOutputs::Point>> firsts, lasts;
};

Taken Take(const std::vector<SubStepPoints>& block, bool oneByOne, bool withCsv = true)
{
    std::ostringstream csv;
    HeadlessOutputs outputs(true, withCsv ? &csv : nullptr);
    Taken result;
    try {
        if (oneByOne)
            outputs.RunOutputs::AppendSubSteps(eulerSeries, block, result.taken);
        else
            outputs.AppendSubSteps(eulerSeries, block, result.taken);
    } catch (const Exception& error) {
        result.error = error.what();
    }
    result.csv = csv.str();
    for (Series series : eulerSeries.All()) {
        result.counts.push_back(outputs.PointCount(series));
        result.firsts.push_back(outputs.First(series));
        result.lasts.push_back(outputs.Last(series));
    }
    return result;
}

TEST(HeadlessOutputs, TakeABlockAsTheyTakeItsPointsOneByOne)
{
    const Real beyond = 1e400L;
    // The least value that rounds beyond the largest double, and the one below it.
    const Real justBeyond = 0x1p1024L - 0x1p970L;
    const Real justWithin = std::nextafter(justBeyond.LongDouble(), 0.0L);
    const SubStepPoints first{0.25L, 4, 4.5L, 1, 99};
    const SubStepPoints last{0.75L, 1.0L / 3, -2, 3, 0.1L};
    struct Case {
        const char* name;
        SubStepPoints second;
        std::size_t taken;
        const char* error;
    };
    for (const Case& c : std::vector<Case>{
             {"all within the doubles", {0.5L, 3.5L, 5, 2, 98}, 3, ""},
             {"the speed beyond", {0.5L, beyond, 5, 2, 98}, 1, "Floating point overflow"},
             {"the angle beyond", {0.5L, 3.5L, -beyond, 2, 98}, 1, "Floating point overflow"},
             {"the height beyond", {0.5L, 3.5L, 5, 2, beyond}, 1, "Floating point overflow"},
             {"the distance just within", {0.5L, 3.5L, 5, justWithin, 98}, 3, ""},
             {"the distance just beyond", {0.5L, 3.5L, 5, justBeyond, 98}, 1,
              "Floating point overflow"},
         }) {
        for (bool withCsv : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (withCsv ? ", with a CSV" : ""));
            const Taken block = Take({first, c.second, last}, false, withCsv);
            const Taken oneByOne = Take({first, c.second, last}, true, withCsv);
            EXPECT_EQ(block.error, c.error);
            EXPECT_EQ(block.taken, c.taken);
            EXPECT_EQ(block.error, oneByOne.error);
            EXPECT_EQ(block.taken, oneByOne.taken);
            EXPECT_EQ(block.csv, oneByOne.csv);
            EXPECT_EQ(block.counts, oneByOne.counts);
            EXPECT_EQ(block.firsts, oneByOne.firsts);
            EXPECT_EQ(block.lasts, oneByOne.lasts);
        }
    }
    // A block of one sub-step.
    const Taken single = Take({first}, false, false);
    EXPECT_EQ(single.counts, Take({first}, true, false).counts);
    EXPECT_EQ(single.lasts, single.firsts);
    // The rows are the sub-steps whose points were all taken.
    EXPECT_EQ(Take({first, {0.5L, 3.5L, -beyond, 2, 98}}, false).csv,
              "t,Y,Q,X,H\n0.25,4,4.5,1,99\n");
}

}  // namespace
