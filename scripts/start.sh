#!/usr/bin/env bash
# Installs what is missing, builds, and opens the program's window. The coefficient file koef.txt
# is written in the folder this is started from.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup.sh" >&2
exec "$root/build/app/phugoid"
