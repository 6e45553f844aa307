#!/usr/bin/env bash
# Sets up the machine if needed and builds Corvane (release) into build/.
# The tool is then build/bin/corvane.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)"
