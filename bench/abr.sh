#!/usr/bin/env bash
# Adaptive HLS over a link that drops and comes back, see bench/README.md: a master of
# three renditions (720p 3 Mbit/s red, 360p 1 Mbit/s green, 180p 0.3 Mbit/s blue, 2 s
# segments, 48 s) served over loopback with one bandwidth budget for all connections:
# 5 Mbit/s, 600 kbit/s from 12 s, 5 Mbit/s again from 30 s. Played by nplayer three ways,
# each on a fresh server: adaptive (the master), always the highest (its media playlist
# alone), always the lowest (likewise). For each: stall time, share of pictures from each
# rendition (by the centre colour --frames reads back), switches, and the bytes the server
# sent against the bytes of the segments shown.
# Usage: bench/abr.sh [RUNS]   (builds build/default's nplayer; RUNS rounds, default 1)
# ABR_SECONDS=N makes the source N s long instead of 48 (an even number), to see how soon
# the best rendition is back after the link returns when the read-ahead has not reached
# the end by then; ABR_ONLY=adaptive plays the master alone.
set -euo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BENCH_BUILD:-$repo/build/default}
runs=${1:-1}
schedule="0:5000000,12:600000,30:5000000"
seconds=${ABR_SECONDS:-48}
only=${ABR_ONLY:-}
cmake --build "$build" --target nplayer >/dev/null
work=$build/abr_bench
[[ $seconds == 48 ]] || work=$build/abr_bench_$seconds
mkdir -p "$work"

make_rendition() {  # NAME SIZE KBPS COLOUR
  [[ -s $work/$1.m3u8 ]] && return 0
  ffmpeg -nostdin -hide_banner -loglevel error -y \
    -f lavfi -i "testsrc2=s=$2:r=25,drawbox=x=iw*3/8:y=ih*3/8:w=iw/4:h=ih/4:color=$4:t=fill" \
    -f lavfi -i "sine=f=440:r=48000" -t $seconds -map 0:v -map 1:a \
    -c:v libx264 -preset ultrafast -pix_fmt yuv420p -g 50 -keyint_min 50 -sc_threshold 0 -bf 0 \
    -b:v "$3k" -minrate "$3k" -maxrate "$3k" -bufsize "$3k" -x264-params nal-hrd=cbr \
    -c:a aac -b:a 64k -ac 2 -f hls -hls_time 2 -hls_list_size 0 -hls_playlist_type vod \
    -hls_segment_filename "$work/$1_%d.ts" "$work/$1.m3u8"
}
make_rendition hi 1280x720 3000 red &
make_rendition mid 640x360 1000 lime &
make_rendition lo 320x180 300 blue &
wait
python3 - "$work" $seconds <<'PY'
import os, sys
work, seconds = sys.argv[1], int(sys.argv[2])
master = "#EXTM3U\n"
for name, size in (("hi", "1280x720"), ("mid", "640x360"), ("lo", "320x180")):
    total = sum(os.path.getsize(f"{work}/{name}_{i}.ts") for i in range(seconds // 2))
    master += f"#EXT-X-STREAM-INF:BANDWIDTH={total * 8 // seconds},RESOLUTION={size}\n{name}.m3u8\n"
open(f"{work}/master.m3u8", "w").write(master)
PY

play() {  # PLAYLIST TAG
  local out=$work/$2
  rm -f "$out.port" "$out.frames" "$out.log"  # never a port or a log of an earlier run
  exec 3> >(exec python3 "$repo/tests/support/http_server.py" "$work" --schedule "$schedule" > "$out.port")
  for _ in $(seq 50); do [[ -s $out.port ]] && break; sleep 0.1; done
  local port
  port=$(head -1 "$out.port")
  "$build/bin/nplayer" play "http://127.0.0.1:$port/$1" --porcelain --frames "$out.frames" > "$out.out" 2>&1 || true
  curl -s "http://127.0.0.1:$port/_log" > "$out.log"
  exec 3>&-
  python3 - "$work" "$2" <<'PY'
import os, re, sys, urllib.parse
work, tag = sys.argv[1], sys.argv[2]
colours = {"hi": (255, 0, 0), "mid": (0, 255, 0), "lo": (0, 0, 255)}
def nearest(rgb):
    return min(colours, key=lambda n: sum((a - b) ** 2 for a, b in zip(rgb, colours[n])))
frames = [l.split() for l in open(f"{work}/{tag}.frames")]
shown = {n: 0 for n in colours}
slots = {}
first = float(frames[0][2])
for f in frames:
    name = nearest([int(x) for x in f[3:6]])
    shown[name] += 1
    slots.setdefault(int((float(f[2]) - first + 1) // 2000), name)
sent = 0
for line in open(f"{work}/{tag}.log"):
    sent += int(line.rstrip("\n").split("\t")[3])
shown_bytes = sum(os.path.getsize(f"{work}/{name}_{slot}.ts") for slot, name in slots.items())
summary = open(f"{work}/{tag}.out").read()
def key(k):
    m = re.search(r"\b" + k + r"=(\S+)", summary)
    return m.group(1) if m else "?"
total = len(frames)
share = " ".join(f"{n} {100.0 * shown[n] / total:.0f} %" for n in ("hi", "mid", "lo"))
# When the best rendition was last shown from: the media time of its first picture after
# the last one of another.
back = None
for f in frames:
    name = nearest([int(x) for x in f[3:6]])
    if name != "hi":
        back = None
    elif back is None:
        back = (float(f[2]) - first) / 1000
back_text = f"  hi from {back:.1f} s" if back is not None and back > 0 else ""
print(f"{tag:15s} pictures {total:4d}  stall_ms {key('stall_ms'):>5s}  wall_s {float(key('wall_s')):.1f}  "
      f"switches {key('renditions'):>2s}  {share}  fetched {sent / 1e6:.2f} MB  shown {shown_bytes / 1e6:.2f} MB  "
      f"ratio {sent / shown_bytes:.2f}  last {slots[max(slots)]}{back_text}")
PY
}

for round in $(seq "$runs"); do
  echo "round $round (schedule $schedule, ${seconds} s)"
  play master.m3u8 adaptive
  [[ $only == adaptive ]] && continue
  play hi.m3u8 always-highest
  play lo.m3u8 always-lowest
done
