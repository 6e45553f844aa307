#!/usr/bin/env bash
# Cross-builds the component for Windows with mingw-w64, from the same sources as the
# Linux build: Corvane.dll (the in-process server) and corvane.exe, for 64-bit Windows in
# build-windows/bin and for 32-bit Windows in build-windows32/bin; with both, the installer
# that carries them (makensis): build-windows/corvane-VERSION-setup.exe.
#   scripts/build-windows.sh [x86_64|i686|all]   (all, the default, builds both)
set -euo pipefail
cd "$(dirname "$0")/.."
arch=${1:-all}
case "$arch" in
  x86_64 | i686 | all) ;;
  *) echo "usage: $0 [x86_64|i686|all]" >&2; exit 2 ;;
esac
scripts/setup.sh --windows
build() {  # arch build-folder
  cmake -S . -B "$2" -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-$1.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DCORVANE_TESTS=OFF -DCORVANE_WARNINGS_AS_ERRORS=ON >/dev/null
  cmake --build "$2" -j"${CORVANE_JOBS:-8}"
}
dirs=()
if [ "$arch" != i686 ]; then build x86_64 build-windows; dirs+=(build-windows); fi
if [ "$arch" != x86_64 ]; then build i686 build-windows32; dirs+=(build-windows32); fi
# The shipped files, stripped, and the debug information kept beside them.
for dir in "${dirs[@]}"; do
  for file in Corvane.dll corvane.exe; do
    printf '%-32s %9d bytes (debug information beside it: %d bytes)\n' "$dir/bin/$file" \
      "$(stat -c %s "$dir/bin/$file")" "$(stat -c %s "$dir/bin/$file.debug")"
  done
done
if [ "$arch" = all ]; then
  version=$(sed -n 's/^project(Corvane VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)
  setup=build-windows/corvane-$version-setup.exe
  makensis -V2 -DVERSION="$version" -DBIN64="$PWD/build-windows/bin" \
    -DBIN32="$PWD/build-windows32/bin" -DREADME="$PWD/installer/README.txt" \
    -DOUTFILE="$PWD/$setup" installer/corvane.nsi
  printf '%-32s %9d bytes\n' "$setup" "$(stat -c %s "$setup")"
fi
