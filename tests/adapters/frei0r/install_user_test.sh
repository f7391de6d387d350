#!/usr/bin/env bash
# `make install-user` twice into a home of its own, the first install's libraries held open as a running
# host holds them: the second must put new files in beside them, not write over the mapped ones. Then
# ffmpeg, with no FREI0R_PATH, finds the plug-in in that home and runs it.
# Usage: install_user_test.sh BUILD_DIR
set -euo pipefail
build="$(realpath "$1")"
source="$(cd "$(dirname "$0")/../../.." && pwd)"
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT

install() { HOME="$home" bash "$source/tools/install-frei0r.sh" "$build" >/dev/null; }

install
files=("$home/.frei0r-1/lib/vexfx_edge.so")
while IFS= read -r file; do files+=("$file"); done < <(find "$home/.frei0r-1" -type f \
  \( -name 'libvexfx.so*' -o -name 'libvexplatform.so*' \))
if [[ ${#files[@]} -lt 3 || ! -f ${files[0]} ]]; then
  echo "install-user left no vexfx_edge.so, libvexfx or libvexplatform in $home/.frei0r-1" >&2
  exit 1
fi
# Held open, the old files keep their inodes, so a new file cannot take the same number.
inodes=()
for i in "${!files[@]}"; do
  exec {fd}<"${files[$i]}"
  inodes[i]=$(stat -c %i "${files[$i]}")
done

install
for i in "${!files[@]}"; do
  if [[ $(stat -c %i "${files[$i]}") == "${inodes[$i]}" ]]; then
    echo "a second install wrote over ${files[$i]} in place, under any host that has it loaded" >&2
    exit 1
  fi
done

if ! HOME="$home" env -u FREI0R_PATH ffmpeg -nostdin -v error -f lavfi -i testsrc=size=320x240:rate=30 \
  -frames:v 2 -vf frei0r=filter_name=vexfx_edge -f null -; then
  echo "ffmpeg did not run vexfx_edge from the install in $home/.frei0r-1/lib" >&2
  exit 1
fi
echo "install_user_test: ${#files[@]} files replaced beside the held ones; ffmpeg ran vexfx_edge from the install"
