#!/usr/bin/env bash
# Peak resident memory and wall time of the tool's c, t and x on one member of a
# repeating text pattern, against an empty run of the tool and against the peers on the
# same data: lhasa t and x, bsdtar reading the same archive, and tar packing the same file
# (no peer here writes LHA). The figures to hold are the tool's peaks minus the empty
# run's (target: at most 16 MiB).
#   bench/tool_stream_bench.sh [BUILD_DIR] [SIZE...]   (default build/, 200 MiB and 4.5 GiB)
# Each size needs about three times its bytes of free disk in $TMPDIR.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
shift || true
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=($((200 << 20)) $(((9 << 29) + 7)))
tool=$(realpath "$build/bin/corvane")
[ -x "$tool" ] || { echo "tool_stream_bench.sh: build first (scripts/build.sh)" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "tool_stream_bench.sh: GNU time is needed" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
measure() {  # label command...: one row, the peak in KiB kept in $last
  local label=$1
  shift
  /usr/bin/time -f '%M %e' -o "$work/time" "$@" >/dev/null 2>"$work/err" || true
  read -r kib seconds <<<"$(tail -n 1 "$work/time")"
  printf '%-26s %10d KiB %8.2f s\n' "$label" "$kib" "$seconds"
  last=$kib
}

: >"$work/nothing"
(cd "$work" && "$tool" c -q empty.lzh nothing)
for size in "${sizes[@]}"; do
  free=$(df --output=avail -B1 "$work" | tail -n 1)
  if [ "$free" -lt $((3 * size)) ]; then
    echo "member of $size bytes: skipped, $free bytes free in $work"
    continue
  fi
  yes 'a repeating line of the pattern, 0123456789 ABCDEFGHIJKLMNOP' | head -c "$size" \
    >"$work/data.txt" || true
  echo "member of $size bytes"
  measure "corvane t (empty archive)" "$tool" t "$work/empty.lzh"
  empty=$last
  cd "$work"
  measure "corvane c" "$tool" c -q data.lzh data.txt
  c=$last
  measure "tar -cf" tar -cf data.tar data.txt
  rm -f data.tar
  cd - >/dev/null
  printf '%-26s %10d bytes\n' "archive" "$(stat -c %s "$work/data.lzh")"
  rm -f "$work/data.txt"
  measure "corvane t" "$tool" t "$work/data.lzh"
  t=$last
  command -v lhasa >/dev/null && measure "lhasa t" lhasa t "$work/data.lzh"
  command -v bsdtar >/dev/null && measure "bsdtar -xOf" bsdtar -xOf "$work/data.lzh"
  measure "corvane x" "$tool" x -q -C "$work/x" "$work/data.lzh"
  x=$last
  rm -rf "$work/x"
  if command -v lhasa >/dev/null; then
    mkdir -p "$work/x"
    measure "lhasa x" lhasa "xqw=$work/x" "$work/data.lzh"
    rm -rf "$work/x"
  fi
  if command -v bsdtar >/dev/null; then
    mkdir -p "$work/x"
    measure "bsdtar -xf" bsdtar -xf "$work/data.lzh" -C "$work/x"
    rm -rf "$work/x"
  fi
  printf 'above the empty run: c %d KiB, t %d KiB, x %d KiB (target: at most 16384)\n' \
    $((c - empty)) $((t - empty)) $((x - empty))
  rm -f "$work/data.lzh"
done
