#!/usr/bin/env bash
# Installs, non-interactively and only what is missing, every Debian 12 package that the
# build, the tests, the benchmarks and the player need. Safe to run again: it does nothing
# when everything is already there.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config clang
  libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libswresample-dev libavfilter-dev ffmpeg
  libebur128-dev
  libegl-dev libgles-dev libegl-mesa0 libgl1-mesa-dri
  openjdk-17-jdk-headless junit5
  libgtest-dev libgmock-dev
  python3 openssl ca-certificates
)
# The benchmarks compare against mpv and count instructions with callgrind; only installed
# when asked for.
if [[ "${NPLAYER_BENCH:-0}" == 1 ]]; then
  packages+=(mpv heaptrack time valgrind)
fi
# The ARM cross builds (presets armhf and arm64) and qemu for their tests; only installed
# when asked for (NPLAYER_ARMHF=1, NPLAYER_ARM64=1, or NPLAYER_ARM=1 for both). The target's
# libraries are Debian multiarch packages beside the host's.
arm_libs=(libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libswresample-dev libavfilter-dev
          libebur128-dev libegl-dev libgles-dev libegl-mesa0 libgl1-mesa-dri libgtest-dev libgmock-dev)
foreign_archs=()
add_arm_build() {  # debian-arch cross-compiler-package
  packages+=("$2" qemu-user-static)
  for p in "${arm_libs[@]}"; do packages+=("$p:$1"); done
  dpkg --print-foreign-architectures | grep -qx "$1" || foreign_archs+=("$1")
}
if [[ "${NPLAYER_ARMHF:-0}" == 1 || "${NPLAYER_ARM:-0}" == 1 ]]; then
  add_arm_build armhf g++-arm-linux-gnueabihf
fi
if [[ "${NPLAYER_ARM64:-0}" == 1 || "${NPLAYER_ARM:-0}" == 1 ]]; then
  add_arm_build arm64 g++-aarch64-linux-gnu
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  sudo_cmd=()
  [[ $(id -u) -ne 0 ]] && sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  for arch in "${foreign_archs[@]}"; do "${sudo_cmd[@]}" dpkg --add-architecture "$arch"; done
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
