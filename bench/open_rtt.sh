#!/usr/bin/env bash
# The start over a link of a given round-trip time, of an MP4 whose index (moov) is at the
# file's end: nplayer's time to prepared and to the first picture, and its HTTP requests,
# beside bare FFmpeg opening the same file over the same link in the same rounds (ffprobe's
# open and probe, and an ffplay-style open that decodes the first picture). The loopback
# server (tests/support/http_server.py --rtt) makes each request on a connection of its own
# cost two round trips: the handshake and the request. See bench/README.md.
#
# Usage: bench/open_rtt.sh [NPLAYER]
# Environment:
#   BENCH_ROUNDS=N     rounds (default 5)
#   BENCH_RTT_MS=MS    round-trip time (default 100)
#   BENCH_CLIP=FILE    clip (default build/default/media/bench720.mp4; its first 3 s are
#                      copied, with the index at the end as FFmpeg's muxer writes it)
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
nplayer=${1:-$repo/build/default/bin/nplayer}
rounds=${BENCH_ROUNDS:-5}
rtt_ms=${BENCH_RTT_MS:-100}
clip=${BENCH_CLIP:-$repo/build/default/media/bench720.mp4}
[[ -f $clip ]] || "$repo/tools/make_test_media.sh" "$repo/build/default/media" --bench
out=$(mktemp -d)
server_pid=
cleanup() { [[ -z $server_pid ]] || kill "$server_pid" 2>/dev/null || true; rm -rf "$out"; }
trap cleanup EXIT
ffmpeg -nostdin -hide_banner -loglevel error -t 3 -i "$clip" -c copy "$out/tail_index.mp4"
boxes=$(ffprobe -v trace "$out/tail_index.mp4" 2>&1 | grep "parent:'root'")
[[ $(grep -n "type:'moov'" <<<"$boxes" | cut -d: -f1) -gt $(grep -n "type:'mdat'" <<<"$boxes" | cut -d: -f1) ]] ||
  { echo "open_rtt: the copy's index is not at its end" >&2; exit 1; }

coproc SERVER { exec python3 "$repo/tests/support/http_server.py" "$out" --rtt "$rtt_ms" --max-seconds 900; }
server_pid=$SERVER_PID
read -r port <&"${SERVER[0]}"
url=http://127.0.0.1:$port/tail_index.mp4

key() { tr ' ' '\n' <<<"$1" | awk -F= -v k="$2" '$1 == k {print $2}'; }
median() { printf '%s\n' "$@" | sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
requests() { curl -s "http://127.0.0.1:$port/_log" | wc -l; }
now_ms() { date +%s%3N; }

echo "open_rtt: $url, round trip $rtt_ms ms, $rounds rounds, $(uptime | sed 's/.*load/load/')"
prep=() first=() np_req=() probe=() probe_req=() play=() play_req=()
for ((r = 1; r <= rounds; r++)); do
  before=$(requests)
  line=$("$nplayer" play "$url" --no-video-output --porcelain 2>/dev/null | grep '^summary')
  prep+=("$(key "$line" prepared_ms)")
  first+=("$(key "$line" first_picture_ms)")
  np_req+=($(($(requests) - before)))

  before=$(requests)
  t0=$(now_ms)
  ffprobe -v error -show_entries format=duration "$url" >/dev/null
  probe+=($(($(now_ms) - t0)))
  probe_req+=($(($(requests) - before)))

  before=$(requests)
  t0=$(now_ms)
  ffmpeg -nostdin -hide_banner -loglevel error -i "$url" -frames:v 1 -f null - >/dev/null
  play+=($(($(now_ms) - t0)))
  play_req+=($(($(requests) - before)))
  echo "round $r: nplayer prepared ${prep[-1]} ms, first picture +${first[-1]} ms, ${np_req[-1]} requests;" \
       "ffprobe ${probe[-1]} ms, ${probe_req[-1]} requests; ffmpeg to the first picture ${play[-1]} ms, ${play_req[-1]} requests"
done
echo "medians: nplayer prepared $(median "${prep[@]}") ms (from process start), first picture" \
     "$(median "${first[@]}") ms after start(), $(median "${np_req[@]}") requests;" \
     "ffprobe $(median "${probe[@]}") ms, $(median "${probe_req[@]}") requests;" \
     "ffmpeg to the first picture $(median "${play[@]}") ms, $(median "${play_req[@]}") requests"
echo "open_rtt: done, $(uptime | sed 's/.*load/load/')"
