#!/usr/bin/env bash
# Installs what the build needs from Debian's packages (only what is missing), configures build/
# once (CMake configures it again by itself when its files change), and builds into it:
# everything but the benchmarks, or only the targets given (start.sh builds only the window
# program, bench.sh the benchmarks).
#
#     scripts/setup.sh [TARGET ...]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/dependencies.sh
[ -f build/build.ninja ] || cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build ${1:+--target "$@"}
