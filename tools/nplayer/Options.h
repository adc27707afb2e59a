// Options: the command line of `nplayer play`, parsed without side effects.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct SeekAction {
  int64_t to_ms;
  int64_t at_ms;
};

struct PauseAction {
  int64_t at_ms;
  int64_t for_ms;
};

// The surface taken away when the main video's position first reaches at_ms, and a new one
// of the same size given for_ms of wall time later.
struct SurfaceGoneAction {
  int64_t at_ms;
  int64_t for_ms;
};

struct SnapshotAction {
  int64_t at_ms;
  std::string file;
};

struct SkipAdAction {
  int index;  // of the pre-roll ad
  int64_t at_ms;  // its own position
};

struct Options {
  std::string source;  // path, URL, or @FILE; empty: the demo clip
  int surface_width = 640;
  int surface_height = 360;
  int orientation = 0;
  std::vector<SeekAction> seeks;
  std::vector<PauseAction> pauses;
  std::vector<SurfaceGoneAction> surface_gones;
  std::vector<SnapshotAction> snapshots;
  std::vector<std::string> post_ads;  // post-roll ads, in playing order
  int64_t ad_skip_offset_ms = 0;  // every ad skippable after this much of it; 0: not
  std::vector<SkipAdAction> ad_skips;
  bool mid_rolls = false;  // a playlist's mid-roll entries play as breaks inside the main video
  float ad_loudness_lufs;  // every ad brought to this loudness; NaN: off
  std::string wav;
  int max_bitrate_kbps = 0;  // the highest rendition of an adaptive source; 0: no cap
  std::string ca_file;  // PEM of the authorities HTTPS servers are verified against; empty: system's
  double speed = 1.0;   // the main video's playback speed, 0.5..2
  int64_t loop_ms = 0;  // > 0: the main video loops for this long (wall time), then ends
  bool video_output = true;
  bool porcelain = false;
  // What a listener and a viewer get, as evidence apart from the engine's own figures.
  int audio_latency_ms = 0;  // the audio device's output latency
  std::string frames;        // one line per presented picture
  std::string heard;         // WAV of what was heard, in real time

  // How the picture fills the surface: an NPLAYER_SCALING_MODE.
  int scaling = 1;

  Options();
};

// Parses argv (after the program name). Returns false with a message in *error.
bool parseOptions(int argc, char** argv, Options* options, std::string* error);

const char* usageText();
// The usage's option lines, made from NplayerOptions.def: all of them, or only those
// nplayer-java takes too.
std::string usageOptionLines(bool java_only);
