#!/bin/sh
# Fails when the headless runner, through any header it includes, reaches into window/, charts/
# or study/.
# Arguments: the compiler and the source folder.
compiler="$1"
root="$2"
dependencies=$("$compiler" -std=c++20 -I"$root" -MM "$root/app/phugoid-run.cpp") || exit 1
found=$(printf '%s\n' $dependencies | grep -E "^$root/(window|charts|study)/")
if [ -n "$found" ]; then
    echo "phugoid-run includes:"
    printf '%s\n' "$found"
    exit 1
fi
echo "phugoid-run includes nothing of window/, charts/ or study/"
