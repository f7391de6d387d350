#!/usr/bin/env bash
# Renders four seconds of the test pattern through every module built into demo/<module>.mp4, lays frame 60
# of each into a labelled contact sheet demo/contact.png, and says where they are.
set -euo pipefail
build="$(cd "${1:-build}" && pwd)"
vexfx="$build/bin/vexfx"
out="$(pwd)/demo"
frames=120
mkdir -p "$out"
work="$(mktemp -d "$out/.frames-XXXXXX")"
trap 'rm -rf "$work"' EXIT

# The news generator shows the lines of vi_rodo.txt from the folder it runs in, as Shift-JIS bytes.
iconv -f UTF-8 -t CP932 > "$out/vi_rodo.txt" <<'TEXT'
vexfx ニュース: 本日は晴天なり
Live video effects for 320 x 240 frames
東京の天気は晴れ、ところにより雨
Thirteen modules, one host
おやすみなさい
TEXT

mapfile -t modules < <(find "$build/lib/vexfx/modules" -maxdepth 1 -name '*.so' -printf '%f\n' | sed 's/\.so$//' | sort)
sheet=()
skipped=()
for module in "${modules[@]}"; do
  raw="$work/$module.raw"
  if message="$("$vexfx" render -m "$module" --frames "$frames" --workdir "$out" --quiet -o "$raw" 2>&1)" &&
     "$vexfx" render -i "$raw" --quiet -o "$out/$module.mp4" 2>&1; then
    sheet+=("$module=$raw@60")
    echo "demo: $out/$module.mp4"
  else
    skipped+=("$module: ${message:-encoding failed}")
  fi
done

if [[ ${#sheet[@]} -gt 0 ]]; then
  "$build/bin/vexfx_contact_sheet" "$out/contact.png" 4 "${sheet[@]}"
  echo "demo: contact sheet $out/contact.png (${#sheet[@]} modules)"
fi
for line in "${skipped[@]}"; do echo "demo: skipped $line"; done
if [[ ${#sheet[@]} -eq 0 ]]; then
  echo "demo: no module could be rendered (modules in $build/lib/vexfx/modules: ${#modules[@]})" >&2
  exit 1
fi
