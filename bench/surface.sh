#!/usr/bin/env bash
# Surface changes: the first picture on a new surface after it is given, through the playlist
# player (surface_bench) and through the Java binding (SurfaceBench), and the presents a second
# while paused with nothing changing, see bench/README.md.
# Usage: bench/surface.sh      (builds build/default's surface_bench, makes the clips)
#   BENCH_REPEATS=3  runs;  BENCH_ROUNDS=5  surface changes a run
set -euo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BENCH_BUILD:-$repo/build/default}
repeats=${BENCH_REPEATS:-3}
rounds=${BENCH_ROUNDS:-5}
cd "$repo"
cmake --build "$build" --target surface_bench nplayer_binding_bench nplayer_jni nplayer_eglutil >/dev/null
"$repo/tools/make_test_media.sh" "$build/media" --bench
clip=$build/media/bench720.mp4  # 1280x720, 30 fps: one frame interval is 33.3 ms
out=$build/bench-surface
mkdir -p "$out"
for run in $(seq "$repeats"); do
  "$build/bin/surface_bench" "$clip" "$rounds" > "$out/run_$run.txt"
  cat "$out/run_$run.txt"
done
# The same through the Java binding and the stand-in EGL helper.
lib=$build/lib
for run in $(seq "$repeats"); do
  java -Djava.library.path="$lib" -cp "$lib/nplayer-binding-bench.jar:$lib/nplayer.jar:$lib/nplayer-platform.jar" \
    com.vanto.nplayer.bench.SurfaceBench "$clip" "$rounds" >> "$out/run_$run.txt"
  tail -1 "$out/run_$run.txt"
done
# Worst of the runs.
python3 - "$out" "$repeats" <<'PY'
import sys
firsts, java, paused = [], [], []
for run in range(1, int(sys.argv[2]) + 1):
    for line in open(f"{sys.argv[1]}/run_{run}.txt"):
        key, *values = line.split()
        if key == "first_picture_on_new_surface_ms":
            firsts += [float(v) for v in values]
        elif key == "java_first_picture_on_new_surface_ms":
            java += [float(v) for v in values]
        elif key == "paused_presents_per_s":
            paused.append(float(values[0]))
print(f"worst: first_picture_on_new_surface_ms {max(firsts):.1f} (of {len(firsts)}, mean "
      f"{sum(firsts) / len(firsts):.1f}), through Java {max(java):.1f} (mean {sum(java) / len(java):.1f}), "
      f"paused_presents_per_s {max(paused):.2f}")
PY
