#!/usr/bin/env bash
# Builds the benchmarks, which are not part of the tests, and runs both programs: the runs against
# the straightforward oracle (phugoid_bench) and the window's charts (phugoid_charts_bench, on
# Qt's offscreen platform). Without arguments they run the comparisons that bench/README.md
# quotes (--benchmark_filter=Over); arguments go to Google Benchmark in both.
#
#     scripts/bench.sh [GOOGLE BENCHMARK OPTIONS ...]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh phugoid_bench phugoid_charts_bench >/dev/null
options=("$@")
((${#options[@]})) || options=(--benchmark_filter=Over)
build/bench/phugoid_bench "${options[@]}"
QT_QPA_PLATFORM=offscreen build/bench/phugoid_charts_bench "${options[@]}"
