#!/usr/bin/env bash
# Measures the engine on the 20 s 1280x720 benchmark clip beside bare FFmpeg decoding and
# mpv, and prints one table: CPU per playback second and peak RSS, start-up times for a
# local file and for the loopback HTTP server, the A/V offset, and allocation calls per
# second of steady playback by who asked for them (heaptrack). See bench/README.md.
#
# Usage: bench/run.sh            (installs what is missing, builds build/default)
# Environment:
#   BENCH_BUILD=DIR    build tree to use instead of build/default (configured from the
#                      default preset)
#   BENCH_REPEATS=N    runs of each cheap measurement, median reported (default 3)
#   BENCH_SERIAL=1     never run two players at once (the default below 4 cores)
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BENCH_BUILD:-$repo/build/default}
repeats=${BENCH_REPEATS:-3}
# Two real-time players share the machine only where each still has cores to itself.
min_cores_for_pairs=4
serial=${BENCH_SERIAL:-$(( $(nproc) < min_cores_for_pairs ))}
# A player counts as real time when its wall time covers this share of the media.
real_time_share=0.95
# Allocations are counted in windows that leave out the first seconds after the prepare
# and the last before the recording ends (start-up and tear-down).
settle_s=3
# The engine's video packet pool (1000 nodes) gives each node its packet record on first
# use; the 1000th video packet of a 30 fps source, and so the last such first use, comes
# 33.3 s in. Its heaptrack run plays the clip three times over (60 s), so that a window
# after this mark shows the allocations of playback proper.
pool_filled_s=34
clip_copies_for_heaptrack=3

NPLAYER_BENCH=1 "$repo/tools/setup.sh"
cd "$repo"
if [[ -z ${BENCH_BUILD:-} ]]; then
  cmake --preset default >/dev/null
  cmake --build --preset default --target nplayer >/dev/null
else
  cmake --preset default -B "$build" >/dev/null
  cmake --build "$build" --target nplayer >/dev/null
fi
"$repo/tools/make_test_media.sh" "$build/media" --bench

nplayer=$build/bin/nplayer
clip=$build/media/bench720.mp4
# Not $build/bench: that is CMake's own folder for the bench targets.
out=$build/bench-run
rm -rf "$out"
mkdir -p "$out"

media_s=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$clip")
packets=$(ffprobe -v error -count_packets -show_entries stream=nb_read_packets -of csv=p=0 "$clip" |
          awk '{n += $1} END {print n}')
packets_per_s=$(awk -v p="$packets" -v s="$media_s" 'BEGIN {printf "%.2f", p / s}')

# ---- helpers ---------------------------------------------------------------------------

# measure NAME CMD...: runs CMD with its output in $out/NAME.out and .err and its times in
# $out/NAME.time ("wall user sys maxrss_kb").
measure() {
  local name=$1
  shift
  /usr/bin/time -o "$out/$name.time" -f '%e %U %S %M' "$@" >"$out/$name.out" 2>"$out/$name.err" || {
    echo "bench: $name failed (exit $?), see $out/$name.err" >&2
    return 1
  }
}

# together CMD1 -- CMD2: both at once, or one after the other when serial.
together() {
  local first=()
  while [[ $1 != -- ]]; do first+=("$1"); shift; done
  shift
  if ((serial)); then
    "${first[@]}"
    "$@"
    return
  fi
  "${first[@]}" &
  local pid=$!
  "$@" || { wait "$pid"; return 1; }
  wait "$pid"
}

