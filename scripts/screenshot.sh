#!/usr/bin/env bash
# Saves a picture of the main window as it opens on a virtual display.
#   scripts/screenshot.sh OUT.png
# The virtual screen is 1920x1080 unless QUARN_SCREEN_SIZE names another (1366x768, say).
# Builds the program in build/ (or $QUARN_BUILD_DIR) when it is missing. With ImageMagick or xwd the whole virtual
# screen is taken; otherwise the window saves itself (QUARN_SCREENSHOT) once shown.
# QUARN_SCREENSHOT_JOB=1 presses Start on the saved job last used and takes the picture a few
# seconds into the job; QUARN_SCREENSHOT_OPTIONS=FILE.png saves that job's Options dialog too.
# Both take the window's own picture.
set -euo pipefail
out="${1:?usage: scripts/screenshot.sh OUT.png}"
case "$out" in /*) ;; *) out="$PWD/$out" ;; esac
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${QUARN_BUILD_DIR:-$root/build}"
exe="${QUARN_EXE:-$build/quarn-indexer}"
screen="${QUARN_SCREEN_SIZE:-1920x1080}x24"

if [ ! -x "$exe" ]; then
  [ -f "$build/build.ninja" ] || cmake -S "$root" -B "$build" -G Ninja >/dev/null
  cmake --build "$build" --target quarn-indexer -- -j2
fi

# A real ImageMagick, not a stand-in that only converts.
has_imagemagick() { command -v import >/dev/null && convert -version 2>/dev/null | grep -q ImageMagick; }

cd "$build"
rm -f "$out"
if [ -z "${QUARN_SCREENSHOT_JOB:-}${QUARN_SCREENSHOT_OPTIONS:-}" ] &&
  { has_imagemagick || command -v xwd >/dev/null; }; then
  xvfb-run -a -s "-screen 0 $screen" bash -c '
    "$1" & app=$!
    sleep 3
    if command -v import >/dev/null; then import -window root "$2"; else xwd -root -silent | convert xwd:- "$2"; fi
    kill "$app"; wait "$app" 2>/dev/null || true' _ "$exe" "$out"
else
  QUARN_SCREENSHOT="$out" xvfb-run -a -s "-screen 0 $screen" "$exe"
fi
# Every path above can end without a picture (xwd piped into a stand-in convert, a window that
# never showed): say so rather than claim a file that is not there.
if [ ! -s "$out" ]; then
  echo "scripts/screenshot.sh: no picture was written to $out (install imagemagick, or check that the window opens under xvfb-run)" >&2
  exit 1
fi
echo "saved $out"
