// The straightforward program as a whole process, the yardstick that `phugoid-run` is timed
// against: the oracle built with glibc's sinl and cosl (bench/GlibcOracle.h), with the window's
// inputs but Emax, its points taken and dropped.
//
//     phugoid_straightforward euler|rk4 EMAX
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bench/GlibcOracle.h"

int main(int argc, char** argv)
{
    if (argc != 3 || (std::strcmp(argv[1], "euler") != 0 && std::strcmp(argv[1], "rk4") != 0)) {
        std::fprintf(stderr, "usage: phugoid_straightforward euler|rk4 EMAX\n");
        return 2;
    }
    const legacy::Inputs inputs{0.1L, 4, 4.5L, std::strtold(argv[2], nullptr), 20, 0.25L, 20};
    const bool euler = std::strcmp(argv[1], "euler") == 0;
    const std::int32_t steps = euler ? glibc::StraightforwardEulerRun(inputs)
                                     : glibc::StraightforwardRungeKuttaRun(inputs);
    std::printf("step total: %d\n", steps);
    return 0;
}
