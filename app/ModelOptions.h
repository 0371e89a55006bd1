// The model's command-line options, shared by phugoid-run and phugoid-study: the window's input
// fields as texts, with the window's defaults, read later as the window reads its fields, and
// their checks; and how either program ends after its options.
#pragma once

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "experiments/Experiment.h"
#include "experiments/OscillationAnalysis.h"
#include "text/NumberText.h"
#include "text/ReadParams.h"

namespace phugoid {

// The window's defaults, with a point; Emax is the window's too, though a study sets its own.
inline ParamsFields DefaultModelFields() { return DefaultFields("."); }

// --a, --yn, --qn, --emax (when `withEmax`), --tmax, --dt and --f, in the help's model group.
inline void DescribeModelOptions(CLI::App& app, ParamsFields& fields, bool withEmax)
{
    const char* model = "The model (the window's input fields; reals with a point)";
    const auto real = [&](const char* name, std::string& field, const char* description) {
        app.add_option(name, field, description)
            ->type_name("REAL")
            ->capture_default_str()
            ->group(model);
    };
    real("--a", fields.a, "drag coefficient a in dY/dt = -sin Q - a*Y^2");
    real("--yn", fields.yn, "speed Y at the start");
    real("--qn", fields.qn, "path angle Q at the start, in radians");
    if (withEmax)
        real("--emax", fields.Emax,
             "tolerance: an interval's sub-steps double until two counts agree within it, their "
             "difference divided by 2^order - 1 (euler 1, heun 3, rk4 15); dopri5: each step's "
             "error estimate stays below it");
    real("--tmax", fields.Tmax, "time span: intervals start while their start <= it");
    real("--dt", fields.dt, "interval length");
    app.add_option("--f", fields.f,
                   "Euler only: cosine coefficients of Q summed (at most " +
                       std::to_string(OscillationAnalysis::maxCoefficients) +
                       "; hexadecimal after $, x or 0x)")
        ->type_name("INT")
        ->capture_default_str()
        ->group(model);
}

// The model's texts as phugoid-run reads them (Emax where `withEmax`, f where `withF`: a run reads
// it where its method measures the oscillation): bad usage, each named by its option, where one
// does not read. A text with a control character (a newline, say) is named as such, on one line.
inline void CheckModelTexts(const ParamsFields& fields, bool withEmax, bool withF)
{
    std::vector<std::pair<const char*, const std::string*>> texts = {
        {"--a", &fields.a},       {"--yn", &fields.yn}, {"--qn", &fields.qn},
        {"--tmax", &fields.Tmax}, {"--dt", &fields.dt}, {"--f", &fields.f}};
    if (withEmax)
        texts.emplace_back("--emax", &fields.Emax);
    for (const auto& [option, text] : texts) {
        if (std::any_of(text->begin(), text->end(),
                        [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }))
            throw CLI::ValidationError(option,
                                       "the text holds a control character, such as a "
                                       "line end; give the number on one line");
        if (text == &fields.f && !withF)
            continue;
        try {
            if (text == &fields.f)
                ParseInteger(*text);
            else
                ParseReal(*text, ".");
        } catch (const EConvertError& error) {
            throw CLI::ValidationError(option, MessageAsShown(error));
        }
    }
}

// A check of an option's value that names a file or folder: not an empty text.
inline CLI::Validator NamesSomething()
{
    return CLI::Validator(
        [](const std::string& text) { return text.empty() ? "names nothing" : std::string(); }, "");
}

// The inputs that a run of `method` would refuse at once (CheckRunInputs): bad usage.
inline void CheckRunOf(Method method, const ParamsFields& fields, std::int32_t fixedCount = 0)
{
    try {
        ExperimentParams params = ReadParams(method, fields, ".");
        params.fixedCount = fixedCount;
        CheckRunInputs(params, method);
    } catch (const Exception& refused) {
        throw CLI::ValidationError(MessageAsShown(refused));
    }
}

// The most intervals whose ends a report lists (--interval-ends, and every run of a study): some
// 50 MB of memory and 70 MB of report.
inline constexpr std::int64_t mostIntervalEnds = 1000000;

// Bad usage, named by `options`, where a run that lists its interval ends would have more than
// mostIntervalEnds intervals.
inline void CheckIntervalEnds(Method method, const ParamsFields& fields, const std::string& options)
{
    if (MoreIntervalsThan(ReadParams(method, fields, "."), mostIntervalEnds))
        throw CLI::ValidationError(options, "the run would have more than " +
                                                std::to_string(mostIntervalEnds) +
                                                " intervals (Tmax / dt) to list their ends; take "
                                                "a larger dt or a shorter Tmax");
}

// The exit status after `app.exit(error)` has shown the help, the version or the bad usage: 0 for
// the help and the version where they reached standard output whole, 1 where they did not (with
// a message), 2 for bad usage.
inline int UsageExit(CLI::App& app, const CLI::ParseError& error)
{
    const int status = app.exit(error);
    if (status != 0)
        return 2;
    std::cout.flush();
    if (!std::cout || std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::cerr << "Cannot write to standard output." << std::endl;
        return 1;
    }
    return 0;
}

}  // namespace phugoid
