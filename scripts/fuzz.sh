#!/usr/bin/env bash
# Builds the libFuzzer target with clang (AddressSanitizer and UndefinedBehaviorSanitizer)
# and runs it for SECONDS (default 60), seeded with the corpus archives.
#   scripts/fuzz.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
dir=build-fuzz
CXX=clang++ cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_FUZZ=ON \
  -DCORVANE_TESTS=OFF >/dev/null
cmake --build "$dir" -j"$(nproc)" --target unpack_fuzzer
seeds="$dir/seeds"
mkdir -p "$seeds"
# Archive seeds take the even path: a 0 byte in front of each corpus archive, and a 2
# byte for the same archive read in code page 932.
for f in $(find tests/corpus -name '*.lz[hs]'); do
  seed="$seeds/$(echo "$f" | tr '/' '_')"
  { printf '\0'; cat "$f"; } > "$seed"
  { printf '\2'; cat "$f"; } > "$seed.932"
done
"$dir/bin/unpack_fuzzer" -max_total_time="$seconds" -max_len=65536 -timeout=10 \
  -rss_limit_mb=4096 "$dir/findings" "$seeds"
