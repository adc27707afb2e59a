#!/usr/bin/env bash
# Installs, non-interactively and only what is missing, every Debian 12 package that the
# build, the tests, the benchmarks and the player need. Safe to run again: it does nothing
# when everything is already there.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config clang
  libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libswresample-dev libavfilter-dev ffmpeg
  libegl-dev libgles-dev libegl-mesa0 libgl1-mesa-dri
  openjdk-17-jdk-headless junit5
  libgtest-dev libgmock-dev
  python3 openssl ca-certificates
)
# The benchmarks compare against mpv; only installed when asked for.
if [[ "${NPLAYER_BENCH:-0}" == 1 ]]; then
  packages+=(mpv heaptrack time)
fi
# The 32-bit ARM cross build (preset armhf) and qemu for its tests; only installed when asked
# for. The :armhf libraries are Debian multiarch packages beside the host's.
armhf_arch=()
if [[ "${NPLAYER_ARMHF:-0}" == 1 ]]; then
  packages+=(g++-arm-linux-gnueabihf qemu-user-static)
  for p in libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libswresample-dev libavfilter-dev \
           libegl-dev libgles-dev libegl-mesa0 libgl1-mesa-dri libgtest-dev libgmock-dev; do
    packages+=("$p:armhf")
  done
  dpkg --print-foreign-architectures | grep -qx armhf || armhf_arch=(armhf)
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
  if ((${#armhf_arch[@]})); then "${sudo_cmd[@]}" dpkg --add-architecture armhf; fi
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
