// PlayingPlaylist: a playlist player playing through the real outputs (the real-time audio
// device and a headless drawing surface), with its application events recorded, the colour
// of every presented picture and the time of every presented picture per item. The clips
// of tools/make_test_media.sh each have their own solid colour and tone, so the pictures
// and the sound tell which item played and how much of it.
#pragma once

#include <SLES/NSLDevice.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "NEvents.h"
#include "NHeadlessEGL.h"
#include "NPlaybackObserver.h"
#include "NPlayerEngine.h"
#include "NTimerClock.h"
#include "RecordingListener.h"
#include "TestMedia.h"
#include "VantoPlayer.h"

// A playlist item clip and what it was made with.
struct Clip {
  const char* file;
  char colour;  // 'r' red, 'g' lime, 'b' blue, 'y' yellow, 'm' magenta
  int tone_hz;
  int seconds;
};

inline const Clip kAdRed{"ad_red.mp4", 'r', 400, 2};
inline const Clip kAdLime{"ad_lime.mp4", 'g', 600, 2};
inline const Clip kAdBlue{"ad_blue.mp4", 'b', 800, 2};
inline const Clip kPostYellow{"post_yellow.mp4", 'y', 1200, 2};
inline const Clip kMainMagenta{"main_magenta.mp4", 'm', 1000, 6};
inline const Clip kAdRed1s{"ad_red_1s.mp4", 'r', 400, 1};
inline const Clip kAdBlue1s{"ad_blue_1s.mp4", 'b', 800, 1};

// An extended playlist text: the pre-roll ads (with their durations), then the main video.
inline std::string playlistText(const std::vector<Clip>& pre_ads, const std::string& main_url,
                                int main_seconds,
                                const std::vector<std::string>& ad_urls = {}) {
  std::string text = "#PLSEXTM3U\n#EXT-X-TARGETDURATION:10\n#EXT-X-VERSION:2\n";
  for (size_t i = 0; i < pre_ads.size(); ++i) {
    text += "#EXTINF:" + std::to_string(pre_ads[i].seconds) + ",PRE_AD\n";
    text += (i < ad_urls.size() ? ad_urls[i] : testMedia(pre_ads[i].file)) + "\n";
  }
  text += "#EXTINF:" + std::to_string(main_seconds) + "\n" + main_url + "\n";
  return text;
}

// The solid colour a picture shows at its centre, or '?' for none of the clips' colours.
inline char colourOf(const uint8_t* rgba, int width, int height) {
  const uint8_t* p = rgba + (static_cast<size_t>(height / 2) * width + width / 2) * 4;
  auto high = [](int v) { return v > 170; };
  auto low = [](int v) { return v < 85; };
  int r = p[0], g = p[1], b = p[2];
  if (high(r) && low(g) && low(b)) return 'r';
  if (low(r) && high(g) && low(b)) return 'g';
  if (low(r) && low(g) && high(b)) return 'b';
  if (high(r) && high(g) && low(b)) return 'y';
  if (high(r) && low(g) && high(b)) return 'm';
  return '?';
}

// Picture times per item: an item's pictures start again near 0.
class ItemObserver final : public NPlaybackObserver {
 public:
  // A drop of the picture time by more than this starts a new item.
  static constexpr double kNewItemDropMs = 500;

  void onPicturePresented(double pts_ms) override {
    std::lock_guard<std::mutex> g(mutex_);
    if (items_.empty() || pts_ms + kNewItemDropMs < items_.back().back()) items_.emplace_back();
    items_.back().push_back(pts_ms);
  }
  void onAudioEnqueued(double, int) override {}

  // The latest picture time of each item, in playing order.
  std::vector<double> lastPictureMs() {
    std::lock_guard<std::mutex> g(mutex_);
    std::vector<double> last;
    for (const auto& item : items_) last.push_back(*std::max_element(item.begin(), item.end()));
    return last;
  }

 private:
  std::mutex mutex_;
  std::vector<std::vector<double>> items_;
};

// Real engines, as the player's own factory makes them, each kept in view: a test can see
// what an engine does while the player's event thread is held (its getters show only what
// that thread published).
class MadeEngines final : public IPlaylistEngineFactory {
 public:
  IPlaylistEngine* make(const PlaylistEngineSettings& settings) override {
    IPlaylistEngine* engine = new NPlayerEngine(settings);
    std::lock_guard<std::mutex> g(mutex_);
    made_.push_back(engine);
    return engine;
  }
  // The newest engine; valid while the player holds it.
  IPlaylistEngine* last() {
    std::lock_guard<std::mutex> g(mutex_);
    return made_.empty() ? nullptr : made_.back();
  }

