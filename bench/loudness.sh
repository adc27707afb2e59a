#!/usr/bin/env bash
# The ad loudness measure's CPU time per second of sound, beside FFmpeg's own decode and
# ebur128 meter; see bench/README.md.
# Usage: bench/loudness.sh     (builds build/default's loudness_bench, makes the clips)
set -euo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BENCH_BUILD:-$repo/build/default}
cd "$repo"
cmake --build "$build" --target loudness_bench >/dev/null
"$repo/tools/make_test_media.sh" "$build/media" --bench
m=$build/media
"$build/bin/loudness_bench" "$m/ad_loud_tone.mp4" "$m/ad_pink.mp4" "$m/long.mp4" "$m/bench720.mp4"
