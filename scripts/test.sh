#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test with ctest.
#   scripts/test.sh               the normal build in build/
#   scripts/test.sh --sanitize    AddressSanitizer + UBSan build in build-sanitize/
#   any other arguments are passed to ctest (for example -L url)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup.sh"

build="$root/build"
cmake_args=()
if [ "${1:-}" = "--sanitize" ]; then
  shift
  build="$root/build-sanitize"
  cmake_args=(-DQUARN_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug)
  export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
  export UBSAN_OPTIONS="print_stacktrace=1"
fi
"$root/scripts/build.sh" "$build" "${cmake_args[@]}"

# Qt's widgets run without a display in tests.
export QT_QPA_PLATFORM=offscreen
cd "$build"
ctest --output-on-failure --timeout 300 "$@"
