#!/usr/bin/env bash
# Renders a generated picture through every module built and says where the pictures are.
set -euo pipefail
build="${1:-build}"
mkdir -p demo
mapfile -t modules < <(find "$build/modules" -maxdepth 1 -name '*.so' -printf '%f\n' | sed 's/\.so$//' | sort)
"$build/bin/vexfx_render_demo" demo "${modules[@]}"
echo "demo: pictures written to $(pwd)/demo/"
