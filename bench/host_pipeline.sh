#!/usr/bin/env bash
# The host against ffmpeg on the same work: 300 frames of a 1080p H.264 input made here, through Edge into
# a 320 x 240 H.264 mp4, by `vexfx render -m edge` and by `ffmpeg -vf scale=320:240,edgedetect`, with the
# same x264 settings (CRF 18, preset medium, yuv420p), one after the other in this run. Prints each one's
# wall time and peak resident memory (/usr/bin/time -v; the best of RUNS runs) and vexfx's advantage as
# ratios. Targets: vexfx at least 1.5 x faster, its peak memory not above ffmpeg's.
#   bench/host_pipeline.sh [BUILD]      RUNS=N (default 3)
set -euo pipefail
build="$(cd "${1:-build}" && pwd)"
vexfx="$build/bin/vexfx"
runs="${RUNS:-3}"
work="$(mktemp -d /tmp/vexfx-pipeline-XXXXXX)"
trap 'rm -rf "$work"' EXIT

ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=1920x1080:rate=30 -frames:v 300 \
  -c:v libx264 -preset veryfast -pix_fmt yuv420p "$work/in.mp4"

# Seconds and kilobytes of one run of the command, from GNU time's report.
measure() {
  /usr/bin/time -v "$@" 2> "$work/time.txt" > /dev/null || { cat "$work/time.txt" >&2; exit 1; }
  local wall rss
  wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {n = split($2, p, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + p[i]; print s}' "$work/time.txt")
  rss=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$work/time.txt")
  echo "$wall $rss"
}

best() {  # the least wall time and the least peak memory of $runs runs
  local wall="" rss="" w r
  for ((i = 0; i < runs; i++)); do
    read -r w r < <(measure "$@")
    if [[ -z "$wall" ]] || awk -v a="$w" -v b="$wall" 'BEGIN {exit !(a < b)}'; then wall=$w; fi
    if [[ -z "$rss" ]] || (( r < rss )); then rss=$r; fi
  done
  echo "$wall $rss"
}

read -r vexfxWall vexfxRss < <(best "$vexfx" render -q -y -m edge -i "$work/in.mp4" -o "$work/vexfx.mp4")
read -r ffmpegWall ffmpegRss < <(best ffmpeg -nostdin -v error -y -i "$work/in.mp4" -vf scale=320:240,edgedetect \
  -c:v libx264 -crf 18 -preset medium -pix_fmt yuv420p -an "$work/ffmpeg.mp4")

for file in vexfx ffmpeg; do
  frames=$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 "$work/$file.mp4")
  [[ "$frames" == 300 ]] || { echo "host_pipeline: $file wrote $frames frames, not 300" >&2; exit 1; }
done

speed=$(awk -v v="$vexfxWall" -v f="$ffmpegWall" 'BEGIN {printf "%.2f", f / v}')
memory=$(awk -v v="$vexfxRss" -v f="$ffmpegRss" 'BEGIN {printf "%.2f", v / f}')
speedMet=$(awk -v s="$speed" 'BEGIN {print (s >= 1.5) ? "met" : "MISSED"}')
memoryMet=$(awk -v m="$memory" 'BEGIN {print (m <= 1) ? "met" : "MISSED"}')
echo "host_pipeline: 300 frames of 1080p H.264 -> edge -> 320x240 H.264 mp4, best of $runs runs"
printf '  vexfx  %6.2f s  %8d KB peak\n' "$vexfxWall" "$vexfxRss"
printf '  ffmpeg %6.2f s  %8d KB peak\n' "$ffmpegWall" "$ffmpegRss"
echo "  vexfx is ${speed} x faster (target >= 1.5: $speedMet); its peak memory is ${memory} x ffmpeg's (target <= 1: $memoryMet)"
