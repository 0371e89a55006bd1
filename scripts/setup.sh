#!/usr/bin/env bash
# Installs what the build needs from Debian's packages (only what is missing) and builds
# everything into build/. Used by start.sh and test.sh.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-packages.sh cmake ninja-build g++ libgtest-dev libbenchmark-dev libcli11-dev \
  nlohmann-json3-dev qt6-base-dev libqcustomplot-dev libmpfr-dev fonts-liberation locales help2man

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build
