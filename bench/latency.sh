#!/usr/bin/env bash
# Lip sync at several output latencies of the audio device, measured from what was seen and
# heard (nplayer's --frames and --heard, analysed by av_marks), see bench/README.md.
# Usage: bench/latency.sh      (builds build/default's nplayer and av_marks, makes the clips)
#   BENCH_LATENCIES="0 40 200"  the latencies (ms);  BENCH_REPEATS=2  runs per latency;
#   BENCH_SPEED=1.5  the playback speed (default 1)
set -euo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BENCH_BUILD:-$repo/build/default}
latencies=${BENCH_LATENCIES:-0 40 200}
repeats=${BENCH_REPEATS:-2}
speed=${BENCH_SPEED:-1}
cd "$repo"
cmake --build "$build" --target nplayer av_marks >/dev/null
"$repo/tools/make_test_media.sh" "$build/media" --bench
clip=$build/media/bench_flash_beep.mp4
out=$build/bench-latency
mkdir -p "$out"

printf '%-10s %8s %8s %9s %8s %8s   %s\n' latency_ms flashes mean_ms p95_ms max_ms first_ms "engine's own mean/p95 (ms)"
for latency in $latencies; do
  offsets=$out/offsets_$latency.txt
  : > "$offsets"
  firsts=() engine=()
  for run in $(seq "$repeats"); do
    base=$out/run_${latency}_$run
    "$build/bin/nplayer" play "$clip" --audio-latency "$latency" --speed "$speed" --frames "$base.frames" \
      --heard "$base.wav" --porcelain > "$base.out"
    "$build/bin/av_marks" "$base.frames" "$base.wav" > "$base.marks"
    grep '^offset ' "$base.marks" | cut -d' ' -f2 >> "$offsets"
    firsts+=("$(grep -m1 '^offset ' "$base.marks" | cut -d' ' -f2)")
    summary=$(grep '^summary ' "$base.out")
    engine+=("$(sed -E 's/.*av_offset_mean_ms=([^ ]+) av_offset_p95_ms=([^ ]+).*/\1\/\2/' <<< "$summary")")
  done
  # Mean of the signed offsets; 95th percentile and maximum of their magnitudes.
  python3 - "$offsets" "$latency" "${firsts[*]}" "${engine[*]}" <<'PY'
import math, sys
values = [float(v) for v in open(sys.argv[1]) if v.strip()]
mags = sorted(abs(v) for v in values)
p95 = mags[max(math.ceil(0.95 * len(mags)) - 1, 0)]
print(f"{sys.argv[2]:<10} {len(values):>8} {sum(values) / len(values):>8.1f} {p95:>9.1f} "
      f"{mags[-1]:>8.1f} {sys.argv[3]:>8}   {sys.argv[4]}")
PY
done
