#!/usr/bin/env bash
# Builds one libFuzzer target with clang in build-fuzz/ and runs it for a while.
#   scripts/fuzz.sh TARGET [SECONDS]      for example: scripts/fuzz.sh url_fuzz 60
# New inputs are kept in build-fuzz/corpus/TARGET, crashing inputs in build-fuzz/artifacts/;
# fuzz/TARGET_seeds, when present, seeds the run. Reproduce a crash with
#   build-fuzz/fuzz/TARGET build-fuzz/artifacts/TARGET-crash-...
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
target="${1:?usage: scripts/fuzz.sh TARGET [SECONDS]}"
seconds="${2:-60}"
build="$root/build-fuzz"

# The libraries get coverage instrumentation and the sanitizers too; the targets add the driver.
if [ ! -f "$build/build.ninja" ]; then
  CXX=clang++ cmake -S "$root" -B "$build" -G Ninja \
    -DQUARN_FUZZ=ON -DQUARN_TESTS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer" \
    >/dev/null
fi
cmake --build "$build" --target "$target" -- -j2

corpus="$build/corpus/$target"
mkdir -p "$corpus" "$build/artifacts"
inputs=("$corpus")
if [ -d "$root/fuzz/${target}_seeds" ]; then
  inputs+=("$root/fuzz/${target}_seeds")
fi
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
exec "$build/fuzz/$target" -max_total_time="$seconds" -print_final_stats=1 \
  -artifact_prefix="$build/artifacts/$target-" "${inputs[@]}"
