// The inputs of a run, read from the texts of the window's input fields in the window's order: a,
// yn, qn, Emax, Tmax, dt, and for the Euler run f. The first text that does not convert ends the
// reading with its conversion error, and the fields after it are not converted.
#pragma once

#include <string>
#include <string_view>

#include "experiments/ExperimentParams.h"

namespace phugoid {

// The texts of the input fields, with the window's names.
struct ParamsFields {
    std::string a;     // Edit1
    std::string yn;    // Edit2
    std::string qn;    // Edit3
    std::string Emax;  // Edit4
    std::string Tmax;  // Edit5
    std::string dt;    // Edit10
    std::string f;     // Edit7, read by the Euler run only
};

ExperimentParams ReadParams(Method method, const ParamsFields& fields,
                            std::string_view decimalSeparator);

}  // namespace phugoid
