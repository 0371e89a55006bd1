#!/usr/bin/env bash
# Installs what the build needs from Debian's packages (only what is missing) and builds into
# build/: everything, or only the targets given (start.sh builds only the window program).
#
#     scripts/setup.sh [TARGET ...]
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-packages.sh cmake ninja-build g++ libgtest-dev libbenchmark-dev libcli11-dev \
  nlohmann-json3-dev qt6-base-dev libqcustomplot-dev libmpfr-dev qt6-translations-l10n \
  fonts-liberation locales help2man

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build ${1:+--target "$@"}
