#!/usr/bin/env bash
# Runs one fuzzer for SECONDS from its seed corpus:  run.sh FUZZER NAME WORK_DIR SECONDS [fresh]
# New inputs it finds go to WORK_DIR/corpus/NAME, outside the tree (kept between runs, or started
# afresh with "fresh"); a crash is written to WORK_DIR/crashes/NAME-* and fails the run. Once it is
# fixed, copy the crash into fuzz/corpus/NAME/ so that every later run tries it first.
set -euo pipefail
fuzzer="$1" name="$2" work="$3" seconds="$4" fresh="${5:-}"
seeds="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/corpus/$name"
[[ "$fresh" == fresh ]] && rm -rf "$work/corpus/$name"
mkdir -p "$work/corpus/$name" "$work/crashes"
work="$(cd "$work" && pwd)"  # the news target works in a folder of its own
# -rss_limit_mb: the text fuzzer's fonts keep up to 8192 glyphs each.
exec "$fuzzer" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=4096 -max_len=4096 -print_final_stats=1 \
  -artifact_prefix="$work/crashes/$name-" "$work/corpus/$name" "$seeds"
