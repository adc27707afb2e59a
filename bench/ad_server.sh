#!/usr/bin/env bash
# Ad server figures (ping delays, the main video's start behind a hanging tag), see
# bench/README.md.
# Usage: bench/ad_server.sh     (builds build/default's ad_server_bench, makes the test clips)
set -euo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BENCH_BUILD:-$repo/build/default}
cd "$repo"
cmake --build "$build" --target ad_server_bench >/dev/null
"$repo/tools/make_test_media.sh" "$build/media"
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
# The loopback ad server; it ends when its stdin closes.
exec 3> >(exec python3 "$repo/tests/support/http_server.py" "$root" > "$build/ad_server_bench_server.out")
for _ in $(seq 50); do [[ -s $build/ad_server_bench_server.out ]] && break; sleep 0.1; done
port=$(head -1 "$build/ad_server_bench_server.out")
"$build/bin/ad_server_bench" "$root" "http://127.0.0.1:$port/" "$build/media"
exec 3>&-
