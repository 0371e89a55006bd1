// The runs as they were before sine and cosine became the program's own: the same sources, built a
// second time against the earlier reduction + FSINCOS (bench/legacy/trigonometry/Trigonometry.h),
// in a namespace of their own. The runs' inputs come as plain numbers.
#pragma once

#include <cstdint>

namespace legacy {

struct Inputs {
    long double a, yn, qn, Emax, Tmax, dt;
    std::int32_t f;
};

long double SinCosChain(int count);           // bench/TrigonometryWork.h
long double Cosines(int count);               // bench/TrigonometryWork.h
double AnalysisCosines(int subSteps, int f);  // bench/TrigonometryWork.h
std::int32_t EulerRun(const Inputs& inputs);  // the step total
std::int32_t StraightforwardEulerRun(const Inputs& inputs);

}  // namespace legacy
