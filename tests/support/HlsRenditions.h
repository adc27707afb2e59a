// HlsRenditions: an HLS master playlist over renditions made at test time with the ffmpeg
// command: each the same 25 fps moving test picture with a square of the rendition's own
// colour in the middle (so the centre pixel of a shown picture tells which one it came
// from), and the same 440 Hz tone; key pictures and segments at the same times in all, as
// a packager makes them. Each rendition's BANDWIDTH is what its segments really average.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "AvMarks.h"
#include "FfmpegCli.h"
#include "HttpServer.h"

struct RenditionSpec {
  const char* name;  // its media playlist is <name>.m3u8, its segments <name>_<n>.ts
  int width;
  int height;
  int kbps;          // the video's constant rate
  const char* colour;           // the square's, as ffmpeg names it
  std::array<int, 3> rgb;       // the same colour as a shown picture's centre pixel
};

constexpr int kRenditionFps = 25;
constexpr int kRenditionFrameMs = 1000 / kRenditionFps;
// A picture gap at a rendition switch of at most one frame interval and this much.
constexpr double kSwitchGapSlackMs = 20;
constexpr int kRenditionSegmentSeconds = 2;

inline std::string renditionSegment(const std::string& name, int n) { return name + "_" + std::to_string(n) + ".ts"; }

// Segment requests the server saw, per path up to a segment's "_N.ts" ("<rendition>", or
// "<folder>/<rendition>").
inline std::map<std::string, int> segmentRequests(const HttpServer& server) {
  std::map<std::string, int> counts;
  for (const HttpServer::Request& r : server.requests()) {
    const size_t underscore = r.path.rfind('_');
    if (r.path.size() > 3 && r.path.compare(r.path.size() - 3, 3, ".ts") == 0 && underscore != std::string::npos)
      ++counts[r.path.substr(1, underscore - 1)];
  }
  return counts;
}

