#!/usr/bin/env bash
# Builds the Debian package into build/ (cpack -G DEB) and checks it as a user would meet it:
# - lintian, Debian's package checker, finds no error and no warning;
# - the desktop entry and the AppStream file pass their validators;
# - the package installs with apt-get, phugoid-run and phugoid-study answer --version and man
#   finds the three manual pages from the installed place, the installed phugoid opens its window
#   (under Xvfb), and the installed phugoid-study makes a small study without a display;
# - purging the package leaves none of its files behind.
# Any failing step fails the script. The install and the purge need root (or sudo). A phugoid
# package installed before is left alone: the script then stops at once, as its own install and
# purge would replace and remove it.
set -euo pipefail
cd "$(dirname "$0")/.."
if dpkg-query -W -f='${Status}' phugoid 2>/dev/null | grep -q "install ok installed"; then
    echo "A phugoid package is installed already; remove it first (apt-get purge phugoid)."
    exit 1
fi
scripts/setup.sh >/dev/null
scripts/install-packages.sh dpkg-dev desktop-file-utils appstream lintian man-db xvfb xauth \
  xdotool
(cd build && rm -f phugoid_*.deb && cpack -G DEB >/dev/null)
package=$(ls "$PWD"/build/phugoid_*.deb)
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
scratch=$(mktemp -d)
cleanup() {
    rm -rf "$scratch"
    if dpkg-query -W -f='${Status}' phugoid 2>/dev/null | grep -q "install ok installed"; then
        "${sudo[@]}" apt-get purge -y -qq phugoid >/dev/null || true
    fi
}
trap cleanup EXIT

echo "lintian:"
lintian --fail-on error,warning "$package" 2> >(grep -v 'root privileges' >&2)

dpkg-deb -x "$package" "$scratch/unpacked"
desktop-file-validate "$scratch/unpacked/usr/share/applications/phugoid.desktop"
appstreamcli validate --no-net "$scratch"/unpacked/usr/share/metainfo/*.metainfo.xml

echo "Installing $package"
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$package" >/dev/null
files=$(dpkg -L phugoid)
/usr/bin/phugoid-run --version
/usr/bin/phugoid-study --version
man -w phugoid phugoid-run phugoid-study

# The installed program opens its window, in a folder of its own for its koef.txt.
mkdir "$scratch/run"
(cd "$scratch/run" && xvfb-run -a -s '-screen 0 1400x800x24' bash -c '
    /usr/bin/phugoid &
    timeout 30 xdotool search --sync --name "^Form1\$" >/dev/null
    kill %1') || { echo "the installed phugoid showed no window"; exit 1; }
echo "The installed phugoid opened its window"
# The installed study finds the installed runner beside it and draws its figure without a display.
(cd "$scratch/run" && env -u DISPLAY /usr/bin/phugoid-study --from 1e-2 --to 1e-3 --out study >/dev/null)
[ -s "$scratch/run/study/study.png" ] || { echo "the installed phugoid-study drew no figure"; exit 1; }
echo "The installed phugoid-study made its study"
# Its plan names the runner as the search path finds it, so that it runs on every machine with
# phugoid installed.
plan=$(/usr/bin/phugoid-study --from 1e-2 --to 1e-2 --plan)
[[ $plan == "phugoid-run --method rk4 "* ]] || { echo "the installed plan names no phugoid-run: $plan"; exit 1; }
echo "The installed phugoid-study plans phugoid-run"

"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq phugoid >/dev/null
left=()
while IFS= read -r file; do
    [ -f "$file" ] || [ -L "$file" ] && left+=("$file")
done <<<"$files"
if ((${#left[@]})); then
    printf 'Left after the purge: %s\n' "${left[@]}"
    exit 1
fi
echo "$package: checked, installed, run and purged without a trace"
