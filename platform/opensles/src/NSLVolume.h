// NSLVolume: the volume settings of one audio player (level, mute, stereo position) and what
// they do to the samples it plays: each channel is scaled by its gain before the sound goes
// out (here: into the capture), as a platform mixer does.
// Threads: a plain value; NSLPlayerDevice keeps one under its own lock.
#pragma once

#include <SLES/OpenSLES.h>

#include <cstddef>
#include <cstdint>
#include <vector>

struct NSLVolume {
  // The level a player starts with, and the most it takes: the sound as it was enqueued.
  static constexpr SLmillibel kMaxLevel = 0;
  // The full range of a stereo position, either side.
  static constexpr int kPermilleRange = 1000;

  SLmillibel level = kMaxLevel;
  bool mute = false;
  bool stereo_enabled = false;
  SLpermille position = 0;

  // The linear gain of `channel` (0 left, 1 right) of a player with `channels` channels.
  double gain(int channel, int channels) const;
  // True when every gain is 1: the bytes go out untouched.
  bool unity(int channels) const;
  // `size` bytes of interleaved 16-bit samples, scaled, rounded and clipped into `out`.
  void apply(const uint8_t* bytes, size_t size, int channels, std::vector<uint8_t>* out) const;
};
