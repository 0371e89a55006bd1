#!/usr/bin/env bash
# Fuzzes the number text with libFuzzer (clang): ParseReal, ParseInteger and FormatReal, each for
# SECONDS seconds (default 60), starting from the seed corpus in tests/fuzz/corpus. What the
# fuzzer finds grows in build-fuzz/corpus; an input that breaks a property is kept as
# build-fuzz/crash-*, and the script fails.
#
#     scripts/fuzz.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
scripts/install-packages.sh clang cmake ninja-build libcli11-dev nlohmann-json3-dev libmpfr-dev
# libFuzzer comes with the compiler's runtime, of the installed clang's version.
version=$(clang -dumpversion | cut -d. -f1)
scripts/install-packages.sh "libclang-rt-$version-dev"
[ -f build-fuzz/build.ninja ] ||
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DPHUGOID_FUZZ=ON -DPHUGOID_WINDOW=OFF -DBUILD_TESTING=OFF -DPHUGOID_BENCHMARKS=OFF \
    -DPHUGOID_PACKAGING=OFF "-DCMAKE_CXX_FLAGS=-fsanitize=address,undefined" >/dev/null
targets=(parse_real parse_integer format_real)
cmake --build build-fuzz --target "${targets[@]/#/fuzz_}"
for target in "${targets[@]}"; do
  mkdir -p "build-fuzz/corpus/$target"
  echo "Fuzzing $target for $seconds s"
  log="build-fuzz/$target.log"
  if ! build-fuzz/tests/fuzz/fuzz_"$target" "build-fuzz/corpus/$target" \
      "tests/fuzz/corpus/$target" -max_total_time="$seconds" -artifact_prefix=build-fuzz/ \
      >"$log" 2>&1; then
    tail -n 30 "$log"
    echo "fuzz_$target found an input that breaks a property (kept in build-fuzz/)"
    exit 1
  fi
  grep -E '^Done' "$log"
done
