#!/usr/bin/env bash
# corvane c and x of a tree of many small files (the system's C headers, /usr/include) and
# of one 200 MiB file, beside jlha and bsdtar (tar format, no compression) on the same
# trees in the same run: wall time and peak memory of each whole process
# (/usr/bin/time), and corvane's time as a share of the others'. A benchmark, not a
# test: it prints figures and checks only that each extraction gives the tree back.
# corvane-1 is corvane c --threads 1 (files packed one after another) beside the default
# (several files at once), on the headers; on one big file --threads changes nothing.
#   bench/tree_bench.sh [BUILD_DIR]     (default build/)
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(cd "${1:-build}" && pwd)
corvane=$build/bin/corvane
for tool in jlha bsdtar /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "tree_bench.sh: $tool is needed" >&2; exit 1; }
done
[ -x "$corvane" ] || { echo "tree_bench.sh: build first (scripts/build.sh)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/headers" "$work/big"
# The headers copied (links kept), so that every tool reads the same files from one disk.
cp -a /usr/include "$work/headers/include"
# 200 MiB of header text: compressible as source code is, not a repeat of one block.
find /usr/include -type f -name '*.h' -print0 | sort -z | xargs -0 cat 2>/dev/null >"$work/text"
while [ "$(stat -c %s "$work/text")" -lt 209715200 ]; do
  cat "$work/text" "$work/text" >"$work/text2" && mv "$work/text2" "$work/text"
done
head -c 209715200 "$work/text" >"$work/big/big.txt"
rm "$work/text"

# Runs a command in a folder under /usr/bin/time; prints "seconds peak-KiB".
measure() {
  local folder=$1
  shift
  (cd "$folder" && /usr/bin/time -f '%e %M' -o "$work/time" "$@" >/dev/null 2>"$work/err") ||
    echo "tree_bench.sh: $1 $2 exited with an error: $(tail -2 "$work/err" | tr '\n' ' ')" >&2
  tail -1 "$work/time"
}

printf '%-10s %-9s %-6s %9s %11s %12s\n' tree tool step seconds "peak MiB" "output MiB"
for tree in headers big; do
  input=include
  [ "$tree" = big ] && input=big.txt
  files=$(find "$work/$tree/$input" | wc -l)
  declare -A seconds=()
  for tool in corvane corvane-1 jlha bsdtar; do
    [ "$tree" = big ] && [ "$tool" = corvane-1 ] && continue
    case $tool in
      corvane) archive=$work/$tree.lzh; create=("$corvane" c -q "$archive" "$input")
               extract=("$corvane" x -q "$archive") ;;
      corvane-1) archive=$work/$tree-1.lzh; create=("$corvane" c -q --threads 1 "$archive" "$input")
                 extract=("$corvane" x -q "$archive") ;;
      jlha) archive=$work/$tree-jlha.lzh; create=(jlha cq "$archive" "$input")
            extract=(jlha xq "$archive") ;;
      bsdtar) archive=$work/$tree.tar; create=(bsdtar -cf "$archive" "$input")
              extract=(bsdtar -xf "$archive") ;;
    esac
    rm -f "$archive"
    read -r c_s c_kib < <(measure "$work/$tree" "${create[@]}")
    rm -rf "$work/out" && mkdir "$work/out"
    read -r x_s x_kib < <(measure "$work/out" "${extract[@]}")
    diff -r --no-dereference "$work/$tree/$input" "$work/out/$input" >/dev/null 2>&1 ||
      echo "tree_bench.sh: $tool x did not give the $tree tree back exactly" >&2
    size=$(stat -c %s "$archive")
    printf '%-10s %-9s %-6s %9.2f %11.1f %12.1f\n' "$tree" "$tool" c "$c_s" \
      "$(echo "$c_kib/1024" | bc -l)" "$(echo "$size/1048576" | bc -l)"
    printf '%-10s %-9s %-6s %9.2f %11.1f\n' "$tree" "$tool" x "$x_s" "$(echo "$x_kib/1024" | bc -l)"
    seconds[$tool-c]=$c_s
    seconds[$tool-x]=$x_s
  done
  if [ "$tree" = headers ]; then
    cmp -s "$work/$tree.lzh" "$work/$tree-1.lzh" ||
      echo "tree_bench.sh: c and c --threads 1 wrote different archives" >&2
    printf '%s, c: one thread takes %.2fx the default'"'"'s time (%s processors)\n' \
      "$tree ($files paths)" "$(echo "${seconds[corvane-1-c]}/(${seconds[corvane-c]}+0.001)" | bc -l)" \
      "$(nproc)"
  fi
  for step in c x; do
    printf '%s, %s: jlha takes %.2fx corvane'"'"'s time, bsdtar %.2fx\n' "$tree ($files paths)" \
      "$step" "$(echo "${seconds[jlha-$step]}/(${seconds[corvane-$step]}+0.001)" | bc -l)" \
      "$(echo "${seconds[bsdtar-$step]}/(${seconds[corvane-$step]}+0.001)" | bc -l)"
  done
  rm -rf "$work/out"
done
