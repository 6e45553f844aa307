#!/usr/bin/env bash
# Installs what building and testing Corvane needs on a fresh Debian machine: the
# compiler, CMake, GoogleTest, the LHA peers the interop tests run (lhasa reads archives,
# jlha (Java) writes them, unar's lsar lists names as LHa for UNIX means them), and clang
# with its libFuzzer runtime for the fuzz run in CI; bsdtar (libarchive) and 7-Zip also
# extract the archives the component saves.
#   scripts/setup.sh --windows  instead, what scripts/test-windows.sh needs: the
#                               Windows cross-compilers (mingw-w64 for 64-bit and 32-bit
#                               Windows, POSIX threads, widl), NSIS, 64-bit and 32-bit Wine,
#                               and of the Linux set only the compiler, CMake and lhasa (the
#                               Linux tool and lhasa are what the Windows runs compare with)
# Packages already present are left alone; installing needs root (or sudo).
set -euo pipefail

# pkgconf: the install test builds a small client with pkg-config. The Python package
# (python/) is built with pybind11 for Debian's python3 and tested with pytest, its Dask
# listing on a distributed cluster (with pandas).
packages=(g++ cmake make libgtest-dev pkgconf lhasa jlha-utils unar clang libarchive-tools 7zip
  python3-dev python3-pybind11 python3-pytest python3-dask python3-distributed python3-pandas)
if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive

install_missing() {
  local missing=()
  for p in "$@"; do
    dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

if [ "${1:-}" != "--windows" ]; then
  install_missing "${packages[@]}"
  # libFuzzer comes with the compiler-rt package of clang's own major version.
  clang_major=$(clang -dumpversion | cut -d. -f1)
  install_missing "libclang-rt-${clang_major}-dev"
else
  install_missing g++ cmake make lhasa
  # 32-bit Windows programs run in the same Wine prefix with Debian's i386 Wine.
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    $sudo dpkg --add-architecture i386
    $sudo apt-get update -qq
  fi
  install_missing g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix mingw-w64-tools nsis wine64 \
    wine32:i386
fi
