#!/usr/bin/env bash
# Installs what building and testing Corvane needs on a fresh Debian machine: the
# compiler, CMake, GoogleTest, and the LHA peers the interop tests run: lhasa reads
# archives, jlha (Java) writes them, and lhasa, bsdtar (libarchive), 7-Zip and jlha all
# extract the archives the component saves.
# Packages already present are left alone; installing needs root (or sudo).
set -euo pipefail

packages=(g++ cmake make libgtest-dev lhasa jlha-utils libarchive-tools 7zip)
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
