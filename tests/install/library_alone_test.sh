#!/usr/bin/env bash
# The library builds without the test tool set: with CORVANE_TESTS=OFF the build is
# configured although GoogleTest cannot be found (CMake is told it is absent), while
# with the tests on that same configuration is refused, so the check can fail.
#   library_alone_test.sh SOURCE_DIR
set -euo pipefail
source=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
without_gtest=(-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_BUILD_TYPE=Release)

if ! cmake -S "$source" -B "$scratch/alone" -DCORVANE_TESTS=OFF "${without_gtest[@]}" \
  >"$scratch/alone.log" 2>&1; then
  cat "$scratch/alone.log"
  echo "CORVANE_TESTS=OFF still needs GoogleTest"
  exit 1
fi
if cmake -S "$source" -B "$scratch/tests" -DCORVANE_TESTS=ON "${without_gtest[@]}" \
  >"$scratch/tests.log" 2>&1; then
  echo "the tests were configured without GoogleTest: the check proves nothing"
  exit 1
fi
echo "the library configures without GoogleTest"
