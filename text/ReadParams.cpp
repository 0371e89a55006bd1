/*
 * Turns the texts of the input fields into a run's numbers, one ParseReal or ParseInteger call
 * after another. DefaultParams sends the default texts through the same reading, with a point as
 * separator, so its numbers cannot drift from the texts.
 */
#include "text/ReadParams.h"

#include "text/NumberText.h"

namespace phugoid {

ExperimentParams ReadParams(Method method, const ParamsFields& fields,
                            std::string_view decimalSeparator)
{
    ExperimentParams params;
    params.a = ParseReal(fields.a, decimalSeparator);
    params.yn = ParseReal(fields.yn, decimalSeparator);
    params.qn = ParseReal(fields.qn, decimalSeparator);
    params.Emax = ParseReal(fields.Emax, decimalSeparator);
    params.Tmax = ParseReal(fields.Tmax, decimalSeparator);
    params.dt = ParseReal(fields.dt, decimalSeparator);
    // Other methods leave f at the value ExperimentParams starts with, and a malformed f text
    // raises no error for them.
    if (TraitsOf(method).measuresOscillation)
        params.f = ParseInteger(fields.f);
    return params;
}

ParamsFields DefaultFields(std::string_view decimalSeparator)
{
    const std::string point(decimalSeparator);
    return {"0" + point + "1",  "4", "4" + point + "5", "0" + point + "00005", "20",
            "0" + point + "25", "20"};
}

ExperimentParams DefaultParams() { return ReadParams(Method::Euler, DefaultFields("."), "."); }

}  // namespace phugoid
