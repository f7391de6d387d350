#!/usr/bin/env bash
# Installs the OBS plug-in for the current user: vexfx-obs.so with libvexfx, the platform library and the
# modules into $XDG_CONFIG_HOME/obs-studio/plugins/vexfx-obs/bin/64bit/, its data into .../data/, where
# OBS Studio looks for user plug-ins. Usage: tools/install-obs.sh [BUILD_DIR] (default build).
set -euo pipefail
build="${1:-build}"
config="${XDG_CONFIG_HOME:-$HOME/.config}"
dest="$config/obs-studio/plugins/vexfx-obs"

stage="$(mktemp -d)"
trap 'rm -rf "$stage"' EXIT
# An install rewrites the run paths to their $ORIGIN-relative install form, which the layout below keeps:
# the plug-in finds the libraries beside it, the modules (in vexfx/modules/) find them two levels up.
cmake --install "$build" --prefix "$stage" >/dev/null
plugin="$(find "$stage" -name vexfx-obs.so -path '*/obs-plugins/*' | head -n 1)"
if [[ -z "$plugin" ]]; then
  echo "install-obs: $build has no vexfx-obs.so (is libobs-dev installed?)" >&2
  exit 1
fi
libdir="$(dirname "$(dirname "$plugin")")"
data="$stage/share/obs/obs-plugins/vexfx-obs"

rm -rf "$dest"
mkdir -p "$dest/bin/64bit" "$dest/data"
cp "$plugin" "$dest/bin/64bit/"
cp -P "$libdir"/libvexfx.so* "$libdir"/libvexplatform.so* "$dest/bin/64bit/"
cp -R "$libdir/vexfx" "$dest/bin/64bit/"
cp -R "$data/." "$dest/data/"
echo "install-obs: installed into $dest"
