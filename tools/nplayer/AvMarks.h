// AvMarks: lip sync as a viewer and a listener meet it, measured from the --frames and
// --heard files of a run on a clip with a flash (a white picture) and a beep starting at
// each whole second, as broadcast practice tests it. Each flash seen is paired with the
// nearest beep heard; the offset is the beep's time minus the flash's, corrected by how far
// the flash picture's own time lies from its whole second: positive when the picture comes
// before its sound, as the engine's own av_offset figures count it.
// Pure functions and file readers; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace avmarks {

// A line of --frames.
struct FrameLine {
  double t_ms;
  int item;
  double pts_ms;
  int rgb[3];
};

// What --heard recorded: interleaved 16-bit samples.
struct Heard {
  int rate = 0;
  int channels = 0;
  std::vector<int16_t> samples;
};

struct Flash {
  double t_ms;    // when it was presented
  double pts_ms;  // its picture's media time
};

// A picture brighter than this (mean of R, G, B) is a flash.
constexpr int kFlashBrightness = 128;
// A sample above this share of the loudest one belongs to a beep.
constexpr double kBeepThreshold = 0.25;
// Beeps are a second apart; loud samples closer than this to the previous ones are the same
// beep.
constexpr double kBeepGapMs = 500;
// A flash and a beep further apart than this are not each other's.
constexpr double kMaxPairMs = 500;

// False when the file cannot be read or a line does not parse.
bool readFrames(const std::string& path, std::vector<FrameLine>* out);
// 16-bit PCM WAV only; false otherwise.
bool readHeard(const std::string& path, Heard* out);

// The first picture of each run of flash pictures, of item `item` (-1: all).
std::vector<Flash> flashes(const std::vector<FrameLine>& lines, int item);
// When each beep begins to be heard, ms from the first sample.
std::vector<double> beepOnsetsMs(const Heard& heard);
// The offset of each flash that has a beep near it.
std::vector<double> offsetsMs(const std::vector<Flash>& flashes, const std::vector<double>& beeps_ms);

}  // namespace avmarks
