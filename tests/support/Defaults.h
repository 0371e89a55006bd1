// The window's default inputs, as the tests of every room start from them, the rooms below text/
// too: a 0.1, yn 4, qn 4.5, Emax 0.00005, Tmax 20, dt 0.25, f 20.
#pragma once

#include "text/ReadParams.h"

namespace phugoid::test {

inline ExperimentParams Defaults() { return DefaultParams(); }

}  // namespace phugoid::test
