#!/usr/bin/env bash
# Installs what is missing, builds the default, asan and tsan presets, and runs every test:
# all of them on the default build, the fast ones and the fuzzer under AddressSanitizer +
# UBSan, and the concurrency-heavy subsystems under ThreadSanitizer. With NPLAYER_ARMHF=1
# also the 32-bit ARM cross build, with NPLAYER_ARM64=1 the 64-bit one, with NPLAYER_ARM=1
# (as CI runs it) both; each one's test preset runs under qemu the subset that README.md
# names.
set -euo pipefail
cd "$(dirname "$0")/.."
./tools/setup.sh

jobs=$(nproc)
# Most tests play clips in real time and spend their time waiting on the clock, so twice as
# many of them as there are cores keep the machine busy without starving any.
test_jobs=$((2 * jobs))
presets=(default asan tsan)
arm_presets=()
[[ "${NPLAYER_ARMHF:-0}" == 1 || "${NPLAYER_ARM:-0}" == 1 ]] && arm_presets+=(armhf)
[[ "${NPLAYER_ARM64:-0}" == 1 || "${NPLAYER_ARM:-0}" == 1 ]] && arm_presets+=(arm64)
presets+=("${arm_presets[@]}")
for preset in "${presets[@]}"; do
  cmake --preset "$preset" > /dev/null
  cmake --build --preset "$preset" -j "$jobs"
done

status=0
# Every parameterised test names its parameter in the listing; GoogleTest's fallback is a
# dump of the parameter's bytes, which says nothing.
if ctest --preset default -N | grep 'GetParam() = [0-9]*-byte object'; then
  echo "test.sh: parameters above print as raw bytes: give their type a PrintTo" >&2
  status=1
fi
# A merge's conflict markers once reached main inside documents, where no build notices them.
if git rev-parse --git-dir > /dev/null 2>&1 && git grep -nE '^(<{7}|>{7})( |$)' -- . ; then
  echo "test.sh: conflict markers above" >&2
  status=1
fi
ctest --preset default -j "$test_jobs" || status=1
ctest --preset asan -j "$test_jobs" -LE slow || status=1
# The parser's fuzzer, whose findings AddressSanitizer makes visible.
ctest --preset asan -R 'fuzz_' || status=1
ctest --preset tsan -j "$test_jobs" -L 'base|engine|audio|picture|playlist' -LE slow || status=1
# Under qemu the tests wait on the clock too, but each one costs far more CPU than natively:
# on 2 cores, four jobs took the armhf pass from 326 s to 218 s and three the arm64 one from
# 301 s to 233 s, while twice the cores on a loaded 13 overran some tests' real-time bounds.
arm_jobs=$((jobs + 2))
for preset in "${arm_presets[@]}"; do
  ctest --preset "$preset" -j "$arm_jobs" || status=1
done
exit $status
