#!/usr/bin/env bash
# Installs from Debian's packages what the build and the tests need, only what is missing (through
# sudo when not root).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-packages.sh cmake ninja-build g++ libgtest-dev libbenchmark-dev libcli11-dev \
  nlohmann-json3-dev qt6-base-dev libqcustomplot-dev libmpfr-dev qt6-translations-l10n \
  fonts-liberation locales help2man
