#!/usr/bin/env bash
# Builds the libFuzzer target with clang (AddressSanitizer and UndefinedBehaviorSanitizer)
# and runs it for SECONDS (default 60), seeded with the corpus archives and with archives
# of the header forms and methods the corpus lacks, and with member seeds of the newer
# methods (tests/fuzz/seed_archives.cpp). A crash, leak,
# sanitizer report or hang ends the run with a non-zero status and leaves the input in
# build-fuzz/ (crash-*, leak-*, timeout-*).
#   scripts/fuzz.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
dir=build-fuzz
CXX=clang++ cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_FUZZ=ON \
  -DCORVANE_TESTS=OFF >/dev/null
cmake --build "$dir" -j"$(nproc)" --target unpack_fuzzer seed_archives
seeds="$dir/seeds"
generated="$dir/generated"
rm -rf "$seeds" "$generated"
mkdir -p "$seeds" "$generated" "$dir/findings"
"$dir/bin/seed_archives" "$generated" tests/corpus
# Archive seeds take the even path; the first byte also picks the code page the archive
# is read in: 0 for 1252, 2 for 932, 4 for 437, 6 for UTF-8. Member seeds (*.member)
# already start with the odd byte of the member path.
cp "$generated"/*.member "$seeds"/
for f in $(find tests/corpus "$generated" -name '*.lz[hs]' -o -name '*.pma'); do
  seed="$seeds/$(echo "$f" | tr '/' '_')"
  for codePage in 0 2 4 6; do
    { printf "\\$codePage"; cat "$f"; } > "$seed.$codePage"
  done
done
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
"$dir/bin/unpack_fuzzer" -max_total_time="$seconds" -max_len=65536 -timeout=10 \
  -rss_limit_mb=4096 -artifact_prefix="$dir/" "$dir/findings" "$seeds"