 private:
  std::mutex mutex_;
  std::vector<IPlaylistEngine*> made_;
};

struct PlayingPlaylist {
  static constexpr int kSurfaceWidth = 160;
  static constexpr int kSurfaceHeight = 120;

 private:
  // Declared before the player, so they outlive its engines.
  std::mutex colours_mutex_;
  std::vector<std::pair<char, std::chrono::steady_clock::time_point>> colours_;

 public:
  ItemObserver observer;
  MadeEngines engines;
  VantoPlayer player{&engines, NTimerClock::instance()};
  RecordingListener* events = new RecordingListener;  // owned by the player
  NHeadlessEGL* egl = new NHeadlessEGL(kSurfaceWidth, kSurfaceHeight);  // owned by the player

  PlayingPlaylist() {
    player.setListener(events);
    player.setObserver(&observer);
    player.setEGL(egl);
    egl->setFrameReader([this](const uint8_t* rgba, int w, int h) {
      char c = colourOf(rgba, w, h);
      std::lock_guard<std::mutex> g(colours_mutex_);
      colours_.push_back({c, std::chrono::steady_clock::now()});
    });
  }
  ~PlayingPlaylist() {
    egl->setFrameReader({});
    player.release();
  }

  // setDataSource, prepareAsync, wait for 1000, start. False when a step failed.
  bool play(const std::string& source, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    if (player.setDataSource(source.c_str()) != 0) return false;
    player.prepareAsync();
    if (!events->waitFor(NPLAYER_APP_PREPARED, timeout)) return false;
    player.start();
    return true;
  }

  // The colours shown, one entry per run of pictures of one colour ('?' runs left out).
  std::string colourRuns() {
    std::lock_guard<std::mutex> g(colours_mutex_);
    std::string runs;
    for (const auto& c : colours_)
      if (c.first != '?' && (runs.empty() || runs.back() != c.first)) runs += c.first;
    return runs;
  }

  // The app's events, without the periodic ones (positions, sizes, countdown, percentages,
  // speeds) and the ads' tracking (tested on its own), as the sequence a test states.
  std::vector<RecordedEvent> milestones() { return milestonesOf(events->events()); }
  static std::vector<RecordedEvent> milestonesOf(const std::vector<RecordedEvent>& events) {
    std::vector<RecordedEvent> out;
    for (const auto& e : events)
      if (e.what != NPLAYER_APP_POSITION && e.what != NPLAYER_APP_VIDEO_SIZE &&
          e.what != NPLAYER_APP_AD_COUNTDOWN && e.what != NPLAYER_APP_BUFFERED_PERCENT &&
          e.what != NPLAYER_APP_DOWNLOAD_SPEED && e.what != NPLAYER_APP_AD_PROGRESS)
        out.push_back(e);
    return out;
  }
};

// The sound each audio player played, in the order they began: frames and the end time.
struct PlayedSound {
  int64_t begin_us = 0;
  int64_t end_us = 0;
  int64_t frames = 0;
  int rate = 0;
};

inline std::vector<PlayedSound> playedSounds() {
  std::vector<std::pair<uint32_t, PlayedSound>> by_player;
  for (const NSLPlaySegment& s : nsl_timeline()) {
    auto it = std::find_if(by_player.begin(), by_player.end(),
                           [&](const auto& p) { return p.first == s.player; });
    if (it == by_player.end()) {
      by_player.push_back({s.player, PlayedSound{s.begin_us, s.begin_us, 0, s.rate}});
      it = by_player.end() - 1;
    }
    it->second.frames += s.frames;
    it->second.end_us = std::max(it->second.end_us, s.begin_us + s.frames * 1000000 / s.rate);
  }
  std::vector<PlayedSound> sounds;
  for (auto& p : by_player) sounds.push_back(p.second);
  std::sort(sounds.begin(), sounds.end(),
            [](const PlayedSound& a, const PlayedSound& b) { return a.begin_us < b.begin_us; });
  return sounds;
}

// The tone frequency of interleaved stereo 16-bit samples [begin, end) (frames), from the
// zero crossings of the left channel.
inline double toneHz(const std::vector<int16_t>& samples, int64_t begin, int64_t end, int rate) {
  int crossings = 0;
  for (int64_t i = begin + 1; i < end; ++i)
    crossings += (samples[static_cast<size_t>(2 * (i - 1))] < 0) !=
                 (samples[static_cast<size_t>(2 * i)] < 0);
  return end > begin ? crossings / 2.0 * rate / static_cast<double>(end - begin) : 0;
}
