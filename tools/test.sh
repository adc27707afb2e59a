#!/usr/bin/env bash
# Installs what is missing, builds the default, asan and tsan presets, and runs every test:
# all of them on the default build, the fast ones and the fuzzer under AddressSanitizer +
# UBSan, and the concurrency-heavy subsystems under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
./tools/setup.sh

jobs=$(nproc)
for preset in default asan tsan; do
  cmake --preset "$preset" > /dev/null
  cmake --build --preset "$preset" -j "$jobs"
done

status=0
ctest --preset default -j "$jobs" || status=1
ctest --preset asan -j "$jobs" -LE slow || status=1
# The parser's fuzzer, whose findings AddressSanitizer makes visible.
ctest --preset asan -R 'fuzz_' || status=1
ctest --preset tsan -j "$jobs" -L 'base|engine|audio|picture' -LE slow || status=1
exit $status
