#!/usr/bin/env bash
# Sets up the machine if needed, builds Corvane and runs the whole test suite.
#   scripts/test.sh             release build in build/
#   scripts/test.sh --sanitize  AddressSanitizer + UndefinedBehaviorSanitizer in build-sanitize/
#   scripts/test.sh --tsan      ThreadSanitizer in build-tsan/
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

if [ "${1:-}" = "--sanitize" ]; then
  dir=build-sanitize
  flags=(-DCMAKE_BUILD_TYPE=Debug -DCORVANE_SANITIZE=ON -DCORVANE_WARNINGS_AS_ERRORS=ON)
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
elif [ "${1:-}" = "--tsan" ]; then
  dir=build-tsan
  flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_TSAN=ON -DCORVANE_WARNINGS_AS_ERRORS=ON)
  export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
else
  dir=build
  flags=(-DCMAKE_BUILD_TYPE=Release -DCORVANE_WARNINGS_AS_ERRORS=ON)
fi

# Missing peers fail the interop tests instead of skipping them.
export CORVANE_REQUIRE_PEERS=1
cmake -S . -B "$dir" "${flags[@]}" >/dev/null
cmake --build "$dir" -j"$(nproc)"
ctest --test-dir "$dir" --output-on-failure -j"$(nproc)"
