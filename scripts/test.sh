#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test: a normal build
# (all tests), then an AddressSanitizer + UBSan build (all but the judges).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
jobs=$(nproc)

scripts/build.sh asan
(cd build/asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest -LE judge --output-on-failure -j "$jobs" --timeout 600)

scripts/build.sh release
(cd build/release && ctest --output-on-failure -j "$jobs" --timeout 900)
