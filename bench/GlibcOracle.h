// The straightforward oracle built a second time against glibc's sinl and cosl
// (bench/glibc/trigonometry/Trigonometry.h), in a namespace of its own: what a straightforward
// program spends on the runs. Its inputs come as plain numbers.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "bench/LegacyRuns.h"

namespace glibc {

// The step totals.
std::int32_t StraightforwardEulerRun(const legacy::Inputs& inputs);
std::int32_t StraightforwardRungeKuttaRun(const legacy::Inputs& inputs);
// The same of the method of that name; nothing for a name that no method has.
std::optional<std::int32_t> StraightforwardRun(std::string_view method,
                                               const legacy::Inputs& inputs);

}  // namespace glibc
