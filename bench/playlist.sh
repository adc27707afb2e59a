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
# The loopback server, for the hanging reads; it ends when its stdin closes.
exec 3> >(exec python3 "$repo/tests/support/http_server.py" "$build/media" > "$build/playlist_bench_server.out")
for _ in $(seq 50); do [[ -s $build/playlist_bench_server.out ]] && break; sleep 0.1; done
port=$(head -1 "$build/playlist_bench_server.out")
"$build/bin/playlist_bench" "$build/media" "http://127.0.0.1:$port" "$@"
exec 3>&-
