#!/usr/bin/env bash
# Installs what is missing, builds the window program (only it: the tests and benchmarks wait for
# test.sh), and opens its window. The coefficient file koef.txt is written in the folder this is
# started from.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup.sh" phugoid >&2
exec "$root/build/app/phugoid"
