#!/usr/bin/env bash
# The platform library exports exactly its export list: every symbol it defines for
# others is a function or class named in platform/exports.map (no helper, template
# instantiation or type information of its own), under the list's version node, and
# every name in the list is defined (no entry left behind by a rename).
#   exports_test.sh LIBRARY EXPORT_MAP
set -euo pipefail
library=$1 map=$2

names=$(sed -n 's/^ *corvane::\([A-Za-z0-9_]*\)\(\[!A-Za-z0-9_\]\*\|::\*\);$/\1/p' "$map" | sort -u)
node=$(sed -n 's/^\([A-Z0-9_]*\) {$/\1/p' "$map")
[ -n "$names" ] && [ -n "$node" ] || { echo "cannot read $map"; exit 1; }

status=0
symbols=$(nm -D --defined-only "$library" | awk '{print $3}')
while read -r symbol; do
  [ "$symbol" = "$node" ] && continue
  case $symbol in
    *@@"$node") ;;
    *) echo "not under version $node: $symbol"; status=1; continue ;;
  esac
  demangled=$(c++filt "${symbol%@@*}")
  name=$(sed -n 's/^corvane::\([A-Za-z0-9_]*\)\((\|\[abi:\|::\).*/\1/p' <<<"$demangled")
  if [ -z "$name" ] || ! grep -qx "$name" <<<"$names"; then
    echo "exported but not in the list: $demangled"
    status=1
  fi
done <<<"$symbols"

exported=$(c++filt <<<"$symbols" | sed -n 's/^corvane::\([A-Za-z0-9_]*\)\((\|\[abi:\|::\).*/\1/p' | sort -u)
for name in $names; do
  grep -qx "$name" <<<"$exported" || { echo "listed but not defined: $name"; status=1; }
done
[ $status -eq 0 ] && echo "$(wc -l <<<"$names") names exported, nothing else"
exit $status
