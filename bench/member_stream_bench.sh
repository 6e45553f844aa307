#!/usr/bin/env bash
# Peak memory of corvane t and p on one large -lh5- member (a repeating pattern, made by
# make_stream_archive through PackFrom and SaveToStream, a few MB packed), against an
# empty run of the tool and against lhasa and bsdtar on the same archive, each measured
# by GNU time's maximum resident set size. t and p unpack the member through UnpackTo, in
# the component's chunks; the figure to hold is the tool's peak minus the empty run's.
#   bench/member_stream_bench.sh [BUILD_DIR] [SIZE]   (default build/, 1992294400 bytes)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
size=${2:-1992294400}
[ -x "$build/bin/make_stream_archive" ] && [ -x "$build/bin/corvane" ] ||
  { echo "member_stream_bench.sh: build first (scripts/build.sh)" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "member_stream_bench.sh: GNU time is needed (apt-get install time)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/bin/make_stream_archive" "$work/large.lzh" "$size"
"$build/bin/make_stream_archive" "$work/empty.lzh" 0
printf 'member of %d bytes, archive of %d bytes\n' "$size" "$(stat -c %s "$work/large.lzh")"

# Peak resident memory (KiB) and wall seconds of a command whose output is thrown away.
measure() {
  /usr/bin/time -f '%M %e' -o "$work/time" "$@" >/dev/null 2>"$work/err" || true
  cat "$work/time" | tail -n 1
}
row() {  # label command...
  local label=$1
  shift
  read -r kib seconds <<<"$(measure "$@")"
  printf '%-28s %10d KiB %8.2f s\n' "$label" "$kib" "$seconds"
  last=$kib
}
row "corvane t (empty archive)" "$build/bin/corvane" t "$work/empty.lzh"
empty=$last
row "corvane t" "$build/bin/corvane" t "$work/large.lzh"
t=$last
row "corvane p" "$build/bin/corvane" p "$work/large.lzh"
p=$last
command -v lhasa >/dev/null && row "lhasa t" lhasa t "$work/large.lzh"
command -v bsdtar >/dev/null && row "bsdtar -xOf" bsdtar -xOf "$work/large.lzh"
printf 'corvane t: %d KiB above the empty run; p: %d KiB (target: at most 16384)\n' \
  $((t - empty)) $((p - empty))
