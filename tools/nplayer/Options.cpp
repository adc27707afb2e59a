/*
 * The arguments after the program name are walked once, left to right, each option checking its
 * value and storing it in Options. The first failure ends the walk with a message in *error, and
 * what was stored before it stays. The help text is built apart from this, from the rows of
 * NplayerOptions.def, so a new option needs both a row there and a branch here.
 */
#include "Options.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "AdLoudness.h"
#include "NVideoLayout.h"

namespace {

// Takes a non-negative decimal number that fills the whole text: "250" passes, "250ms" and "-1" do
// not. strtoll clamps a number too large for it, which then fails the caller's upper limit where
// there is one.
bool parseInt(const std::string& text, int64_t* out) {
  if (text.empty()) return false;
  char* end = nullptr;
  long long value = strtoll(text.c_str(), &end, 10);
  if (*end != '\0' || value < 0) return false;
  *out = value;
  return true;
}

// Splits "A<sep>B" into two non-empty halves.
bool split(const std::string& text, char sep, std::string* a, std::string* b) {
  size_t at = text.find(sep);
  // Only the first separator splits, so the second half may contain more of them: "5000:a:b.png"
  // gives "5000" and "a:b.png".
  if (at == std::string::npos || at == 0 || at + 1 == text.size()) return false;
  *a = text.substr(0, at);
  *b = text.substr(at + 1);
  return true;
}

// Largest surface side we accept; larger ones are typing mistakes.
constexpr int64_t kMaxSurfaceSide = 8192;
// Longest output latency we accept (ms): far beyond any Bluetooth headset's.
constexpr int64_t kMaxAudioLatencyMs = 10000;

// The options of what is seen and heard (--audio-latency, --frames, --heard). Returns false
// when `arg` is none of them; otherwise *ok says whether its value parsed.
bool parseEvidenceOption(const std::string& arg, int argc, char** argv, int* i, Options* o,
                         std::string* error, bool* ok) {
  const bool known = arg == "--audio-latency" || arg == "--frames" || arg == "--heard";
  if (!known) return false;
  *ok = false;
  // From here on the option is recognised, so failures return true with *ok still false; returning
  // false would send the caller on to its other branches.
  if (*i + 1 >= argc) {
    *error = arg + " needs a value";
    return true;
  }
  // Leaves *i on the value, and the caller's loop then steps past it.
  const std::string v = argv[++*i];
  if (arg == "--audio-latency") {
    int64_t ms = 0;
    if (!parseInt(v, &ms) || ms > kMaxAudioLatencyMs) {
      *error = "--audio-latency takes milliseconds, 0 to " + std::to_string(kMaxAudioLatencyMs);
      return true;
    }
    o->audio_latency_ms = static_cast<int>(ms);
  } else if (v.empty()) {
    *error = arg + " takes a file name";
    return true;
  } else {
    (arg == "--frames" ? o->frames : o->heard) = v;
  }
  *ok = true;
  return true;
}

}  // namespace

// NaN means that no target was given. It compares unequal even to itself, so test for it with
// std::isnan.
Options::Options() : ad_loudness_lufs(std::numeric_limits<float>::quiet_NaN()) {}

namespace {

struct OptionRow {
  const char* name;
  const char* value;
  bool java;  // nplayer-java takes it too
  const char* help;
};

// Turns the taken_by token into a string and tests its first letter, so any token that starts with
// J sets `java`.
#define NPLAYER_OPTION(name, value, taken_by, help) {name, value, #taken_by[0] == 'J', help},
constexpr OptionRow kOptionRows[] = {
#include "NplayerOptions.def"
};
#undef NPLAYER_OPTION

// Where the help starts; a longer option and value put their help after one space.
constexpr size_t kUsageHelpColumn = 24;

}  // namespace

std::string usageOptionLines(bool java_only) {
  std::string out;
  for (const OptionRow& row : kOptionRows) {
    if (java_only && !row.java) continue;
    std::string head = std::string("  ") + row.name + (row.value[0] != '\0' ? std::string(" ") + row.value : "");
    // Pads to the help column: a head of 15 characters gets 9 spaces, one of 23 or more gets a
    // single space.
    head += head.size() + 1 < kUsageHelpColumn ? std::string(kUsageHelpColumn - head.size(), ' ') : " ";
    std::string help = row.help;
    // Indents the continuation lines of a help text to the same column. The search resumes after
    // the newline just handled, or it would find that one again.
    for (size_t at = help.find('\n'); at != std::string::npos; at = help.find('\n', at + 1))
      help.insert(at + 1, kUsageHelpColumn, ' ');
    out += head + help + "\n";
  }
  return out;
}

