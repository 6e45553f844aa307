#!/usr/bin/env bash
# Sets up the machine if needed, builds Corvane and runs the whole test suite through the
# presets in CMakePresets.json (which hold the flags and the test environment):
#   scripts/test.sh             release build in build/
#   scripts/test.sh --sanitize  AddressSanitizer + UndefinedBehaviorSanitizer in build-sanitize/
#   scripts/test.sh --tsan      ThreadSanitizer in build-tsan/
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

case "${1:-}" in
  --sanitize) preset=sanitize ;;
  --tsan) preset=tsan ;;
  "") preset=release ;;
  *) echo "usage: scripts/test.sh [--sanitize|--tsan]" >&2; exit 2 ;;
esac

jobs=${CORVANE_JOBS:-$(nproc)}
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j"$jobs"
ctest --preset "$preset" -j"$jobs"
