#!/usr/bin/env bash
# Measures the Java binding in a JVM: event delivery from a native thread to the app's
# listener (p50/p99) and the per-event attach/detach, and release() from Java in every
# phase, also during an HTTP open that never answers and a read that hangs. Prints two
# tables (see bench/README.md). Usage: bench/binding.sh   (builds build/default)
set -euo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BENCH_BUILD:-$repo/build/default}
"$repo/tools/setup.sh"
cd "$repo"
cmake --preset default >/dev/null
cmake --build --preset default -j 6 --target nplayer_binding_bench nplayer_jni nplayer_eglutil >/dev/null
"$repo/tests/binding/make_binding_media.sh" "$build/media/binding"
lib=$build/lib
java -Djava.library.path="$lib" \
  -cp "$lib/nplayer-binding-bench.jar:$lib/nplayer-binding-tests.jar:$lib/nplayer.jar:$lib/nplayer-platform.jar" \
  com.vanto.nplayer.bench.BindingBench "$build/media/binding" "$repo/tests/support/http_server.py" \
  | tee "$build/bench-binding.txt"
