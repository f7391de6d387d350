#!/usr/bin/env bash
# vexfx render against ffmpeg on the same job, in the same run: 300 frames of a 1080p H.264 input (made here
# with FFmpeg) brought down to 320 x 240, through an edge filter, into H.264 mp4.
#
#   vexfx:  vexfx render -m edge --fit stretch --crf 18 --preset medium
#   ffmpeg: ffmpeg -vf scale=320:240,edgedetect -c:v libx264 -crf 18 -preset medium -threads 4
#
# Both encode with libx264 at crf 18, preset medium and 4 encoder threads (vexfx's fixed count, given to
# ffmpeg with -threads 4 as an output option, which sets the encoder's alone). Both decode with FFmpeg's
# H.264 decoder on frame threads of their own choosing: ffmpeg one per processor plus one, at most 16;
# vexfx one per processor, at most 8, since its other stages run beside the decoder. --fit stretch gives vexfx ffmpeg's geometry (1920 x 1080
# straight to 320 x 240). Each command runs HOST_BENCH_RUNS times (default 5), alternating; the medians of
# wall time and of peak resident memory (/usr/bin/time -v) are compared. Targets: vexfx at least 1.5 times
# as fast, and using no more memory at its peak. Exit status 1 when a target is missed.
#
#   bench/host_vs_ffmpeg.sh [BUILD_FOLDER]
set -euo pipefail

build=${1:-build}
vexfx=$(cd "$build/bin" && pwd)/vexfx
runs=${HOST_BENCH_RUNS:-5}
for tool in ffmpeg ffprobe /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "host_vs_ffmpeg: $tool is missing (make deps installs it)" >&2; exit 1; }
done
[ -x "$vexfx" ] || { echo "host_vs_ffmpeg: no $vexfx (make build)" >&2; exit 1; }

work=$(mktemp -d /tmp/vexfx-host-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT
export VEXFX_REGISTRY="$work/registry"
cd "$work"

ffmpeg -v error -f lavfi -i testsrc2=size=1920x1080:rate=30 -frames:v 300 -c:v libx264 -preset veryfast -crf 18 \
  -pix_fmt yuv420p in.mp4

vexfx_job=("$vexfx" render -q -m edge --fit stretch --crf 18 --preset medium -i in.mp4 -o vexfx.mp4)
ffmpeg_job=(ffmpeg -v error -nostdin -y -i in.mp4 -vf scale=320:240,edgedetect -an -c:v libx264 -crf 18
  -preset medium -threads 4 ffmpeg.mp4)

# Runs a job under /usr/bin/time -v and appends "wall_seconds peak_kb" to the named file.
measure() {
  local into=$1
  shift
  /usr/bin/time -v -o time.txt "$@"
  awk -F': ' '/Elapsed \(wall clock\)/ { n = split($2, t, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + t[i] }
              /Maximum resident set size/ { kb = $2 }
              END { print s, kb }' time.txt >>"$into"
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

: >vexfx.runs
: >ffmpeg.runs
for ((i = 0; i < runs; i++)); do
  measure vexfx.runs "${vexfx_job[@]}"
  measure ffmpeg.runs "${ffmpeg_job[@]}"
done

frames() { ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames,width,height \
  -of csv=p=0 "$1"; }
vexfx_frames=$(frames vexfx.mp4)
ffmpeg_frames=$(frames ffmpeg.mp4)

vexfx_wall=$(cut -d' ' -f1 vexfx.runs | median)
ffmpeg_wall=$(cut -d' ' -f1 ffmpeg.runs | median)
vexfx_kb=$(cut -d' ' -f2 vexfx.runs | median)
ffmpeg_kb=$(cut -d' ' -f2 ffmpeg.runs | median)

# The summary, and the exit status: 1 when a target is missed.
awk -v runs="$runs" -v cpus="$(nproc)" -v vw="$vexfx_wall" -v fw="$ffmpeg_wall" -v vk="$vexfx_kb" -v fk="$ffmpeg_kb" \
  -v vf="$vexfx_frames" -v ff="$ffmpeg_frames" 'BEGIN {
  printf "\nhost_vs_ffmpeg: 300 frames 1920x1080 H.264 -> edge -> 320x240 H.264 (crf 18, medium, 4 x264 threads),\n"
  printf "  median of %d runs each, %d processors\n", runs, cpus
  printf "  %-8s %10s %12s   %s\n", "", "wall s", "peak MB", "width,height,frames"
  printf "  %-8s %10.2f %12.1f   %s\n", "vexfx", vw, vk / 1024, vf
  printf "  %-8s %10.2f %12.1f   %s\n", "ffmpeg", fw, fk / 1024, ff
  speed = fw / vw; memory = vk / fk; missed = 0
  printf "  vexfx is %.2fx as fast as ffmpeg (target >= 1.5x): %s\n", speed, (speed >= 1.5 ? "ok" : "MISSED")
  printf "  vexfx peak memory is %.2fx ffmpeg\047s (target <= 1.0x): %s\n", memory, (memory <= 1.0 ? "ok" : "MISSED")
  if (vf != "320,240,300" || ff != "320,240,300") { print "  the outputs are not both 300 frames of 320 x 240: MISSED"; missed = 1 }
  exit (speed < 1.5 || memory > 1.0 || missed) ? 1 : 0
}'
