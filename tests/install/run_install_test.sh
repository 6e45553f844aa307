#!/usr/bin/env bash
# Installs the build tree into a scratch prefix, builds a tiny client against the
# installed tree with find_package and with pkg-config, and runs both and the installed
# tool.
#   run_install_test.sh BUILD_DIR SOURCE_DIR ARCHIVE
set -euo pipefail
build=$1 source=$2 archive=$3
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
prefix=$scratch/prefix
export CORVANE_REGISTRY=:memory:

cmake --install "$build" --prefix "$prefix" >/dev/null
for f in lib/Corvane.so lib/libcorvane_platform.so bin/corvane include/corvane/corvane.h \
         include/corvane/automation/interfaces.h include/corvane/platform/com_runtime.h \
         lib/cmake/Corvane/CorvaneConfig.cmake lib/pkgconfig/corvane.pc; do
  [ -e "$prefix/$f" ] || { echo "missing from the installed tree: $f"; exit 1; }
done
expected="8 empty.txt"

# find_package
cmake -S "$source/tests/install/client" -B "$scratch/cmake-client" \
  -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$scratch/cmake-client" >/dev/null
module=$(cat "$scratch/cmake-client/module_path.txt")
[ "$module" = "$prefix/lib/Corvane.so" ] || { echo "CORVANE_MODULE is $module"; exit 1; }
out=$("$scratch/cmake-client/client" "$module" "$archive")
[ "$out" = "$expected" ] || { echo "find_package client printed: $out"; exit 1; }

# pkg-config
export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
module=$(pkg-config --variable=module corvane)
c++ -std=c++20 "$source/tests/install/client/client.cpp" -o "$scratch/pc-client" \
  $(pkg-config --cflags --libs corvane)
out=$("$scratch/pc-client" "$module" "$archive")
[ "$out" = "$expected" ] || { echo "pkg-config client printed: $out"; exit 1; }

# The installed tool finds its module and registers it on first use.
"$prefix/bin/corvane" l "$archive" | grep -q "8 files" || { echo "installed tool failed"; exit 1; }
echo "installed tree works"
