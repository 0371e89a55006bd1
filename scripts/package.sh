#!/usr/bin/env bash
# Builds the Debian package into build/ (cpack -G DEB), unpacks it into a scratch folder and
# checks what it holds: the unpacked phugoid-run answers --help and --version, the desktop entry
# and the AppStream file pass their validators.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh >/dev/null
scripts/install-packages.sh dpkg-dev desktop-file-utils appstream
(cd build && cpack -G DEB >/dev/null)
package=$(ls build/phugoid_*.deb)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
dpkg-deb -x "$package" "$scratch"
"$scratch/usr/bin/phugoid-run" --help >/dev/null
"$scratch/usr/bin/phugoid-run" --version
desktop-file-validate "$scratch/usr/share/applications/phugoid.desktop"
appstreamcli validate --no-net "$scratch"/usr/share/metainfo/*.metainfo.xml
echo "$package: checked"