const char* usageText() {
  // Static, so the text is built once and the returned pointer stays valid after the call.
  static const std::string text = "usage: nplayer play [SOURCE] [options]\n"
                                  "  SOURCE                a path, a URL, or @FILE (the text of FILE, e.g. a playlist\n"
                                  "                        with ads); default: a demo clip\n" +
                                  usageOptionLines(false);
  return text.c_str();
}

bool parseOptions(int argc, char** argv, Options* o, std::string* error) {
  int i = 0;
  // The program name is already gone, so argv[0] is the command.
  if (i >= argc || strcmp(argv[i], "play") != 0) {
    *error = "the only command is 'play'";
    return false;
  }
  ++i;
  // Steps onto the option's value and copies it, or sets *error when none is left. The branches
  // below add their own format message only if *error is still empty, which keeps this more exact
  // one; the caller must therefore pass an empty *error.
  auto value = [&](const char* flag, std::string* out) {
    if (i + 1 >= argc) {
      *error = std::string(flag) + " needs a value";
      return false;
    }
    *out = argv[++i];
    return true;
  };
  for (; i < argc; ++i) {
    std::string arg = argv[i], v, a, b;
    int64_t x = 0, y = 0;
    bool evidence_ok = false;
    // Tried first; a true result means the argument was consumed, whether or not its value was
    // good.
    if (parseEvidenceOption(arg, argc, argv, &i, o, error, &evidence_ok)) {
      if (!evidence_ok) return false;
    } else if (arg == "--surface") {
      // "640x360" splits into 640 and 360. Zero needs its own test because parseInt accepts it.
      if (!value("--surface", &v) || !split(v, 'x', &a, &b) || !parseInt(a, &x) || !parseInt(b, &y) ||
          x == 0 || y == 0 || x > kMaxSurfaceSide || y > kMaxSurfaceSide) {
        if (error->empty()) *error = "--surface takes WxH, e.g. 640x360";
        return false;
      }
      o->surface_width = static_cast<int>(x);
      o->surface_height = static_cast<int>(y);
    } else if (arg == "--orientation") {
      if (!value("--orientation", &v) || !parseInt(v, &x)) {
        if (error->empty()) *error = "--orientation takes a number";
        return false;
      }
      o->orientation = static_cast<int>(x);
    } else if (arg == "--seek") {
      // The target comes first here: "30000@5000" seeks to 30000 ms when at 5000 ms. The options
      // written with a colon and a duration put the trigger time first.
      if (!value("--seek", &v) || !split(v, '@', &a, &b) || !parseInt(a, &x) || !parseInt(b, &y)) {
        if (error->empty()) *error = "--seek takes TO_MS@AT_MS";
        return false;
      }
      o->seeks.push_back({x, y});
    } else if (arg == "--pause") {
      if (!value("--pause", &v) || !split(v, ':', &a, &b) || !parseInt(a, &x) || !parseInt(b, &y)) {
        if (error->empty()) *error = "--pause takes AT_MS:FOR_MS";
        return false;
      }
      o->pauses.push_back({x, y});
    } else if (arg == "--surface-gone") {
      if (!value("--surface-gone", &v) || !split(v, ':', &a, &b) || !parseInt(a, &x) || !parseInt(b, &y)) {
        if (error->empty()) *error = "--surface-gone takes AT_MS:FOR_MS";
        return false;
      }
      o->surface_gones.push_back({x, y});
    } else if (arg == "--snapshot") {
      // The file name is whatever follows the first colon, so it may contain colons itself.
      if (!value("--snapshot", &v) || !split(v, ':', &a, &b) || !parseInt(a, &x)) {
        if (error->empty()) *error = "--snapshot takes AT_MS:FILE.png";
        return false;
      }
      o->snapshots.push_back({x, b});
    } else if (arg == "--post-ad") {
      if (!value("--post-ad", &v)) return false;
      if (v.empty()) {
        *error = "--post-ad takes a URL";
        return false;
      }
      o->post_ads.push_back(v);
    } else if (arg == "--ad-skip-offset") {
      // Held to the range of a 32-bit int, although the field is wider.
      if (!value("--ad-skip-offset", &v) || !parseInt(v, &x) || x < 0 || x > INT32_MAX) {
        if (error->empty()) *error = "--ad-skip-offset takes milliseconds";
        return false;
      }
      o->ad_skip_offset_ms = x;
    } else if (arg == "--mid-rolls") {
      o->mid_rolls = true;
    } else if (arg == "--ad-loudness") {
      char* end = nullptr;
      if (!value("--ad-loudness", &v)) return false;
      const double lufs = std::strtod(v.c_str(), &end);
      // strtod leaves *end at the terminator for an empty text as well, hence the separate test
      // for it. It also reads "nan" as a number, which must not get through since NaN means off.
      if (v.empty() || *end != '\0' || std::isnan(lufs) || !AdLoudness::validTarget(static_cast<float>(lufs))) {
        *error = "--ad-loudness takes LUFS, a number from " + std::to_string(static_cast<int>(AdLoudness::kMinTargetLufs)) +
                 " to " + std::to_string(static_cast<int>(AdLoudness::kMaxTargetLufs));
        return false;
      }
      o->ad_loudness_lufs = static_cast<float>(lufs);
    } else if (arg == "--skip-ad") {
      // INDEX has to fit the int it is cast to below; AT_MS is kept as 64 bits.
      if (!value("--skip-ad", &v) || !split(v, ':', &a, &b) || !parseInt(a, &x) || !parseInt(b, &y) ||
          x < 0 || x > INT32_MAX) {
        if (error->empty()) *error = "--skip-ad takes INDEX:AT_MS";
        return false;
      }
      o->ad_skips.push_back({static_cast<int>(x), y});
    } else if (arg == "--speed") {
      char* end = nullptr;
      if (!value("--speed", &v)) return false;
      o->speed = std::strtod(v.c_str(), &end);
      // Phrased as "not inside the range" so that NaN, which fails both comparisons, is refused
      // too.
      if (v.empty() || *end != '\0' || !(o->speed >= 0.5 && o->speed <= 2.0)) {
        *error = "--speed takes a number from 0.5 to 2";
        return false;
      }
    } else if (arg == "--loop") {
      // Zero is refused because a loop_ms of 0 means no looping.
      if (!value("--loop", &v) || !parseInt(v, &x) || x <= 0) {
        if (error->empty()) *error = "--loop takes FOR_MS, a number of milliseconds above 0";
        return false;
      }
      o->loop_ms = x;
    } else if (arg == "--wav") {
      if (!value("--wav", &o->wav)) return false;
    } else if (arg == "--max-bitrate") {
      // The upper limit keeps the cast to int below from changing the number.
      if (!value("--max-bitrate", &v) || !parseInt(v, &x) || x < 0 || x > INT32_MAX) {
        if (error->empty()) *error = "--max-bitrate takes KBPS, a number of kbit/s, 0 for no cap";
        return false;
      }
      o->max_bitrate_kbps = static_cast<int>(x);
    } else if (arg == "--ca-file") {
      if (!value("--ca-file", &o->ca_file)) return false;
      if (o->ca_file.empty()) {
        *error = "--ca-file takes a PEM file";
        return false;
      }
    } else if (arg == "--no-video-output") {
      o->video_output = false;
    } else if (arg == "--porcelain") {
      o->porcelain = true;
    } else if (arg == "--scaling") {
      // The mode is validated here, so later code can rely on o->scaling being one that
      // isScalingMode accepts.
      if (!value("--scaling", &v) || !parseInt(v, &x) || !isScalingMode(static_cast<int>(x))) {
        if (error->empty()) *error = "--scaling takes 1 (stretch), 2 (crop) or 3 (letterbox)";
        return false;
      }
      o->scaling = static_cast<int>(x);
    } else if (arg.rfind("--", 0) == 0) {
      *error = "unknown option " + arg;
      return false;
    } else if (arg.empty()) {
      // Refused as the player refuses it (setDataSource), not taken for no SOURCE at all.
      *error = "SOURCE is empty";
      return false;
    } else if (o->source.empty()) {
      // SOURCE may stand before, between or after the options; a second one is an error.
      o->source = arg;
    } else {
      *error = "more than one SOURCE";
      return false;
    }
  }
  return true;
}
