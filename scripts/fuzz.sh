#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer and UndefinedBehaviorSanitizer)
# and runs them one after another, each seeded with its own corpus, tests/fuzz/corpus/TARGET:
#   unpack    hostile archives and member data, listed and unpacked
#   save      whatever loads is saved and loads back the same
#   pack      bytes packed come back unchanged
#   dispatch  calls by name through IDispatch::Invoke, with any arguments
# SECONDS (default 240) is the time of the whole run, shared evenly among the targets run
# (all four, or those named). A crash, leak, sanitizer report, timeout or running out of
# memory ends that target's run with its input in build-fuzz/ (crash-*, leak-*,
# timeout-*, oom-*); the other targets still run, and the script then fails. New inputs
# a run finds go to build-fuzz/findings/TARGET.
#   scripts/fuzz.sh [SECONDS] [TARGET...]
#
# --merge rewrites the seed corpus of each target named (all four if none): at most 48
# inputs, cut to 16 KiB, chosen greedily for the edges they reach among the candidates:
# the committed seeds, build-fuzz/findings/TARGET and, for unpack and save, the archives
# of tests/corpus and those tests/fuzz/seed_archives.cpp makes for the header forms the
# corpus lacks (with the code-page byte these targets read first). libFuzzer's merge
# (-set_cover_merge=1, counting edges only) runs every candidate and records the edges
# each reaches; the pick is its greedy set cover, stopped at 48 inputs, which reach
# nearly all of them. 16 KiB still holds several blocks of every method.
#   scripts/fuzz.sh --merge [TARGET...]
set -euo pipefail
cd "$(dirname "$0")/.."
dir=build-fuzz
all_targets=(unpack save pack dispatch)

merge=0
if [[ ${1:-} == --merge ]]; then
  merge=1
  shift
fi
seconds=240
if [[ $merge == 0 && ${1:-} =~ ^[0-9]+$ ]]; then
  seconds=$1
  shift
fi
targets=("$@")
[[ ${#targets[@]} -gt 0 ]] || targets=("${all_targets[@]}")
for target in "${targets[@]}"; do
  [[ " ${all_targets[*]} " == *" $target "* ]] || { echo "fuzz.sh: no target $target" >&2; exit 2; }
done

CXX=clang++ cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_FUZZ=ON \
  -DCORVANE_TESTS=OFF >/dev/null
cmake --build "$dir" -j"$(nproc)" --target seed_archives \
  "${targets[@]/%/_fuzzer}" >/dev/null

export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
# The largest input each target is given: whole archives and data beyond the -lh5-
# window for the first three; a call script needs far less.
max_len() { [[ $1 == dispatch ]] && echo 16384 || echo 65536; }

# Reads a libFuzzer merge control file (the count of inputs, the count already in the
# output, the inputs' paths, then an "FT index feature..." line per input run) and prints
# the paths of at most cap inputs, chosen greedily by the edges each adds to those chosen
# before. A stale gain is an upper bound of the true one (gains only shrink), so only
# inputs whose bound beats the best gain so far are counted again.
pick_seeds='
NR == 1 { count = $1; next }
NR == 2 { next }
NR <= count + 2 { path[NR - 3] = $0; next }
$1 == "FT" { features[$2] = ""; for (k = 3; k <= NF; k++) features[$2] = features[$2] " " $k
             bound[$2] = NF - 2 }
END {
  for (chosen = 0; chosen < cap; chosen++) {
    best = -1; bestGain = 0
    for (i in bound) {
      if (bound[i] <= bestGain) continue
      n = split(features[i], f, " "); gain = 0
      for (k = 1; k <= n; k++) if (!(f[k] in covered)) gain++
      bound[i] = gain
      if (gain > bestGain) { bestGain = gain; best = i }
    }
    if (best < 0) break
    n = split(features[best], f, " "); for (k = 1; k <= n; k++) covered[f[k]] = 1
    delete bound[best]
    print path[best]
  }
}'

if [[ $merge == 1 ]]; then
  candidates="$dir/candidates"
  rm -rf "$candidates"
  mkdir -p "$candidates/generated"
  "$dir/bin/seed_archives" "$candidates/generated" tests/corpus
  for target in "${targets[@]}"; do
    pool="$candidates/$target"
    mkdir -p "$pool" "$dir/findings/$target"
    if [[ $target == unpack || $target == save ]]; then
      # The first byte is even (the archive path) and picks the code page the
      # archive is read in: 0 for 1252, 2 for 932, 4 for 437, 6 for UTF-8.
      for f in $(find tests/corpus "$candidates/generated" -name '*.lz[hs]' -o -name '*.pma'); do
        seed="$pool/$(echo "$f" | tr '/' '_')"
        for codePage in 0 2 4 6; do
          { printf "\\$codePage"; cat "$f"; } > "$seed.$codePage"
        done
      done
    fi
    # Member seeds of the methods (their first byte is odd: the member path).
    [[ $target == unpack ]] && cp "$candidates/generated"/*.member "$pool"/
    seeds=tests/fuzz/corpus/$target
    mkdir -p "$seeds"
    control="$candidates/$target.control"
    mkdir -p "$candidates/$target.merged"
    "$dir/bin/${target}_fuzzer" -set_cover_merge=1 -use_counters=0 -max_len=16384 -timeout=10 \
      -rss_limit_mb=4096 -merge_control_file="$control" "$candidates/$target.merged" \
      "$seeds" "$dir/findings/$target" "$pool"
    picked="$candidates/$target.picked"
    mkdir -p "$picked"
    awk -v cap=48 "$pick_seeds" "$control" | while read -r input; do
      head -c 16384 "$input" > "$picked/next"
      mv "$picked/next" "$picked/$(sha1sum < "$picked/next" | cut -c1-40)"
    done
    rm -f "$seeds"/*
    cp "$picked"/* "$seeds"/
    echo "$target: $(ls "$seeds" | wc -l) seeds, $(du -sk "$seeds" | cut -f1) KiB"
  done
  exit 0
fi

share=$(( seconds / ${#targets[@]} ))
(( share > 0 )) || share=1
failed=()
for target in "${targets[@]}"; do
  mkdir -p "$dir/findings/$target"
  echo "== ${target}_fuzzer for $share s"
  if ! "$dir/bin/${target}_fuzzer" -max_total_time="$share" -max_len="$(max_len "$target")" \
      -timeout=10 -rss_limit_mb=4096 -print_final_stats=1 -artifact_prefix="$dir/" \
      "$dir/findings/$target" "tests/fuzz/corpus/$target"; then
    failed+=("$target")
  fi
done
if [[ ${#failed[@]} -gt 0 ]]; then
  echo "fuzz.sh: failed: ${failed[*]} (inputs in $dir/)" >&2
  exit 1
fi
