#!/usr/bin/env bash
# Sets up and builds, then runs every test headless: the host and page suites
# under Xvfb, the sanitizer build of the host tests, and short fuzz runs. The
# Release type is built too, so that a packager's build keeps building.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

jobs=$(nproc)

# A packager's Release build, with every warning an error: GCC at -O3 warns
# where -O2 does not. Built, not tested: the same sources' tests run in build/.
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build-release

# ASan+UBSan build of the host tests and the fuzz targets (clang, no shell).
CC=clang CXX=clang++ cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DQW_SANITIZE=ON -DQW_WITH_SHELL=OFF -DQW_FUZZ=ON -DQW_BENCH=OFF
cmake --build build-asan

# A private X server for the window, the web view and headless Chromium.
display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1600x1200x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true' EXIT
for _ in $(seq 50); do xdpyinfo -display "$display" >/dev/null 2>&1 && break; sleep 0.1; done
export DISPLAY=$display

status=0
# Unit tests in parallel; the real windows one at a time and the browser
# suites two at a time, since they measure a loaded machine otherwise.
ctest --test-dir build --output-on-failure -j "$jobs" -L unit || status=1
ctest --test-dir build --output-on-failure -j 1 -L functional || status=1
ctest --test-dir build --output-on-failure -j 2 -L page || status=1
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs" || status=1
bash scripts/fuzz.sh build-asan || status=1
exit $status