inline long long fileBytes(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

inline int renditionSegments(const std::string& dir, const std::string& name) {
  int n = 0;
  while (fileBytes(dir + "/" + renditionSegment(name, n)) > 0) ++n;
  return n;
}

inline long long renditionBytes(const std::string& dir, const std::string& name) {
  long long bytes = 0;
  for (int n = 0; fileBytes(dir + "/" + renditionSegment(name, n)) > 0; ++n)
    bytes += fileBytes(dir + "/" + renditionSegment(name, n));
  return bytes;
}

// The ffmpeg arguments that cut what the inputs before them give into the segments and
// media playlist of `name` in `dir`.
inline std::string hlsOutput(const std::string& dir, const std::string& name) {
  return " -f hls -hls_time " + std::to_string(kRenditionSegmentSeconds) + " -hls_list_size 0 -hls_playlist_type vod "
         "-hls_segment_filename '" + dir + "/" + name + "_%d.ts' '" + dir + "/" + name + ".m3u8'";
}

// The test picture of `r` as ffmpeg inputs and video encoding, at a constant rate.
inline std::string renditionPicture(const RenditionSpec& r, int seconds) {
  const std::string k = std::to_string(r.kbps) + "k";
  const std::string size = std::to_string(r.width) + "x" + std::to_string(r.height);
  return "-f lavfi -i 'testsrc2=s=" + size + ":r=" + std::to_string(kRenditionFps) +
         ",drawbox=x=iw*3/8:y=ih*3/8:w=iw/4:h=ih/4:color=" + r.colour + ":t=fill' -f lavfi -i sine=f=440:r=48000 "
         "-t " + std::to_string(seconds) + " -map 0:v -c:v libx264 -preset ultrafast -pix_fmt yuv420p -g 50 "
         "-keyint_min 50 -sc_threshold 0 -bf 0 -b:v " + k + " -minrate " + k + " -maxrate " + k + " -bufsize " + k +
         " -x264-params nal-hrd=cbr";
}

inline std::string streamInf(long long bytes, int seconds, const RenditionSpec& r) {
  return "#EXT-X-STREAM-INF:BANDWIDTH=" + std::to_string(bytes * 8 / seconds) + ",RESOLUTION=" +
         std::to_string(r.width) + "x" + std::to_string(r.height);
}

// Makes the renditions and "master.m3u8" listing them in the given order in a new folder
// `dir`; false when ffmpeg failed.
inline bool makeHlsRenditions(const std::string& dir, const std::vector<RenditionSpec>& specs, int seconds) {
  mkdir(dir.c_str(), 0755);
  std::string master = "#EXTM3U\n";
  for (const RenditionSpec& r : specs) {
    if (!ffmpegRun(renditionPicture(r, seconds) + " -map 1:a -c:a aac -b:a 64k -ac 2" + hlsOutput(dir, r.name)))
      return false;
    master += streamInf(renditionBytes(dir, r.name), seconds, r) + "\n" + r.name + ".m3u8\n";
  }
  std::ofstream(dir + "/master.m3u8") << master;
  return true;
}

// An audio rendition group of a master with separate audio (EXT-X-MEDIA): the same 440 Hz
// tone as the muxed renditions, at its own rate; its playlist is <name>.m3u8.
struct AudioGroupSpec {
  const char* name;
  int kbps;
};

// As makeHlsRenditions, with the sound apart from the pictures: video-only renditions, and
// audio-only renditions in groups of one each, `groups[i]` the one of `specs[i]`. Each
// variant's BANDWIDTH counts its group's sound, as a packager declares it.
inline bool makeHlsRenditionsWithAudioGroups(const std::string& dir, const std::vector<RenditionSpec>& specs,
                                             const std::vector<AudioGroupSpec>& groups, const std::vector<int>& group_of,
                                             int seconds) {
  mkdir(dir.c_str(), 0755);
  std::string master = "#EXTM3U\n";
  for (const AudioGroupSpec& g : groups) {
    if (!ffmpegRun("-f lavfi -i sine=f=440:r=48000 -t " + std::to_string(seconds) + " -c:a aac -b:a " +
                   std::to_string(g.kbps) + "k -ac 2" + hlsOutput(dir, g.name)))
      return false;
    master += std::string("#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"") + g.name + "\",NAME=\"" + g.name +
              "\",DEFAULT=YES,AUTOSELECT=YES,URI=\"" + g.name + ".m3u8\"\n";
  }
  for (size_t i = 0; i < specs.size(); ++i) {
    const RenditionSpec& r = specs[i];
    const AudioGroupSpec& g = groups[static_cast<size_t>(group_of[i])];
    if (!ffmpegRun(renditionPicture(r, seconds) + hlsOutput(dir, r.name))) return false;
    master += streamInf(renditionBytes(dir, r.name) + renditionBytes(dir, g.name), seconds, r) + ",AUDIO=\"" +
              g.name + "\"\n" + r.name + ".m3u8\n";
  }
  std::ofstream(dir + "/master.m3u8") << master;
  return true;
}

// The rendition whose colour is nearest to a shown picture's centre pixel; -1 without one.
inline int renditionShown(const std::vector<RenditionSpec>& specs, const int rgb[3]) {
  if (rgb[0] < 0) return -1;
  int best = -1;
  long best_distance = 0;
  for (size_t i = 0; i < specs.size(); ++i) {
    long d = 0;
    for (int c = 0; c < 3; ++c) d += static_cast<long>(rgb[c] - specs[i].rgb[static_cast<size_t>(c)]) * (rgb[c] - specs[i].rgb[static_cast<size_t>(c)]);
    if (best < 0 || d < best_distance) {
      best = static_cast<int>(i);
      best_distance = d;
    }
  }
  return best;
}

// What --frames showed of a run over renditions.
struct RenditionsShown {
  std::vector<int> per_rendition;  // pictures of each rendition, in the order given
  std::vector<int> by_slot;        // the rendition shown at each segment's first picture
  int pictures = 0;
  int changes = 0;                 // pictures whose rendition differs from the one before
  double largest_pts_step_ms = 0;  // between pictures in order: more than a frame is one skipped
  double smallest_pts_step_ms = 0; // not above 0: one shown twice, or back in time
  double largest_change_gap_ms = 0;  // wall time from the last picture of one rendition to the first of the next
  std::vector<double> change_t_ms;   // when each first picture of another rendition was shown
};

inline RenditionsShown renditionsShown(const std::vector<RenditionSpec>& specs,
                                       const std::vector<avmarks::FrameLine>& frames) {
  RenditionsShown s;
  s.per_rendition.assign(specs.size(), 0);
  s.pictures = static_cast<int>(frames.size());
  if (frames.empty()) return s;
  s.smallest_pts_step_ms = 1e9;
  const double first = frames[0].pts_ms;
  int previous = -1;
  for (size_t i = 0; i < frames.size(); ++i) {
    const int shown = renditionShown(specs, frames[i].rgb);
    if (shown >= 0) ++s.per_rendition[static_cast<size_t>(shown)];
    const size_t slot = static_cast<size_t>((frames[i].pts_ms - first + 1) / (kRenditionSegmentSeconds * 1000));
    if (slot >= s.by_slot.size()) s.by_slot.resize(slot + 1, shown);
    if (i > 0) {
      const double step = frames[i].pts_ms - frames[i - 1].pts_ms;
      s.largest_pts_step_ms = std::max(s.largest_pts_step_ms, step);
      s.smallest_pts_step_ms = std::min(s.smallest_pts_step_ms, step);
      if (shown != previous) {
        ++s.changes;
        s.largest_change_gap_ms = std::max(s.largest_change_gap_ms, frames[i].t_ms - frames[i - 1].t_ms);
        s.change_t_ms.push_back(frames[i].t_ms);
      }
    }
    previous = shown;
  }
  return s;
}

// Every picture of `seconds` of renditions shown once, in order, none skipped, and no
// gap at a switch over a frame interval and kSwitchGapSlackMs.
inline void expectEveryPictureOnceInOrder(const RenditionsShown& shown, int seconds) {
  EXPECT_EQ(shown.pictures, seconds * kRenditionFps) << "every picture shown";
  EXPECT_LE(shown.largest_pts_step_ms, kRenditionFrameMs + 1) << "none skipped";
  EXPECT_GE(shown.smallest_pts_step_ms, kRenditionFrameMs - 1) << "none shown twice";
  EXPECT_LE(shown.largest_change_gap_ms, kRenditionFrameMs + kSwitchGapSlackMs);
}

// The longest run (ms) of near silence in the heard tone between its first and last sound
// (less their first and last 50 ms, where the encoder fades it in and out), within
// [from_ms, to_ms) on the clock of --heard (and --frames): a 440 Hz tone never stays near
// zero for more than a fraction of a millisecond.
inline double longestSoundHoleMs(const avmarks::Heard& heard, double from_ms = 0, double to_ms = 1e12) {
  constexpr int kQuiet = 200;
  constexpr int kEdgeMs = 50;
  if (heard.channels <= 0 || heard.rate <= 0) return -1;
  const size_t frames = heard.samples.size() / static_cast<size_t>(heard.channels);
  size_t begin = 0, end = frames;
  auto loud = [&](size_t f) { return std::abs(heard.samples[f * static_cast<size_t>(heard.channels)]) >= kQuiet; };
  while (begin < frames && !loud(begin)) ++begin;
  while (end > begin && !loud(end - 1)) --end;
  const size_t edge = static_cast<size_t>(heard.rate) * kEdgeMs / 1000;
  if (end - begin <= 2 * edge) return -1;
  begin = std::max(begin + edge, static_cast<size_t>(std::max(0.0, from_ms) * heard.rate / 1000));
  end = std::min(end - edge, static_cast<size_t>(std::min(to_ms, 1e9) * heard.rate / 1000));
  if (end <= begin) return 0;
  size_t longest = 0, run = 0;
  for (size_t f = begin; f < end; ++f) {
    run = loud(f) ? 0 : run + 1;
    longest = std::max(longest, run);
  }
  return static_cast<double>(longest) * 1000.0 / heard.rate;
}

// The longest hole in the sound around the times the picture went over to another
// rendition (half a second either side): the splice's. A busy machine may starve the
// real-time device anywhere; that is not what these tests look at.
// The longest quiet stretch heard at a splice that still counts as none: under one AAC frame
// (23 ms at 44.1 kHz), so a frame lost at the splice shows, while the real-time device
// starved for a few milliseconds by a busy machine does not.
constexpr double kSpliceSoundHoleMs = 20;

inline double longestSoundHoleAtChangesMs(const avmarks::Heard& heard, const RenditionsShown& shown) {
  constexpr double kAroundMs = 500;
  double longest = 0;
  for (double t : shown.change_t_ms) longest = std::max(longest, longestSoundHoleMs(heard, t - kAroundMs, t + kAroundMs));
  return longest;
}
