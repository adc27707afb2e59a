#!/usr/bin/env bash
# CPU per second of media of two or more nplayer builds on the 20 s 720p benchmark clip,
# drawing off, side by side in each round with bare FFmpeg decoding paced to real time, so
# that the load of a shared machine falls on all of them alike. Prints each build's CPU
# over the paced decoding's, round by round, and the medians, from the kernel's microsecond
# counts (bench/rusage.py). See bench/README.md.
#
# Usage: bench/cpu_ab.sh NPLAYER [NPLAYER...]   (paths of nplayer executables)
# Environment:
#   BENCH_ROUNDS=N     rounds (default 5)
#   BENCH_CLIP=FILE    clip (default build/default/media/bench720.mp4)
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
rounds=${BENCH_ROUNDS:-5}
clip=${BENCH_CLIP:-$repo/build/default/media/bench720.mp4}
[[ -f $clip ]] || "$repo/tools/make_test_media.sh" "$repo/build/default/media" --bench
(($# >= 1)) || { echo "usage: $0 NPLAYER [NPLAYER...]" >&2; exit 2; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
media_s=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$clip")

cpu_of() { awk '{print $2 + $3}' "$1"; }
median() { printf '%s\n' "$@" | sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

echo "cpu_ab: $clip, $rounds rounds, $(nproc) cores, $(uptime | sed 's/.*load/load/')"
declare -A ratios
for ((r = 1; r <= rounds; r++)); do
  pids=()
  "$repo/bench/rusage.py" "$out/paced-$r" \
    ffmpeg -nostdin -hide_banner -loglevel error -re -threads 1 -i "$clip" -f null - &
  pids+=($!)
  for ((b = 1; b <= $#; b++)); do
    "$repo/bench/rusage.py" "$out/b$b-$r" \
      "${!b}" play "$clip" --no-video-output --porcelain >"$out/b$b-$r.out" 2>&1 &
    pids+=($!)
  done
  wait "${pids[@]}"
  line="round $r: paced $(awk -v c="$(cpu_of "$out/paced-$r")" -v s="$media_s" 'BEGIN {printf "%.4f", c / s}')"
  for ((b = 1; b <= $#; b++)); do
    grep -q 'completed=1' "$out/b$b-$r.out" || { echo "cpu_ab: build $b did not complete" >&2; exit 1; }
    ratio=$(awk -v a="$(cpu_of "$out/b$b-$r")" -v p="$(cpu_of "$out/paced-$r")" 'BEGIN {printf "%.3f", a / p}')
    ratios[$b]="${ratios[$b]:-} $ratio"
    line+=", build $b $(awk -v c="$(cpu_of "$out/b$b-$r")" -v s="$media_s" 'BEGIN {printf "%.4f", c / s}') ($ratio x)"
  done
  echo "$line"
done
for ((b = 1; b <= $#; b++)); do
  # shellcheck disable=SC2086
  echo "build $b (${!b}): over paced decoding, median $(median ${ratios[$b]}) of${ratios[$b]}"
done
echo "cpu_ab: done, $(uptime | sed 's/.*load/load/')"
