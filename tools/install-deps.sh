#!/usr/bin/env bash
# Installs the Debian packages listed in tools/packages.txt that are not installed yet.
# Uses sudo when not root; never prompts (and never asks for confirmation) when CI=true.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
mapfile -t wanted < <(grep -v -E '^\s*(#|$)' "$here/packages.txt")

missing=()
for pkg in "${wanted[@]}"; do
  status="$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)"
  [[ "$status" == "install ok installed" ]] || missing+=("$pkg")
done
if [[ ${#missing[@]} -eq 0 ]]; then
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
run=()
if [[ $(id -u) -ne 0 ]]; then
  if [[ "${CI:-}" == "true" ]]; then run=(sudo -n); else run=(sudo); fi
fi
export DEBIAN_FRONTEND=noninteractive
yes=()
[[ "${CI:-}" == "true" ]] && yes=(-y -q) || yes=(-y)
"${run[@]}" apt-get update -q
"${run[@]}" apt-get install "${yes[@]}" --no-install-recommends "${missing[@]}"
