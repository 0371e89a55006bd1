#!/usr/bin/env bash
# Installs what is missing, builds, and starts the program. Until the window exists this is the
# headless runner; any arguments go to it (default: one Runge-Kutta run with the defaults).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh >&2
if (($# == 0)); then
  set -- --method rk4
fi
exec build/app/phugoid-run "$@"
