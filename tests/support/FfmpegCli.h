// The ffmpeg command as the tests' independent reference: clips made at test time, FFmpeg's
// own decode of a file to interleaved signed 16-bit PCM, and the WAV files the audio layer
// captures. Paths are per process, since other test runs share the temporary folder.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

// A file name in the temporary folder that no other process uses.
inline std::string tempMediaPath(const std::string& name) {
  return testing::TempDir() + "/nplayer_" + std::to_string(getpid()) + "_" + name;
}

// Runs `ffmpeg <args>` quietly; true when it succeeded.
inline bool ffmpegRun(const std::string& args) {
  const std::string command = "ffmpeg -nostdin -hide_banner -loglevel error -y " + args + " </dev/null";
  return std::system(command.c_str()) == 0;
}

// Whether a capture is FFmpeg's decode. The reference comes from the host's ffmpeg command;
// a cross build decodes with the target's FFmpeg, whose float decoders and conversions are
// not bit-exact across CPUs (their SIMD code differs), so there a sample may be one step
// off. A native build must match exactly.
#ifdef NPLAYER_REFERENCE_FROM_OTHER_CPU
constexpr int kReferenceSampleSlack = 1;
#else
constexpr int kReferenceSampleSlack = 0;
#endif
inline bool isReferenceDecode(const std::vector<int16_t>& played,
                              const std::vector<int16_t>& reference) {
  if (played.size() != reference.size()) return false;
  for (size_t i = 0; i < played.size(); ++i) {
    if (std::abs(played[i] - reference[i]) > kReferenceSampleSlack) return false;
  }
  return true;
}

// FFmpeg's decode of `path` (its first audio stream) as interleaved S16 at `channels` and
// `rate`; with the stream's own rate and layout these are the decoder's samples as they
// stand, converted only in sample format (and downmixed by FFmpeg's default matrix).
inline std::vector<int16_t> ffmpegDecodeS16(const std::string& path, int channels, int rate) {
  const std::string command = "ffmpeg -nostdin -hide_banner -loglevel error -i '" + path +
                              "' -map 0:a:0 -f s16le -ac " + std::to_string(channels) + " -ar " +
                              std::to_string(rate) + " pipe:1";
  std::vector<int16_t> samples;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return samples;
  std::vector<char> bytes;
  std::array<char, 65536> chunk;
  size_t n;
  while ((n = fread(chunk.data(), 1, chunk.size(), pipe)) > 0) bytes.insert(bytes.end(), chunk.data(), chunk.data() + n);
  pclose(pipe);
  samples.resize(bytes.size() / sizeof(int16_t));
  if (!samples.empty()) memcpy(samples.data(), bytes.data(), samples.size() * sizeof(int16_t));
  return samples;
}

// A WAV file as the audio layer's capture writes it: a 44-byte header, then S16 samples.
struct CapturedWav {
  int channels = 0;
  int rate = 0;
  std::vector<int16_t> samples;
  int64_t frames() const { return channels > 0 ? static_cast<int64_t>(samples.size()) / channels : 0; }
};

inline CapturedWav readCapturedWav(const std::string& path) {
  constexpr size_t kHeaderBytes = 44;
  constexpr size_t kChannelsAt = 22;
  constexpr size_t kRateAt = 24;
  std::ifstream file(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(file)), {});
  CapturedWav wav;
  if (bytes.size() < kHeaderBytes) return wav;
  uint16_t channels = 0;
  uint32_t rate = 0;
  memcpy(&channels, bytes.data() + kChannelsAt, sizeof(channels));
  memcpy(&rate, bytes.data() + kRateAt, sizeof(rate));
  wav.channels = channels;
  wav.rate = static_cast<int>(rate);
  wav.samples.resize((bytes.size() - kHeaderBytes) / sizeof(int16_t));
  if (!wav.samples.empty())
    memcpy(wav.samples.data(), bytes.data() + kHeaderBytes, wav.samples.size() * sizeof(int16_t));
  return wav;
}

