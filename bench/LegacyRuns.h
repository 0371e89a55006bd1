// The runs as they were before sine and cosine became the program's own: the same sources, built a
// second time against the earlier reduction + FSINCOS (bench/legacy/runtime/Trigonometry.h), in a
// namespace of their own. Each function runs its work with the window's defaults but Emax.
#pragma once

#include <cstdint>

namespace legacy {

long double SinCosChain(int count);               // bench/TrigonometryWork.h
long double Cosines(int count);                    // bench/TrigonometryWork.h
double AnalysisCosines(int subSteps, int f);       // bench/TrigonometryWork.h
std::int32_t EulerRun(long double Emax);           // the step total
std::int32_t StraightforwardEulerRun(long double Emax);

}  // namespace legacy
