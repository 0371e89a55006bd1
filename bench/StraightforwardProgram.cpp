// The straightforward program as a whole process, the yardstick that `phugoid-run` is timed
// against: the oracle built with glibc's sinl and cosl (bench/GlibcOracle.h), with the window's
// inputs but Emax, its points taken and dropped.
//
//     phugoid_straightforward euler|heun|rk4|dopri5 EMAX
#include <cstdio>
#include <cstdlib>

#include "bench/GlibcOracle.h"

int main(int argc, char** argv)
{
    const legacy::Inputs inputs{0.1L, 4,     4.5L, argc == 3 ? std::strtold(argv[2], nullptr) : 0,
                                20,   0.25L, 20};
    const std::optional<std::int32_t> steps =
        argc == 3 ? glibc::StraightforwardRun(argv[1], inputs) : std::nullopt;
    if (!steps) {
        std::fprintf(stderr, "usage: phugoid_straightforward euler|heun|rk4|dopri5 EMAX\n");
        return 2;
    }
    std::printf("step total: %d\n", *steps);
    return 0;
}
