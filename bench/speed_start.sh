#!/usr/bin/env bash
# The start at a speed other than 1: how late the first pictures are against the sound heard
# with them (nplayer's av_offset_first_ms: picture time minus heard media time, for the first
# five pictures shown with sound), at speed 1 and at SPEED, for each nplayer build given, in
# the same rounds. See bench/README.md.
#
# Usage: bench/speed_start.sh NPLAYER [NPLAYER...]
# Environment:
#   BENCH_ROUNDS=N     rounds (default 5)
#   BENCH_SPEED=X      the other speed (default 2)
#   BENCH_CLIP=FILE    clip (default build/default/media/bench720.mp4)
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
rounds=${BENCH_ROUNDS:-5}
speed=${BENCH_SPEED:-2}
clip=${BENCH_CLIP:-$repo/build/default/media/bench720.mp4}
[[ -f $clip ]] || "$repo/tools/make_test_media.sh" "$repo/build/default/media" --bench
(($# >= 1)) || { echo "usage: $0 NPLAYER [NPLAYER...]" >&2; exit 2; }
# The clip's first 3 s (copied, not coded again): enough to see the start settle.
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
ffmpeg -nostdin -hide_banner -loglevel error -t 3 -i "$clip" -c copy "$out/start.mp4"
clip=$out/start.mp4

key() { tr ' ' '\n' <<<"$1" | awk -F= -v k="$2" '$1 == k {print $2}'; }
median() { printf '%s\n' "$@" | sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

echo "speed_start: $clip, $rounds rounds, $(uptime | sed 's/.*load/load/')"
declare -A worst first
for ((r = 1; r <= rounds; r++)); do
  for ((b = 1; b <= $#; b++)); do
    for s in 1 "$speed"; do
      line=$("${!b}" play "$clip" --no-video-output --porcelain --speed "$s" 2>/dev/null | grep '^summary' || true)
      offsets=$(key "$line" av_offset_first_ms)
      # The worst lateness of the first five: the most negative offset.
      w=$(tr ',' '\n' <<<"$offsets" | sort -g | head -1)
      worst[$b,$s]="${worst[$b,$s]:-} $w"
      first[$b,$s]="${first[$b,$s]:-} $(key "$line" first_picture_ms)"
      echo "round $r build $b speed $s: first_picture_ms $(key "$line" first_picture_ms), first offsets $offsets ms"
    done
  done
done
for ((b = 1; b <= $#; b++)); do
  for s in 1 "$speed"; do
    # shellcheck disable=SC2086
    echo "build $b (${!b}) speed $s: worst of the first five, median $(median ${worst[$b,$s]}) ms;" \
         "first picture after start(), median $(median ${first[$b,$s]}) ms"
  done
done
echo "speed_start: done, $(uptime | sed 's/.*load/load/')"
