// The model's command-line options, shared by phugoid-run and phugoid-study: the window's input
// fields as texts, with the window's defaults, read later as the window reads its fields.
#pragma once

#include <CLI/CLI.hpp>
#include <string>

#include "experiments/OscillationAnalysis.h"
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
             "tolerance: an interval's sub-steps double until two counts agree within it (rk4: "
             "their difference / 15)");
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

}  // namespace phugoid