wall() { awk '{print $1}' "$out/$1.time"; }
cpu() { awk '{print $2 + $3}' "$out/$1.time"; }
rss_mb() { awk '{printf "%.0f", $4 / 1024}' "$out/$1.time"; }
# summary NAME KEY: a value of nplayer's summary line.
summary() { grep '^summary ' "$out/$1.out" | tr ' ' '\n' | awk -F= -v k="$2" '$1 == k {print $2}'; }
median() { printf '%s\n' "$@" | sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
per_s() { awk -v c="$1" -v s="$media_s" 'BEGIN {printf "%.3f", c / s}'; }
# over NAME FN [ARGS]: FN applied to each of the repeated runs NAME-1..NAME-N.
over() {
  local name=$1 fn=$2 values=() i
  shift 2
  for ((i = 1; i <= repeats; i++)); do values+=("$("$fn" "$name-$i" "$@")"); done
  median "${values[@]}"
}

check_completed() {
  [[ $(summary "$1" completed) == 1 ]] || { echo "bench: $1 did not play to its end, see $out/$1.out" >&2; exit 1; }
}

server_pid=
stop_server() { [[ -n $server_pid ]] && kill "$server_pid" 2>/dev/null; server_pid=; }
trap stop_server EXIT

# ---- runs ------------------------------------------------------------------------------

long_clip=$out/bench720x$clip_copies_for_heaptrack.mp4
for ((i = 0; i < clip_copies_for_heaptrack; i++)); do echo "file '$clip'"; done >"$out/long_clip.txt"
ffmpeg -nostdin -hide_banner -loglevel error -f concat -safe 0 -i "$out/long_clip.txt" -c copy "$long_clip"

echo "bench: $clip, ${media_s} s, $packets packets; $(nproc) cores; $repeats runs each" \
     "$( ((serial)) && echo one player at a time || echo "nplayer and mpv side by side")"

for ((i = 1; i <= repeats; i++)); do
  measure "ffmpeg-$i" ffmpeg -nostdin -hide_banner -loglevel error -threads 1 -i "$clip" -f null -
done

# heaptrack slows the engine down a little; with cores to spare it runs beside the rounds.
heaptrack_pid=
heaptrack_run() {
  measure heaptrack heaptrack -o "$out/recording" "$nplayer" play "$long_clip" --no-video-output --porcelain
}
wait_heaptrack() {
  [[ -z $heaptrack_pid ]] || wait "$heaptrack_pid"
  check_completed heaptrack
}
if ((!serial)); then
  echo "bench: allocations under heaptrack ($clip_copies_for_heaptrack x the clip), beside the rounds"
  heaptrack_run &
  heaptrack_pid=$!
fi

# Bare decoding paced to real time (-re), the floor of any player of the clip: in each round
# beside nplayer and mpv, or after them when serial.
paced() { measure "paced-$1" ffmpeg -nostdin -hide_banner -loglevel error -re -threads 1 -i "$clip" -f null -; }
for ((i = 1; i <= repeats; i++)); do
  echo "bench: real-time round $i of $repeats"
  paced_pid=
  if ((!serial)); then
    paced "$i" &
    paced_pid=$!
  fi
  together measure "nplayer-$i" "$nplayer" play "$clip" --no-video-output --porcelain -- \
           measure "mpv-$i" mpv --no-config --no-terminal --vo=null --ao=null "$clip"
  if [[ -n $paced_pid ]]; then wait "$paced_pid"; else paced "$i"; fi
  check_completed "nplayer-$i"
done

coproc SERVER { exec python3 "$repo/tests/support/http_server.py" "$build/media" --max-seconds 120; }
server_pid=$SERVER_PID
read -r port <&"${SERVER[0]}"
echo "bench: drawing on llvmpipe, and playing over http://127.0.0.1:$port"
together measure draw "$nplayer" play "$clip" --porcelain -- \
         measure http "$nplayer" play "http://127.0.0.1:$port/bench720.mp4" --no-video-output --porcelain
stop_server
check_completed draw
check_completed http

# Timing on other material: five seeks on the benchmark clip (forward and back, each
# triggered by the position), a clip at 30, 10 and 30 fps, one at 1 fps, and 4K at 60 fps.
media=$build/media
seeks=(--seek 3000@1000 --seek 9000@4000 --seek 5000@10000 --seek 14000@11000 --seek 17000@15000)
echo "bench: five seeks, and the 30/10/30 fps clip"
together measure seeks "$nplayer" play "$clip" --no-video-output --porcelain "${seeks[@]}" -- \
         measure vfr "$nplayer" play "$media/bench_vfr.mp4" --no-video-output --porcelain
echo "bench: the 1 fps clip, and 4K at 60 fps"
together measure fps1 "$nplayer" play "$media/bench_1fps.mp4" --no-video-output --porcelain -- \
         measure uhd "$nplayer" play "$media/bench4k.mp4" --no-video-output --porcelain
for run in seeks vfr fps1 uhd; do check_completed "$run"; done

if ((serial)); then
  echo "bench: allocations under heaptrack ($clip_copies_for_heaptrack x the clip)"
  heaptrack_run
fi
wait_heaptrack
prepared_s=$(awk -v ms="$(summary heaptrack prepared_ms)" 'BEGIN {print ms / 1000}')
# at S: S seconds after the prepare, on the recording's clock.
at() { awk -v p="$prepared_s" -v a="$1" 'BEGIN {print p + a}'; }
python3 "$repo/bench/heaptrack_attribution.py" "$(ls "$out"/recording.*)" "$repo" --packets-per-s "$packets_per_s" \
  --window "first-use:$(at "$settle_s"):$(at $((pool_filled_s - settle_s)))" \
  --window "steady:$(at $((pool_filled_s + settle_s))):-$settle_s" \
  >"$out/allocations.txt"

# ---- table -----------------------------------------------------------------------------

mpv_wall=$(over mpv wall)
mpv_real_time=$(awk -v w="$mpv_wall" -v s="$media_s" -v r="$real_time_share" 'BEGIN {print (w >= r * s) ? "yes" : "NO"}')

{
  echo
  echo "CPU seconds per second of media (user+sys), peak RSS; median of $repeats runs, (1): one run"
  printf '  %-44s %8s %9s %8s\n' "" "cpu/s" "RSS MB" "wall s"
  printf '  %-44s %8s %9s %8s\n' "ffmpeg -threads 1 decoding (as fast as it can)" \
    "$(per_s "$(over ffmpeg cpu)")" "$(over ffmpeg rss_mb)" "$(over ffmpeg wall)"
  printf '  %-44s %8s %9s %8s\n' "ffmpeg -re -threads 1 decoding (paced)" \
    "$(per_s "$(over paced cpu)")" "$(over paced rss_mb)" "$(over paced wall)"
  printf '  %-44s %8s %9s %8s\n' "nplayer --no-video-output" \
    "$(per_s "$(over nplayer cpu)")" "$(over nplayer rss_mb)" "$(over nplayer wall)"
  printf '  %-44s %8s %9s %8s\n' "mpv --vo=null --ao=null (real time: $mpv_real_time)" \
    "$(per_s "$(over mpv cpu)")" "$(over mpv rss_mb)" "$mpv_wall"
  printf '  %-44s %8s %9s %8s\n' "nplayer drawing 640x360 on llvmpipe (1)" \
    "$(per_s "$(cpu draw)")" "$(rss_mb draw)" "$(wall draw)"
  printf '  %-44s %8s %9s %8s\n' "nplayer over loopback HTTP (1)" \
    "$(per_s "$(cpu http)")" "$(rss_mb http)" "$(wall http)"
  # The CPU of nplayer over that of the others of its round, round by round, and the median.
  ratios() {
    local values=() i
    for ((i = 1; i <= repeats; i++)); do
      values+=("$(awk -v a="$(cpu "nplayer-$i")" -v b="$(cpu "$1-$i")" 'BEGIN {printf "%.3f", a / b}')")
    done
    echo "${values[*]} (median $(median "${values[@]}"))"
  }
  echo "  nplayer / mpv, round by round: $(ratios mpv)"
  echo "  nplayer / paced decoding, round by round: $(ratios paced)"
  echo
  echo "nplayer start-up and A/V offset (picture time minus heard media time)"
  printf '  %-44s %8s %11s %8s %8s\n' "" "prep ms" "1st pic ms" "mean ms" "p95 ms"
  row() {
    printf '  %-44s %8s %11s %8s %8s\n' "$1" "$($2 "$3" prepared_ms)" "$($2 "$3" first_picture_ms)" \
      "$(printf '%.1f' "$($2 "$3" av_offset_mean_ms)")" "$(printf '%.1f' "$($2 "$3" av_offset_p95_ms)")"
  }
  over_summary() { over "$1" summary "$2"; }
  row "local file, --no-video-output (median)" over_summary nplayer
  row "local file, drawing on llvmpipe (1)" summary draw
  row "loopback HTTP, --no-video-output (1)" summary http
  row "local file, five seeks (1)" summary seeks
  row "30/10/30 fps clip (1)" summary vfr
  row "1 fps clip (1)" summary fps1
  row "4K at 60 fps clip (1)" summary uhd
  frames() { ffprobe -v error -count_frames -select_streams v -show_entries stream=nb_read_frames -of csv=p=0 "$1"; }
  echo
  echo "pictures presented of those in the clip (1 run each)"
  printf '  %-44s %8s %8s %8s\n' "" "shown" "in clip" "cpu/s"
  shown() { printf '  %-44s %8s %8s %8s\n' "$1" "$(summary "$2" pictures)" "$(frames "$3")" "$(per_s_of "$2" "$3")"; }
  per_s_of() { awk -v c="$(cpu "$1")" -v s="$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$2")" 'BEGIN {printf "%.3f", c / s}'; }
  shown "30/10/30 fps clip" vfr "$media/bench_vfr.mp4"
  shown "1 fps clip" fps1 "$media/bench_1fps.mp4"
  shown "4K at 60 fps clip" uhd "$media/bench4k.mp4"
  echo
  echo "allocation calls under heaptrack: nplayer --no-video-output on $clip_copies_for_heaptrack x the clip"
  echo "  (first-use: while the packet pool's nodes are still being used for the first time;"
  echo "   steady: after that; $packets_per_s packets per second of media; own:jni = the"
  echo "   engine, own:platform = the stand-in audio device, own:tools = nplayer's statistics)"
  sed 's/^/  /' "$out/allocations.txt"
} | tee "$out/results.txt"
