#!/usr/bin/env bash
# Makes the pictures of the window that the README shows, on a virtual display (Xvfb), so that
# they can be made again whenever the window changes:
#   docs/window.png        the window after an Euler and a Runge–Kutta run with the defaults
#   docs/chart-zoomed.png  Y(t) zoomed in with the mouse wheel after an Euler run at Emax 5e-7
#   docs/two-runs.png      two Euler runs without a clear between them, a = 0.1 and a = 0.2
#   docs/study.png         the README's work-precision study (drawn offscreen, no display needed)
#   docs/study-no-drag.png the same study without drag, whose fourth panel is the invariant's drift
#   docs/sweep.png         the README's sweep of the drag a over 0.02 … 0.5 with the defaults
#   docs/convergence.png   the README's convergence study, N = 1 … 512 fixed sub-steps
#   docs/convergence-no-drag.png  the same without drag over Tmax 40, with the invariant's drift
# The program runs in a scratch folder (its koef.txt stays there) with a Russian locale, so that
# the comma-written defaults convert.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-packages.sh xvfb xauth imagemagick xdotool
scripts/setup.sh phugoid phugoid-study >/dev/null
program="$PWD/build/app/phugoid"
docs="$PWD/docs"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$docs"

# Clicks at a point of the window (its client coordinates) and waits a little for what follows.
cat >"$scratch/session.sh" <<'SESSION'
set -euo pipefail
click() { xdotool mousemove --window "$window" "$1" "$2" click "${3:-1}"; sleep "${4:-1}"; }
cd "$SCRATCH"
LANG=ru_RU.UTF-8 "$PROGRAM" &
window=$(xdotool search --sync --name '^Form1$' | head -n 1)
sleep 2
click 124 472            # Button3, the Euler run
click 124 512            # Button1, the Runge–Kutta run
import -window "$window" "$DOCS/window.png"
click 124 560            # Button2: clear
click 108 122            # Edit4, Emax
xdotool key --window "$window" ctrl+a
xdotool type --window "$window" '0,0000005'
click 124 472            # the Euler run at Emax 5e-7
# A point of the red curve in Y(t)'s plotting area, from a picture of it (taken again until the
# run has drawn its curve): the wheel zooms there.
point=
for wait in $(seq 60); do
    import -window "$window" -crop 240x180+300+60 +repage "$SCRATCH/curve.png"
    point=$(convert "$SCRATCH/curve.png" txt:- | grep -i '#FF0000' |
        awk -F'[,:]' 'NR % 7 == 0 && !found { print $1 + 300, $2 + 60; found = 1 }' || true)
    [ -n "$point" ] && break
    sleep 1
done
read -r x y <<<"$point"
sleep 1
for step in $(seq 30); do
    click "$x" "$y" 4 0.2    # the mouse wheel up
done
sleep 1
import -window "$window" -crop 337x273+248+8 +repage "$DOCS/chart-zoomed.png"
click 124 560            # Button2: clear
click 108 122            # Edit4, Emax
xdotool key --window "$window" ctrl+a
xdotool type --window "$window" '0,00005'
click 124 472            # the Euler run with a = 0,1
click 108 50             # Edit1, a
xdotool key --window "$window" ctrl+a
xdotool type --window "$window" '0,2'
click 124 472 1 3        # and with a = 0,2, the points after the first run's
import -window "$window" "$DOCS/two-runs.png"
kill %1
SESSION
SCRATCH="$scratch" PROGRAM="$program" DOCS="$docs" \
    xvfb-run -a -s '-screen 0 1400x800x24' bash "$scratch/session.sh"
build/app/phugoid-study --out "$scratch/study" >/dev/null
cp "$scratch/study/study.png" "$docs/study.png"
build/app/phugoid-study --a 0 --out "$scratch/no-drag" >/dev/null
cp "$scratch/no-drag/study.png" "$docs/study-no-drag.png"
build/app/phugoid-study --vary a=0.02:0.5:25 --out "$scratch/sweep" >/dev/null
cp "$scratch/sweep/study.png" "$docs/sweep.png"
build/app/phugoid-study --fixed 1:512 --out "$scratch/convergence" >/dev/null
cp "$scratch/convergence/study.png" "$docs/convergence.png"
build/app/phugoid-study --fixed 1:512 --a 0 --tmax 40 --out "$scratch/convergence-no-drag" >/dev/null
cp "$scratch/convergence-no-drag/study.png" "$docs/convergence-no-drag.png"
echo "docs/window.png, docs/chart-zoomed.png, docs/two-runs.png, docs/study.png," \
    "docs/study-no-drag.png, docs/sweep.png, docs/convergence.png, docs/convergence-no-drag.png"
