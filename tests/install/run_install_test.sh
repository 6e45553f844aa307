#!/usr/bin/env bash
# Installs the build tree into a scratch prefix and uses it as a library user would:
# a tiny client copied out of the source tree is built against the installed tree with
# find_package alone and with pkg-config alone (no flags of its own: the C++ standard
# comes from the package), and both run; the platform library carries its versioned
# name; the paths the package gives are normalised; the installed tool keeps its
# registration where the README says and registers again after the prefix moves.
#   run_install_test.sh BUILD_DIR SOURCE_DIR ARCHIVE
set -euo pipefail
build=$1 source=$2 archive=$3
scratch=$(cd "$(mktemp -d)" && pwd -P)
trap 'rm -rf "$scratch"' EXIT
prefix=$scratch/prefix
export CORVANE_REGISTRY=:memory:
fail() { echo "$*"; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null
for f in lib/Corvane.so lib/libcorvane_platform.so lib/libcorvane_platform.so.1 \
         lib/libcorvane_platform.so.1.0 bin/corvane include/corvane/corvane.h \
         include/corvane/automation/interfaces.h include/corvane/platform/com_runtime.h \
         lib/cmake/Corvane/CorvaneConfig.cmake lib/pkgconfig/corvane.pc; do
  [ -e "$prefix/$f" ] || fail "missing from the installed tree: $f"
done
soname=$(readelf -d "$prefix/lib/libcorvane_platform.so.1.0" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
[ "$soname" = libcorvane_platform.so.1 ] || fail "the platform library's SONAME is '$soname'"
expected="8 empty.txt"

# Every installed header compiles on its own, with only the installed tree to include.
include=$prefix/include/corvane
find "$include" -name '*.h' -print0 | xargs -0 -P 4 -I{} \
  sh -c 'c++ -std=c++20 -fsyntax-only -x c++ -I "$1" "$2" || { echo "not on its own: $2"; exit 255; }' \
  sh "$include" {} || fail "an installed header does not compile on its own"

# The client's sources, away from the source tree and its headers.
cp -r "$source/tests/install/client" "$scratch/client-src"

# find_package
cmake -S "$scratch/client-src" -B "$scratch/cmake-client" -DCMAKE_PREFIX_PATH="$prefix" \
  >/dev/null
cmake --build "$scratch/cmake-client" >/dev/null
module=$(cat "$scratch/cmake-client/module_path.txt")
[ "$module" = "$prefix/lib/Corvane.so" ] || fail "CORVANE_MODULE is $module"
readelf -d "$scratch/cmake-client/client" | grep -q 'NEEDED.*\[libcorvane_platform\.so\.1\]' ||
  fail "the find_package client does not need libcorvane_platform.so.1"
out=$("$scratch/cmake-client/client" "$module" "$archive")
[ "$out" = "$expected" ] || fail "find_package client printed: $out"

# pkg-config
export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
module=$(pkg-config --variable=module corvane)
[ "$module" = "$prefix/lib/Corvane.so" ] || fail "pkg-config's module is $module"
# shellcheck disable=SC2046  # the flags are separate words
c++ "$scratch/client-src/client.cpp" -o "$scratch/pc-client" $(pkg-config --cflags --libs corvane)
out=$("$scratch/pc-client" "$module" "$archive")
[ "$out" = "$expected" ] || fail "pkg-config client printed: $out"

# The installed tool finds its module and registers it on first use, in the registry
# file $XDG_CONFIG_HOME/corvane/registry, or ~/.config/corvane/registry without it.
home=$scratch/home xdg=$scratch/config
list() {  # list TOOL [NAME=VALUE...]: the tool's listing, with only those variables set
  local tool=$1
  shift
  env -u CORVANE_REGISTRY -u XDG_CONFIG_HOME HOME="$home" "$@" "$tool" l "$archive" |
    grep -q "8 files" || fail "installed tool failed: $tool"
}
list "$prefix/bin/corvane" XDG_CONFIG_HOME="$xdg"
grep -qF "$prefix/lib/Corvane.so" "$xdg/corvane/registry" ||
  fail "the registry in \$XDG_CONFIG_HOME does not name the installed module"
[ ! -e "$home/.config" ] || fail "the tool wrote ~/.config although XDG_CONFIG_HOME is set"
list "$prefix/bin/corvane"
grep -qF "$prefix/lib/Corvane.so" "$home/.config/corvane/registry" ||
  fail "the registry in ~/.config does not name the installed module"

# Objects created through the registry come from the module it names: after the prefix
# moves, the tool registers its module again under the new path.
mv "$prefix" "$scratch/moved"
list "$scratch/moved/bin/corvane" XDG_CONFIG_HOME="$xdg"
grep -qF "$scratch/moved/lib/Corvane.so" "$xdg/corvane/registry" ||
  fail "the moved tool did not register its module again"
grep -qF "$prefix/lib/Corvane.so" "$xdg/corvane/registry" &&
  fail "the registry still names the module's old path"
echo "installed tree works"
