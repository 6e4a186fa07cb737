#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test with ctest.
#   scripts/test.sh               the normal build in build/
#   scripts/test.sh --sanitize    AddressSanitizer + UBSan build in build-sanitize/
#   scripts/test.sh --tsan        ThreadSanitizer build in build-tsan/ of the tests that start
#                                 no browser and no window (Qt is not built for it, and the
#                                 browser tests would take far longer); finds data races
#   any other arguments are passed to ctest (for example -L url, or -j1 to run one at a time)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup.sh"

build="$root/build"
cmake_args=()
# The normal build's tests run side by side, most of their time being the browser's: as many at
# a time as the machine has cores, at most four. The sanitizer builds run one at a time, their
# browser tests being slow enough alone. A -j given to this script overrides it.
jobs=$(nproc)
[ "$jobs" -gt 4 ] && jobs=4
if [ "${1:-}" = "--sanitize" ]; then
  shift
  jobs=1
  build="$root/build-sanitize"
  cmake_args=(-DQUARN_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug)
  export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
  export UBSAN_OPTIONS="print_stacktrace=1"
elif [ "${1:-}" = "--tsan" ]; then
  shift
  build="$root/build-tsan"
  # The test folders whose tests start no browser and no window.
  labels=(error text log settings state runtime url html http robots service upload report job)
  targets=()
  for label in "${labels[@]}"; do targets+=("${label}_tests"); done
  if [ ! -f "$build/build.ninja" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DQUARN_TSAN=ON -DCMAKE_BUILD_TYPE=Debug >/dev/null
  fi
  cmake --build "$build" --target "${targets[@]}" -- -j"$(nproc)"
  export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$root/tests/tsan.supp"
  cd "$build"
  label_pattern="^($(IFS='|'; echo "${labels[*]}"))\$"
  exec ctest --output-on-failure --timeout 300 -L "$label_pattern" "$@"
fi
"$root/scripts/build.sh" "$build" "${cmake_args[@]}"

# Qt's widgets run without a display in tests.
export QT_QPA_PLATFORM=offscreen
cd "$build"
ctest --output-on-failure --timeout 300 -j"$jobs" "$@"