// The frequency (Hz) of a tone on one channel of interleaved samples, from its zero
// crossings; 0 for silence.
inline double toneFrequency(const std::vector<int16_t>& samples, int channels, int channel, int rate) {
  int64_t crossings = 0;
  const size_t frames = samples.size() / channels;
  for (size_t i = 1; i < frames; ++i)
    crossings += (samples[(i - 1) * channels + channel] < 0) != (samples[i * channels + channel] < 0);
  return frames > 1 ? static_cast<double>(crossings) / 2.0 / (static_cast<double>(frames) / rate) : 0.0;
}

// The pictures FFmpeg decodes from the first video stream of `path`; -1 when it cannot tell.
inline int ffprobeVideoFrames(const std::string& path) {
  const std::string command = "ffprobe -v error -select_streams v:0 -count_frames -show_entries "
                              "stream=nb_read_frames -of csv=p=0 '" + path + "' 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return -1;
  int frames = -1;
  if (fscanf(pipe, "%d", &frames) != 1) frames = -1;
  pclose(pipe);
  return frames;
}

// Where ffprobe says the source `path` starts (its start_time, ms); 0 when it cannot tell.
inline double ffprobeStartMs(const std::string& path) {
  const std::string command = "ffprobe -v error -show_entries format=start_time -of csv=p=0 '" + path + "' 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return 0;
  double seconds = 0;
  if (fscanf(pipe, "%lf", &seconds) != 1) seconds = 0;
  pclose(pipe);
  return seconds * 1000;
}

// One picture as FFmpeg shows it: 8-bit RGB, rows top-down, 3 bytes per pixel.
struct RgbPicture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;
  // The pixel at a fraction of the width and height.
  std::array<int, 3> at(double fx, double fy) const {
    const size_t x = static_cast<size_t>(fx * width), y = static_cast<size_t>(fy * height);
    const uint8_t* p = rgb.data() + (y * width + x) * 3;
    return {p[0], p[1], p[2]};
  }
};

// The first picture of `path` (a clip, or a PNG) as the ffmpeg command decodes it, with its
// autorotate, then through the filter chain `filters` (may be empty); empty on failure.
inline RgbPicture ffmpegFirstPicture(const std::string& path, const std::string& filters) {
  const std::string command = "ffmpeg -nostdin -hide_banner -loglevel error -i '" + path + "' -frames:v 1 " +
                              (filters.empty() ? "" : "-vf '" + filters + "' ") +
                              "-f image2pipe -c:v ppm -pix_fmt rgb24 pipe:1";
  RgbPicture picture;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return picture;
  int w = 0, h = 0, max = 0;
  // A binary PPM: "P6", width, height, the largest value, one white-space byte, the pixels.
  if (fscanf(pipe, "P6 %d %d %d", &w, &h, &max) == 3 && fgetc(pipe) != EOF && w > 0 && h > 0 && max == 255) {
    picture.rgb.resize(static_cast<size_t>(w) * h * 3);
    if (fread(picture.rgb.data(), 1, picture.rgb.size(), pipe) == picture.rgb.size()) {
      picture.width = w;
      picture.height = h;
    }
  }
  pclose(pipe);
  if (picture.width == 0) picture.rgb.clear();
  return picture;
}

// FFmpeg's own EBU R128 meter on `path` (its first audio stream), after the filters
// `filters` (may be empty, e.g. "atrim=start=1:end=2"): the integrated loudness (LUFS) and
// the true peak (dBTP) of its summary, to its one decimal. False when it gave none.
struct R128Reading {
  double integrated_lufs = 0;
  double true_peak_dbtp = 0;
};
inline bool ffmpegR128(const std::string& path, const std::string& filters, R128Reading* out) {
  const std::string chain = (filters.empty() ? "" : filters + ",") + "ebur128=peak=true";
  const std::string command = "ffmpeg -nostdin -hide_banner -nostats -i '" + path + "' -map 0:a:0 -af '" + chain +
                              "' -f null - 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return false;
  bool integrated = false, peak = false;
  char line[512];
  // The summary comes last; its lines are the last "I:" and "Peak:".
  while (fgets(line, sizeof line, pipe)) {
    const char* text = line + strspn(line, " \t");
    if (std::sscanf(text, "I: %lf LUFS", &out->integrated_lufs) == 1) integrated = true;
    if (std::sscanf(text, "Peak: %lf dBFS", &out->true_peak_dbtp) == 1) peak = true;
  }
  return pclose(pipe) == 0 && integrated && peak;
}
