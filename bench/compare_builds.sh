#!/bin/bash
# Two builds' benchmarks against each other, e.g. before and after a change to a kernel:
#   bash bench/compare_builds.sh OLD_BUILD NEW_BUILD FILTER [PAIRS]
# FILTER is a Google Benchmark filter (a regular expression over benchmark names). Each build runs its
# own vexfx_bench, with its own libraries and modules, in short runs that alternate between the two,
# PAIRS times (default 15), the order switched every pair. For every benchmark it prints the median over
# the pairs of new time / old time: two runs that follow each other share the machine's state, so the
# ratio of a pair is steady even when a shared machine makes the times themselves swing by a third.
# BENCH_CPU pins every run to one core (e.g. BENCH_CPU=3).
set -euo pipefail

if [ $# -lt 3 ]; then
  echo "usage: $0 OLD_BUILD NEW_BUILD FILTER [PAIRS]" >&2
  exit 2
fi
old_build=$1
new_build=$2
filter=$3
pairs=${4:-15}
for build in "$old_build" "$new_build"; do
  if [ ! -x "$build/bin/vexfx_bench" ]; then
    echo "$0: $build/bin/vexfx_bench is not there; build it first (make build BUILD=$build)" >&2
    exit 2
  fi
done
case $pairs in
  '' | *[!0-9]*)
    echo "$0: PAIRS must be a whole number, not '$pairs'" >&2
    exit 2
    ;;
esac

pin=()
if [ -n "${BENCH_CPU:-}" ]; then pin=(taskset -c "$BENCH_CPU"); fi

times=$(mktemp)
trap 'rm -f "$times"' EXIT

# One short run of a build: "name ns" per benchmark, from the harness's summary table (the harness exits
# 1 for a missed target, which does not matter here).
run() {
  { "${pin[@]}" "$1/bin/vexfx_bench" --benchmark_filter="$filter" --benchmark_min_time=0.1 2>/dev/null || true; } |
    awk '$1 == "benchmark" { table = 1; next } table && $2 ~ /^[0-9]+$/ { print $1, $2 }'
}

for ((pair = 0; pair < pairs; ++pair)); do
  if ((pair % 2 == 0)); then order=(old new); else order=(new old); fi
  for side in "${order[@]}"; do
    build=$old_build
    if [ "$side" = new ]; then build=$new_build; fi
    run "$build" | sed "s/^/$pair $side /" >>"$times"
  done
  printf '.' >&2
done
echo >&2

if [ ! -s "$times" ]; then
  echo "$0: no benchmark matched '$filter'" >&2
  exit 1
fi

# pair side name ns -> per name, the median of new / old over the pairs that have both.
printf '%-44s %12s %12s %10s  %s\n' benchmark "old ns" "new ns" new/old "(pairs, middle half of the ratios)"
awk '
  { t[$3 " " $1 " " $2] = $4; names[$3] = 1; if ($1 + 1 > n) n = $1 + 1 }
  END {
    for (name in names) {
      count = 0
      for (p = 0; p < n; ++p) {
        o = t[name " " p " old"]; w = t[name " " p " new"]
        if (o > 0 && w > 0) { ++count; ratio[count] = w / o; oldNs[count] = o; newNs[count] = w }
      }
      if (count == 0) continue
      sortUp(ratio, count); sortUp(oldNs, count); sortUp(newNs, count)
      printf "%-44s %12d %12d %9.3fx  (%d, %.3f .. %.3f)\n", name, middle(oldNs, count), middle(newNs, count),
             middle(ratio, count), count, ratio[int((count + 3) / 4)], ratio[int((3 * count + 3) / 4)]
    }
  }
  function sortUp(a, count,    i, j, v) {
    for (i = 2; i <= count; ++i) { v = a[i]; for (j = i - 1; j >= 1 && a[j] > v; --j) a[j + 1] = a[j]; a[j + 1] = v }
  }
  function middle(a, count) { return count % 2 ? a[(count + 1) / 2] : (a[count / 2] + a[count / 2 + 1]) / 2 }
' "$times" | sort
