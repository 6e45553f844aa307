#!/usr/bin/env bash
# corvane p on a 16 MiB -lh5- member: the whole process against the component's
# in-process unpack plus an empty run's start, and against bsdtar -xOf of the same
# archive. The member is C header text from /usr/include, packed at run time by jlha.
# hyperfine, when installed, then times the two commands again as a cross-check.
#   bench/print_bench.sh [BUILD_DIR] [ROUNDS]     (default build/, 15 rounds)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
rounds=${2:-15}
for tool in jlha bsdtar; do
  command -v "$tool" >/dev/null || { echo "print_bench.sh: $tool is needed" >&2; exit 1; }
done
[ -x "$build/bin/print_bench" ] || { echo "print_bench.sh: build first (scripts/build.sh)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# head closes the pipe after 16 MiB; cat's complaint about that is expected.
find /usr/include -type f -name '*.h' -print0 | sort -z | xargs -0 cat 2>/dev/null |
  head -c 16777216 >"$work/headers.txt" || true
: >"$work/empty.txt"
(cd "$work" && jlha co5 big.lzh headers.txt >/dev/null && jlha c empty.lzh empty.txt >/dev/null)
"$build/bin/corvane" p "$work/big.lzh" | cmp -s - "$work/headers.txt" ||
  { echo "print_bench.sh: corvane p does not give back the input" >&2; exit 1; }

"$build/bin/print_bench" "$PWD/$build/bin/corvane" "$work/big.lzh" "$work/empty.lzh" "$rounds"

if command -v hyperfine >/dev/null; then
  echo
  hyperfine -N --warmup 3 --runs "$rounds" --output=null \
    "$PWD/$build/bin/corvane p $work/big.lzh" "bsdtar -xOf $work/big.lzh" \
    "$PWD/$build/bin/corvane p $work/empty.lzh"
fi
