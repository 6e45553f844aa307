#!/usr/bin/env bash
# Cross-builds the Windows module and tool for 64-bit and 32-bit Windows
# (scripts/build-windows.sh) and runs their tests under Wine, both modules registered side
# by side (tests/windows/run.sh): exports, regsvr32, the type library, VBScript and JScript
# clients, corvane.exe against the Linux tool (built here in build/ when missing or out of
# date), regsvr32 /u; then the installer (tests/windows/installer_test.sh): silent install,
# both script hosts by ProgID, silent uninstall, nothing left.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build-windows.sh
if [ ! -f build/CMakeCache.txt ]; then
  cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DCORVANE_WARNINGS_AS_ERRORS=ON >/dev/null
fi
cmake --build build --target corvane -j"${CORVANE_JOBS:-8}" >/dev/null
CORVANE_LINUX_TOOL=$PWD/build/bin/corvane tests/windows/run.sh build-windows/bin build-windows32/bin
CORVANE_LINUX_TOOL=$PWD/build/bin/corvane tests/windows/installer_test.sh \
  "build-windows/corvane-$(sed -n 's/^project(Corvane VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)-setup.exe"
