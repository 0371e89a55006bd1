// The inputs of a run, read from the texts of the window's input fields in the window's order: a,
// yn, qn, Emax, Tmax, dt, and f for a run that measures the oscillation (Euler's). The first text
// that does not convert ends the reading with its conversion error, and the fields after it are not
// converted.
#pragma once

#include <string>
#include <string_view>

#include "core/ExperimentParams.h"

namespace phugoid {

// The texts of the input fields, with the window's names.
struct ParamsFields {
    std::string a;     // Edit1
    std::string yn;    // Edit2
    std::string qn;    // Edit3
    std::string Emax;  // Edit4
    std::string Tmax;  // Edit5
    std::string dt;    // Edit10
    std::string f;     // Edit7, read by the Euler run only (the oscillation's analysis)

    auto operator<=>(const ParamsFields&) const = default;
};

ExperimentParams ReadParams(Method method, const ParamsFields& fields,
                            std::string_view decimalSeparator);

// The window's default field texts, written with the given decimal separator ("0,1", "4", "4,5",
// "0,00005", "20", "0,25", "20" with a comma): the one place that holds them.
ParamsFields DefaultFields(std::string_view decimalSeparator);

// The inputs that the default texts give: a 0.1, yn 4, qn 4.5, Emax 0.00005, Tmax 20, dt 0.25,
// f 20.
ExperimentParams DefaultParams();

}  // namespace phugoid
