#!/usr/bin/env bash
# Playlist player figures (switch gaps, release times), see bench/README.md.
# Usage: bench/playlist.sh [--ad-loudness LUFS]   (builds build/default's playlist_bench, makes
# the test clips; with the option every ad is brought to that loudness, measured ahead)
set -euo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BENCH_BUILD:-$repo/build/default}
cd "$repo"
cmake --build "$build" --target playlist_bench >/dev/null
"$repo/tools/make_test_media.sh" "$build/media"
# The mid-roll playlist's two 4 s segments of the main video, made as the test clips are
# (its own colour and tone each, so that pixels and sound tell which plays).
segment() {  # file colour tone_hz
  [[ -f $1 ]] && return
  ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i "color=c=$2:s=160x120:r=25:d=4" \
    -f lavfi -i "sine=frequency=$3:sample_rate=44100:duration=4" \
    -c:v libx264 -preset veryfast -pix_fmt yuv420p -g 25 -bf 0 -c:a aac -b:a 96k -ac 2 -shortest "$1"
}
segment "$build/media/bench_segment1.mp4" magenta 1000
segment "$build/media/bench_segment2.mp4" blue 800
# The loopback server, for the hanging reads; it ends when its stdin closes.
exec 3> >(exec python3 "$repo/tests/support/http_server.py" "$build/media" > "$build/playlist_bench_server.out")
for _ in $(seq 50); do [[ -s $build/playlist_bench_server.out ]] && break; sleep 0.1; done
port=$(head -1 "$build/playlist_bench_server.out")
"$build/bin/playlist_bench" "$build/media" "http://127.0.0.1:$port" "$@"
exec 3>&-
