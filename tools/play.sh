#!/usr/bin/env bash
# Installs what is missing, builds the default preset and plays a source through the
# engine: `tools/play.sh [SOURCE] [nplayer options]`; without SOURCE, the demo clip.
set -euo pipefail
cd "$(dirname "$0")/.."
./tools/setup.sh
cmake --preset default > /dev/null
cmake --build --preset default -j "$(nproc)" --target nplayer
exec build/default/bin/nplayer play "$@"
