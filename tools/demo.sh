#!/usr/bin/env bash
# Renders a generated picture through every module built and says where the pictures are.
set -euo pipefail
build="$(cd "${1:-build}" && pwd)"
mkdir -p demo
mapfile -t modules < <(find "$build/modules" -maxdepth 1 -name '*.so' -printf '%f\n' | sed 's/\.so$//' | sort)
# The news generator shows the lines of vi_rodo.txt from the folder it runs in, as CP932 text.
printf '%s\r\n' "最新ニュース: vexfx のデモ" "News: thirteen modules on one frame" "時計と字幕を表示中" |
  iconv -f UTF-8 -t CP932 >demo/vi_rodo.txt
(cd demo && "$build/bin/vexfx_render_demo" . "${modules[@]}")
echo "demo: pictures written to $(pwd)/demo/"
