#!/usr/bin/env bash
# The sound around a mid-roll break at several output latencies of the audio device, measured
# from what was heard (nplayer's --heard), see bench/README.md.
# Usage: bench/mid_roll.sh   (builds build/default's nplayer, makes the clips)
#   BENCH_LATENCIES="0 100"  the latencies (ms);  BENCH_REPEATS=3  runs per latency
set -euo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BENCH_BUILD:-$repo/build/default}
latencies=${BENCH_LATENCIES:-0 100}
repeats=${BENCH_REPEATS:-3}
cd "$repo"
cmake --build "$build" --target nplayer >/dev/null
"$repo/tools/make_test_media.sh" "$build/media"
media=$build/media
out=$build/bench-mid-roll
mkdir -p "$out"
# The tests' playlist: a pre-roll ad (red, 400 Hz), segment one (blue, 800 Hz), the break
# (lime, 600 Hz), segment two (the red clip again), a post-roll ad (yellow, 1200 Hz); 2 s each.
list=$out/mid_roll.txt
printf '#PLSEXTM3U\n#EXT-X-TARGETDURATION:10\n#EXT-X-VERSION:2\n#EXTINF:2,PRE_AD\n%s\n#EXTINF:2\n%s\n#EXTINF:2,MID_AD\n%s\n#EXTINF:2\n%s\n' \
  "$media/ad_red.mp4" "$media/ad_blue.mp4" "$media/ad_lime.mp4" "$media/ad_red.mp4" > "$list"

printf '%-10s %4s %14s %16s %16s %14s %12s\n' latency_ms run segment_one_ms two_before_ms two_under_ad_ms two_after_ms quiet_ms
for latency in $latencies; do
  for run in $(seq "$repeats"); do
    base=$out/run_${latency}_$run
    "$build/bin/nplayer" play "@$list" --mid-rolls --post-ad "$media/post_yellow.mp4" --surface 160x120 \
      --audio-latency "$latency" --frames "$base.frames" --heard "$base.wav" --porcelain > "$base.out"
    python3 - "$base.wav" "$latency" "$run" <<'PY'
# Each tone's level over a sliding 10 ms window every 1 ms (a demodulated moving sum); a
# window holds a tone above half its steady level, so a run's edges lie on the tone's edges.
import cmath, math, struct, sys, wave
w = wave.open(sys.argv[1])
rate, channels = w.getframerate(), w.getnchannels()
raw = w.readframes(w.getnframes())
x = struct.unpack('<%dh' % (len(raw) // 2), raw)[::channels]
window, step = rate // 100, rate // 1000
def heard(hz):
    prefix = [0j]
    for k, v in enumerate(x):
        prefix.append(prefix[-1] + v * cmath.exp(-2j * math.pi * hz * k / rate))
    levels = [2 * abs(prefix[b + window] - prefix[b]) / window for b in range(0, len(x) - window, step)]
    steady = sorted(levels)[int(0.97 * len(levels))]
    return [l > steady / 2 for l in levels]
blue, lime, red, yellow = heard(800), heard(600), heard(400), heard(1200)
def longest(on):
    best, start = (0, 0), None
    for i, v in enumerate(on + [False]):
        if v and start is None: start = i
        if not v and start is not None:
            if i - start > best[1] - best[0]: best = (start, i)
            start = None
    return best
(b0, b1), (l0, l1), (y0, y1) = longest(blue), longest(lime), longest(yellow)
before = sum(red[b1:l0]); under = sum(red[l0:l1]); after = sum(red[l1:y0])
first_after = next((i for i in range(l1, y0) if red[i]), y0)
print(f"{sys.argv[2]:<10} {sys.argv[3]:>4} {b1 - b0:>14} {before:>16} {under:>16} {after:>14} {first_after - l1:>12}")
PY
  done
done
