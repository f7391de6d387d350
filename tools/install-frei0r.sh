#!/usr/bin/env bash
# Installs the frei0r plug-ins for the current user: vexfx_<module>.so into ~/.frei0r-1/lib, where ffmpeg,
# MLT and GStreamer look, and libvexfx, the platform library and the modules where the plug-ins' run path
# leads from there (for a prefix whose libdir is lib: ~/.frei0r-1/ and ~/.frei0r-1/vexfx/modules/).
# Usage: tools/install-frei0r.sh [BUILD_DIR] (default build).
#
# Copies of an install, not links into the build: the run paths are relative to $ORIGIN, which for a link
# is the link's folder, and they hold no absolute path into a build that may move or go.
set -euo pipefail
build="${1:-build}"
dest="$HOME/.frei0r-1/lib"

stage="$(mktemp -d)"
trap 'rm -rf "$stage"' EXIT
cmake --install "$build" --prefix "$stage" >/dev/null
shopt -s nullglob
plugins=("$stage"/lib/frei0r-1/vexfx_*.so)
engine="$(find "$stage" -name 'libvexfx.so.1' | head -n 1)"
if [[ ${#plugins[@]} -eq 0 || -z "$engine" ]]; then
  echo "install-frei0r: $build installs no frei0r plug-ins or no libvexfx (is frei0r-plugins-dev installed?)" >&2
  exit 1
fi
libdir="$(dirname "$engine")"
# The libraries' folder as the plug-ins reach it, moved from the stage to ~/.frei0r-1/lib.
libdest="$(realpath -m "$dest/$(realpath --relative-to="$stage/lib/frei0r-1" "$libdir")")"

mkdir -p "$dest" "$libdest"
# Every file is removed before its new copy goes in, never written over: a host that is running (an open
# Kdenlive, a melt render) keeps the old file it has mapped, where copying over it would change the code
# under it and crash it.
rm -f "$dest"/vexfx_*.so  # earlier plug-ins, links into a build included
cp "${plugins[@]}" "$dest/"
rm -f "$libdest"/libvexfx.so* "$libdest"/libvexplatform.so*
cp -P "$libdir"/libvexfx.so* "$libdir"/libvexplatform.so* "$libdest/"
rm -rf "$libdest/vexfx"
cp -R "$libdir/vexfx" "$libdest/"
echo "install-frei0r: ${#plugins[@]} plug-ins in $dest, libvexfx and the modules in $libdest"
