#!/usr/bin/env bash
# Cross-builds the Windows module (scripts/build-windows.sh) and runs its tests under Wine
# (tests/windows/run.sh): exports, regsvr32, the type library, VBScript and JScript
# clients, regsvr32 /u.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build-windows.sh
tests/windows/run.sh build-windows/bin
