#!/usr/bin/env bash
# The CRC-16's AArch64 path (PMULL folding, chosen at run time): cross-compiles the CRC
# code with its standalone check for AArch64 and runs the check under qemu-user, on each
# processor model qemu offers (all of them have PMULL, so the folded path must be in use;
# the check compares the tables' path too). Installs the cross compiler and qemu-user
# when missing.
#   scripts/test-aarch64.sh [BUILD_DIR]     (default build-aarch64/)
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-build-aarch64}
if ! command -v aarch64-linux-gnu-g++ >/dev/null || ! command -v qemu-aarch64 >/dev/null; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq g++-aarch64-linux-gnu qemu-user >/dev/null
fi
mkdir -p "$out"
aarch64-linux-gnu-g++ -std=c++20 -O2 -Wall -Wextra -Werror -I. -static \
  format/crc16.cpp format/memory_file.cpp tests/format/crc16_folding_check.cpp \
  -o "$out/crc16_folding_check"
for cpu in max cortex-a53 cortex-a72 neoverse-n1; do
  echo "qemu-aarch64 -cpu $cpu:"
  qemu-aarch64 -cpu "$cpu" "$out/crc16_folding_check" yes
done
