#!/usr/bin/env bash
# Soak: many create -> setDataSource (two pre-roll ads, main video, post-roll ad) ->
# prepareAsync -> start -> release cycles in one process, released at random phases, through
# the playlist player directly (bench/playlist_soak.cpp) and through the Java binding
# (bench/java/.../SoakBench.java). Prints RSS and threads after the warm-up and at every
# checkpoint, the release times, and in the asan build LeakSanitizer's verdict. See
# bench/README.md.
#
# Usage: bench/soak.sh [--form native|java|both] [--cycles N] [--workers K] [--seed S]
#                      [--warmup W] [--every E] [--preset P | --build DIR] [--no-build]
#                      [--no-video]   (native form: no drawing surface, to leave llvmpipe out)
#                      [--heaptrack FILE]  (Java form: record its allocations with heaptrack into
#                                      FILE.zst and list what our libraries left unfreed; the VM's
#                                      leak check that LSan cannot do)
# Environment: MALLOC_ARENA_MAX (default 2): glibc's malloc arenas, held to a fixed number
# so that RSS measures what the player keeps, not how many arenas the worker threads made.
# Exit status: non-zero when a form failed (a phase not reached, threads not back, a leak).
set -euo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
form=both cycles=10000 workers=4 seed=1 warmup=200 every=1000 preset=default build= do_build=1 native_extra=() heaptrack=
while (($#)); do
  case $1 in
    --form) form=$2; shift ;;
    --cycles) cycles=$2; shift ;;
    --workers) workers=$2; shift ;;
    --seed) seed=$2; shift ;;
    --warmup) warmup=$2; shift ;;
    --every) every=$2; shift ;;
    --preset) preset=$2; shift ;;
    --build) build=$2; shift ;;
    --no-build) do_build=0 ;;
    --no-video) native_extra+=(--no-video) ;;
    --heaptrack) heaptrack=$2; shift ;;
    *) echo "soak: unknown argument $1" >&2; exit 2 ;;
  esac
  shift
done
build=${build:-$repo/build/$preset}
export MALLOC_ARENA_MAX=${MALLOC_ARENA_MAX:-2}

if ((do_build)); then
  cd "$repo"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j 6 --target playlist_soak nplayer_binding_bench nplayer_jni nplayer_eglutil >/dev/null
fi
sanitize=$(sed -n 's/^NPLAYER_SANITIZE:[A-Z]*=//p' "$build/CMakeCache.txt")
asan=0
[[ $sanitize == address ]] && asan=1

# The clips: short, so that a cycle through the whole playlist takes about 3 s. The second
# ad and the main video last past the player's one-second preload tick, so the item after
# each is prepared ahead; the first ad and the post-roll are over before it.
# The suite runs both forms at once: one makes the clips while the other waits, so neither
# reads (or writes over) a clip half written.
media=$build/media/soak
mkdir -p "$media"
exec 9>"$media/.lock"
flock 9
version=2
if [[ ! -f $media/.stamp || $(cat "$media/.stamp") != "$version" ]]; then
  ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }
  clip() {  # NAME COLOUR SECONDS TONE_HZ
    ff -f lavfi -i "color=c=$2:s=160x120:r=25:d=$3" -f lavfi -i "sine=frequency=$4:sample_rate=44100:duration=$3" \
       -c:v libx264 -preset veryfast -pix_fmt yuv420p -g 25 -bf 0 -c:a aac -b:a 64k -ac 2 -shortest \
       -movflags +faststart "$media/$1"
  }
  clip pre0.mp4 red 0.4 500
  clip pre1.mp4 lime 1.2 700
  clip main.mp4 blue 1.2 900
  clip post.mp4 white 0.4 1100
  echo "$version" >"$media/.stamp"
fi
flock -u 9

# The loopback server, for the open that is never answered (/hang/); it ends with its stdin.
coproc SERVER { exec python3 "$repo/tests/support/http_server.py" "$media" --max-seconds 86400; }
server_pid=$SERVER_PID
trap 'kill "$server_pid" 2>/dev/null || true' EXIT
read -r port <&"${SERVER[0]}"
http=http://127.0.0.1:$port

status=0
if [[ $form == native || $form == both ]]; then
  native_env=()
  if ((asan)); then
    native_env=(env "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:suppressions=$repo/tests/support/asan.supp"
                "LSAN_OPTIONS=suppressions=$repo/tests/support/lsan.supp:print_suppressions=0"
                "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
  elif [[ $sanitize == thread ]]; then
    native_env=(env "TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$repo/tests/support/tsan.supp")
  fi
  "${native_env[@]}" "$build/bin/playlist_soak" "$media" "$http" --cycles "$cycles" --workers "$workers" --seed "$seed" \
    --warmup "$warmup" --every "$every" "${native_extra[@]}" | tee "$build/soak-native.txt" || status=1
fi
if [[ $form == java || $form == both ]]; then
  lib=$build/lib
  jvm_env=()
  if ((asan)); then
    # As the binding tests run it: the runtime preloaded, the VM's own SEGV handling left
    # alone, and no leak check (the VM never frees much of what it allocates).
    runtime=$(clang++ -print-file-name=libclang_rt.asan-x86_64.so)
    jvm_env=(env "LD_PRELOAD=$runtime"
             "ASAN_OPTIONS=detect_leaks=0:handle_segv=0:allow_user_segv_handler=1:abort_on_error=0:suppressions=$repo/tests/support/asan.supp"
             "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
  fi
  # A fixed set of VM threads (serial GC, a fixed number of compiler threads) and a bounded
  # heap, so that the thread count and RSS show the player's.
  if [[ -n $heaptrack ]]; then
    jvm_env=(heaptrack -o "$heaptrack")
  fi
  "${jvm_env[@]}" java -Xmx64m -XX:+UseSerialGC -XX:-UseDynamicNumberOfCompilerThreads \
    -XX:ErrorFile="$build/soak-java-hs_err_%p.log" \
    -Djava.library.path="$lib" \
    -cp "$lib/nplayer-binding-bench.jar:$lib/nplayer-binding-tests.jar:$lib/nplayer.jar:$lib/nplayer-platform.jar" \
    com.vanto.nplayer.bench.SoakBench "$media" "$http" "$cycles" "$workers" "$seed" "$warmup" "$every" \
    | tee "$build/soak-java.txt" || status=1
  if [[ -n $heaptrack ]]; then
    python3 "$repo/bench/soak_leaks.py" "$heaptrack.zst" || status=1
  fi
fi
exit $status
