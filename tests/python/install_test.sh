#!/usr/bin/env bash
# Installs the build tree into a scratch prefix and imports the package from there, away
# from the build tree: the extension finds the platform library and the module in the
# prefix's lib/ and reads an archive.
#   install_test.sh BUILD_DIR PYTHON SITE_DIR ARCHIVE
set -euo pipefail
build=$1 python=$2 site=$3 archive=$4
scratch=$(cd "$(mktemp -d)" && pwd -P)
trap 'rm -rf "$scratch"' EXIT
cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
for f in __init__.py __init__.pyi dask.py errors.py extract.py names.py py.typed; do
  [ -e "$scratch/prefix/$site/corvane/$f" ] || { echo "missing from the installed package: $f"; exit 1; }
done
cd "$scratch"
out=$(PYTHONPATH="$scratch/prefix/$site" "$python" -c '
import sys, corvane
assert corvane.__file__.startswith(sys.argv[2]), corvane.__file__
with corvane.open(sys.argv[1]) as archive:
    print(len(archive), archive[0].name, len(archive["text_large.txt"].read()))
' "$archive" "$scratch/prefix")
[ "$out" = "8 empty.txt 180078" ] || { echo "the installed package printed: $out"; exit 1; }
echo "the installed package reads archives"
