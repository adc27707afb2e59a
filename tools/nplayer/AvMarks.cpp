/*
 * Turns the two recordings of a run into lip sync offsets. The readers load picture lines and WAV
 * samples; flashes() keeps the moments the picture turns bright, beepOnsetsMs() the moments sound
 * returns after a quiet gap, and offsetsMs() pairs the two lists. Pairing subtracts one time from
 * the other directly, so both must count milliseconds from the same zero.
 */
#include "AvMarks.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

namespace avmarks {

namespace {

constexpr size_t kRiffHeaderBytes = 12;
constexpr size_t kChunkHeaderBytes = 8;
constexpr uint16_t kWavFormatPcm = 1;
constexpr uint16_t kBitsPerSample = 16;
constexpr double kMsPerSecond = 1000;

uint32_t le(const std::string& s, size_t at, int bytes) {
  uint32_t v = 0;
  // Little-endian, built from the last byte down: 44 AC 00 00 (hex) gives 0xAC44, or 44100. The
  // caller makes sure the bytes lie inside the string.
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(s[at + static_cast<size_t>(i)]);
  return v;
}

}  // namespace

bool readFrames(const std::string& path, std::vector<FrameLine>* out) {
  std::ifstream in(path);
  if (!in) return false;
  out->clear();
  std::string text;
  while (std::getline(in, text)) {
    if (text.empty()) continue;
    std::istringstream line(text);
    FrameLine f{};
    // Six values must parse; anything after them on the line is ignored.
    if (!(line >> f.t_ms >> f.item >> f.pts_ms >> f.rgb[0] >> f.rgb[1] >> f.rgb[2])) return false;
    out->push_back(f);
  }
  return true;
}

bool readHeard(const std::string& path, Heard* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  const std::string wav((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (wav.size() < kRiffHeaderBytes || wav.compare(0, 4, "RIFF") != 0 || wav.compare(8, 4, "WAVE") != 0)
    return false;
  bool format = false;
  for (size_t at = kRiffHeaderBytes; at + kChunkHeaderBytes <= wav.size();) {
    const std::string id = wav.substr(at, 4);
    const size_t size = le(wav, at + 4, 4);
    const size_t body = at + kChunkHeaderBytes;
    if (id == "fmt " && body + 16 <= wav.size()) {
      if (le(wav, body, 2) != kWavFormatPcm || le(wav, body + 14, 2) != kBitsPerSample) return false;
      out->channels = static_cast<int>(le(wav, body + 2, 2));
      out->rate = static_cast<int>(le(wav, body + 4, 4));
      // Samples are accepted only once a usable format has been read, so a data chunk ahead of it
      // is skipped.
      format = out->channels > 0 && out->rate > 0;
    } else if (id == "data" && format) {
      // A declared size beyond the end of the file is cut to the bytes present.
      const size_t bytes = std::min(size, wav.size() - body);
      out->samples.resize(bytes / sizeof(int16_t));
      std::memcpy(out->samples.data(), wav.data() + body, out->samples.size() * sizeof(int16_t));
      return true;
    }
    // RIFF pads chunks to an even length: a body of 5 bytes takes up 6.
    at = body + size + (size % 2);
  }
  return false;
}

std::vector<Flash> flashes(const std::vector<FrameLine>& lines, int item) {
  std::vector<Flash> found;
  bool bright_before = false;
  for (const FrameLine& l : lines) {
    // Other items are skipped before bright_before changes, so they neither end nor start a run.
    if (item >= 0 && l.item != item) continue;
    // The mean is an integer: a sum of 386 gives 128 and is no flash, 387 gives 129 and is one.
    const bool bright = (l.rgb[0] + l.rgb[1] + l.rgb[2]) / 3 > kFlashBrightness;
    if (bright && !bright_before) found.push_back({l.t_ms, l.pts_ms});
    bright_before = bright;
  }
  return found;
}

std::vector<double> beepOnsetsMs(const Heard& heard) {
  std::vector<double> onsets;
  if (heard.channels <= 0 || heard.rate <= 0) return onsets;
  int peak = 0;
  for (int16_t s : heard.samples) peak = std::max(peak, std::abs(static_cast<int>(s)));
  if (peak == 0) return onsets;
  const double threshold = kBeepThreshold * peak;
  const size_t channels = static_cast<size_t>(heard.channels);
  // Far enough back that a loud sample at 0 ms counts as an onset.
  double last_loud_ms = -2 * kBeepGapMs;
  for (size_t frame = 0; frame * channels < heard.samples.size(); ++frame) {
    bool loud = false;
    for (size_t c = 0; c < channels && frame * channels + c < heard.samples.size(); ++c)
      loud = loud || std::abs(static_cast<int>(heard.samples[frame * channels + c])) > threshold;
    if (!loud) continue;
    const double t_ms = static_cast<double>(frame) * kMsPerSecond / heard.rate;
    if (t_ms - last_loud_ms > kBeepGapMs) onsets.push_back(t_ms);
    // Moved on by every loud frame, so the gap runs from the end of a beep: after one lasting from
    // 1000 to 1100 ms, the next onset must come later than 1600.
    last_loud_ms = t_ms;
  }
  return onsets;
}

std::vector<double> offsetsMs(const std::vector<Flash>& flashes, const std::vector<double>& beeps_ms) {
  std::vector<double> offsets;
  for (const Flash& f : flashes) {
    // Where the flash's sound starts, had the picture been exactly on its whole second.
    const double from_second_ms = f.pts_ms - std::round(f.pts_ms / kMsPerSecond) * kMsPerSecond;
    double best = 0;
    bool paired = false;
    for (double b : beeps_ms) {
      // With a picture of media time 2033 shown at 2050 and a beep at 2030, the correction is 33
      // and the offset 2030 + 33 - 2050 = 13 ms.
      const double offset = b + from_second_ms - f.t_ms;
      if (std::fabs(offset) <= kMaxPairMs && (!paired || std::fabs(offset) < std::fabs(best))) {
        best = offset;
        paired = true;
      }
    }
    if (paired) offsets.push_back(best);
  }
  return offsets;
}

}  // namespace avmarks
