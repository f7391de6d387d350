#!/usr/bin/env bash
# The quality and cost of each libswscale filter bringing 1080p video down into the modules' frame, on
# pictures made here with FFmpeg (H.264 at crf 12, as a camera or a download would give them):
#   testsrc2  FFmpeg's test card: bars, gradients, text, moving shapes (sharp-edged graphics);
#   mandel    a Mandelbrot set (fine detail at every scale);
#   pink      a sum of sines whose amplitude falls with frequency as in photographs (about 1/f);
#   zone      a zone plate reaching almost the source's Nyquist frequency: what each filter lets alias.
# Each is measured at 320 x 180 (a 16:9 picture padded into the frame, the default) and at 320 x 240
# (stretched). See bench/scale_quality.cpp for the references and the columns.
#
#   bench/scale_quality.sh [BUILD_FOLDER] [FRAMES]
set -euo pipefail

build=${1:-build}
frames=${2:-10}
tool=$(cd "$build/bin" && pwd)/vexfx_scale_quality
[ -x "$tool" ] || { echo "scale_quality: no $tool (make build)" >&2; exit 1; }
work=$(mktemp -d /tmp/vexfx-scale-quality-XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work"

make_input() {
  ffmpeg -v error -f lavfi -i "$2" -frames:v "$frames" -c:v libx264 -preset veryfast -crf 12 -pix_fmt yuv420p "$1.mp4"
}
make_input testsrc2 testsrc2=size=1920x1080:rate=30
make_input mandel mandelbrot=size=1920x1080:rate=30
# Octaves of about 0.002 to 0.24 cycles per pixel in different directions, each 0.6 of the one below.
make_input pink "color=gray:s=1920x1080:r=30,format=yuv420p,geq=lum='128+48*sin(0.011*(X+3*N)+0.3)\
+29*sin(0.023*(0.8*X+0.6*Y)+1.1)+17*sin(0.047*(0.3*X-0.95*Y)+2.0)+10*sin(0.095*(-0.7*X+0.7*Y)+0.7)\
+6.2*sin(0.19*(0.96*X+0.28*Y)+1.9)+3.7*sin(0.38*(0.2*X+0.98*Y)+0.2)+2.2*sin(0.76*(-0.9*X+0.44*Y)+2.6)\
+1.3*sin(1.5*(0.6*X-0.8*Y)+1.3)':cb='128+20*sin(0.017*(Y+2*N))+8*sin(0.07*(X-Y))':\
cr='128+20*sin(0.013*(X-N))+8*sin(0.09*(X+Y))'"
# Phase pi r^2 / k: the local frequency r / k cycles per pixel is 0.46 in the corners of the first frame.
make_input zone "color=black:s=1920x1080:r=30,format=yuv420p,\
geq=lum='128+110*cos(PI*((X-960)*(X-960)+(Y-540)*(Y-540))/(2400+60*N))':cb=128:cr=128"

for size in 320x180 320x240; do
  echo
  "$tool" --size "$size" --frames "$frames" testsrc2.mp4 mandel.mp4 pink.mp4 zone.mp4
done
