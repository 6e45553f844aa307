#!/usr/bin/env bash
# Fails when a .cpp file of the tree is named by no CMakeLists.txt (or by a script that
# builds it): the build lists its sources explicitly, so a new file that is not added to a
# list would silently not be built.
set -euo pipefail
cd "$(dirname "$0")/.."
lists="$(find . -name CMakeLists.txt -not -path './build*' -not -path './.git/*') $(ls scripts/*.sh)"
status=0
while read -r file; do
  name=$(basename "$file")
  grep -qE "(^|[[:space:]/(])${name//./\\.}([[:space:])]|$)" $lists || { echo "$file: in no CMakeLists.txt source list" >&2; status=1; }
done < <(find archive automation bench cli codec component format os platform python tests \
  -name '*.cpp' -not -path 'tests/corpus/*')
[ $status -eq 0 ] && echo "check-source-lists: every source file is listed"
exit $status
