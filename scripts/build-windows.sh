#!/usr/bin/env bash
# Cross-builds the component for 64-bit Windows with mingw-w64: build-windows/bin/Corvane.dll
# (the in-process server) and build-windows/bin/corvane.exe, from the same sources as the
# Linux build.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --windows
dir=build-windows
cmake -S . -B "$dir" -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DCORVANE_TESTS=OFF -DCORVANE_WARNINGS_AS_ERRORS=ON >/dev/null
cmake --build "$dir" -j"${CORVANE_JOBS:-8}"
