// Playlist player figures: the gap at each switch between items (pictures and sound), how
// long the event thread is held by a switch, and how long release() and the deletion that
// follows it take in each phase, also while a network read hangs. The gaps come from what
// the outputs did, not from the engine's statistics: the picture gap from the centre pixel
// of every frame presented on the surface (the items each have their own colour), the
// sound gap from the audio device's play timeline.
//   playlist_bench MEDIA_DIR [HTTP_BASE_URL] [--ad-loudness LUFS]     (see bench/playlist.sh)
// MEDIA_DIR holds the clips of tools/make_test_media.sh; HTTP_BASE_URL, when given, is the
// loopback test server serving that folder.
#include <SLES/NSLDevice.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "NEvents.h"
#include "NHeadlessEGL.h"
#include "NPlaybackObserver.h"
#include "NPlayerEngine.h"
#include "NTimerClock.h"
#include "SoundGaps.h"
#include "VantoPlayer.h"

namespace {

constexpr int kRounds = 3;
// Every clip of the playlists plays at 25 fps: a picture is shown for 40 ms.
constexpr double kFrameIntervalMs = 40;
constexpr auto kTimeout = std::chrono::seconds(60);
// --ad-loudness LUFS: every player of the run brings its ads to that loudness; NaN: off.
float g_ad_loudness_lufs = NAN;

struct Event {
  int64_t at_us;
  int what, arg1;
};

// A real engine whose release() is timed: the switch hands the finished engine to the
// player's reaper thread, and this is how long that release takes there.
class TimedEngine final : public IPlaylistEngine {
 public:
  TimedEngine(const PlaylistEngineSettings& settings, std::vector<double>* releases, std::mutex* mutex)
      : engine_(settings), releases_(releases), mutex_(mutex) {}
  int setDataSource(const char* url) override { return engine_.setDataSource(url); }
  void setEGL(IEGL* egl) override { engine_.setEGL(egl); }
  int prepareAsync() override { return engine_.prepareAsync(); }
  int prime() override { return engine_.prime(); }
  int start() override { return engine_.start(); }
  void pause() override { engine_.pause(); }
  void stop() override { engine_.stop(); }
  void seekTo(int ms) override { engine_.seekTo(ms); }
  void abort() override { engine_.abort(); }
  void release() override {
    auto t0 = std::chrono::steady_clock::now();
    engine_.release();
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    std::lock_guard<std::mutex> g(*mutex_);
    releases_->push_back(ms);
  }
  void setVideoOrientation(int orientation) override { engine_.setVideoOrientation(orientation); }
  void changeVideoSize(int width, int height) override { engine_.changeVideoSize(width, height); }
  void setVideoScalingMode(int mode) override { engine_.setVideoScalingMode(mode); }
  void setVolume(float left, float right) override { engine_.setVolume(left, right); }
  void setLooping(bool looping) override { engine_.setLooping(looping); }
  void setPlaybackSpeed(float speed) override { engine_.setPlaybackSpeed(speed); }
  void endSoundWithPictures() override { engine_.endSoundWithPictures(); }
  void setVideoSurface(bool given) override { engine_.setVideoSurface(given); }
  void setLoudnessGain(int millibels) override { engine_.setLoudnessGain(millibels); }
  void setPauseMark(int ms) override { engine_.setPauseMark(ms); }
  void yieldSurface() override { engine_.yieldSurface(); }
  int state() const override { return engine_.state(); }
  bool seeking() const override { return engine_.seeking(); }
  int durationMs() const override { return engine_.durationMs(); }
  int positionMs() const override { return engine_.positionMs(); }
  int heardMs() const override { return engine_.heardMs(); }
  int bufferedMs() const override { return engine_.bufferedMs(); }
  int downloadSpeed() const override { return engine_.downloadSpeed(); }
  int videoWidth() override { return engine_.videoWidth(); }
  int videoHeight() override { return engine_.videoHeight(); }

 private:
  NPlayerEngine engine_;
  std::vector<double>* releases_;
  std::mutex* mutex_;
};

// Real engines, each release timed, in the order they happened.
class TimedFactory final : public IPlaylistEngineFactory {
 public:
  IPlaylistEngine* make(const PlaylistEngineSettings& settings) override {
    return new TimedEngine(settings, &releases_, &mutex_);
  }
  std::vector<double> releases() {
    std::lock_guard<std::mutex> g(mutex_);
    return releases_;
  }

 private:
  std::mutex mutex_;
  std::vector<double> releases_;
};

class Recorder final : public NPlayerListener, public NPlaybackObserver {
 public:
  void notify(int what, int arg1, int) override {
    std::lock_guard<std::mutex> g(mutex_);
    events_.push_back({nsl_now_us(), what, arg1});
    cond_.notify_all();
  }
  void onPicturePresented(double pts_ms) override {
    std::lock_guard<std::mutex> g(mutex_);
    pictures_.push_back({nsl_now_us(), pts_ms});
  }
  void onAudioEnqueued(double, int) override {}

  bool waitFor(int what, int count = 1) {
    std::unique_lock<std::mutex> g(mutex_);
    return cond_.wait_for(g, kTimeout, [&] {
      return std::count_if(events_.begin(), events_.end(), [&](const Event& e) { return e.what == what; }) >= count;
    });
  }
  std::vector<Event> events() {
    std::lock_guard<std::mutex> g(mutex_);
    return events_;
  }
  std::vector<std::pair<int64_t, double>> pictures() {
    std::lock_guard<std::mutex> g(mutex_);
    return pictures_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cond_;
  std::vector<Event> events_;
  std::vector<std::pair<int64_t, double>> pictures_;
};

std::string playlist(const std::string& dir, const std::string& main_url,
                     const std::vector<std::pair<std::string, int>>& pre = {{"ad_red.mp4", 2}, {"ad_lime.mp4", 2}}) {
  std::string text = "#PLSEXTM3U\n#EXT-X-TARGETDURATION:10\n#EXT-X-VERSION:2\n";
  for (const auto& ad : pre) text += "#EXTINF:" + std::to_string(ad.second) + ",PRE_AD\n" + dir + "/" + ad.first + "\n";
  return text + "#EXTINF:6\n" + main_url + "\n";
}

// The centre pixel of every frame presented on the surface, with the device clock's time.
class SurfaceColours {
 public:
  explicit SurfaceColours(NHeadlessEGL* egl) {
    egl->setCentreReader([this](const uint8_t* rgba) {
      std::lock_guard<std::mutex> g(mutex_);
      frames_.push_back({nsl_now_us(), colourOf(rgba)});
    });
  }
  // The wall time from the last frame of one colour to the first of the next, per change.
  std::vector<double> gapsMs() {
    std::lock_guard<std::mutex> g(mutex_);
    std::vector<double> gaps;
    for (size_t i = 1; i < frames_.size(); ++i)
      if (frames_[i].colour != frames_[i - 1].colour)
        gaps.push_back(static_cast<double>(frames_[i].at_us - frames_[i - 1].at_us) / 1000.0);
    return gaps;
  }
  // Frames whose colour is none of the items' (a cleared or black frame).
  int strangers() {
    std::lock_guard<std::mutex> g(mutex_);
    return static_cast<int>(std::count_if(frames_.begin(), frames_.end(), [](const Frame& f) { return f.colour == '?'; }));
  }

 private:
  static char colourOf(const uint8_t* p) {
    auto high = [](int v) { return v > 170; };
    auto low = [](int v) { return v < 85; };
    const int r = p[0], g = p[1], b = p[2];
    if (high(r) && low(g) && low(b)) return 'r';
    if (low(r) && high(g) && low(b)) return 'g';
    if (low(r) && low(g) && high(b)) return 'b';
    if (high(r) && high(g) && low(b)) return 'y';
    if (high(r) && low(g) && high(b)) return 'm';
    return '?';
  }
  struct Frame {
    int64_t at_us;
    char colour;
  };
  std::mutex mutex_;
  std::vector<Frame> frames_;
};

struct Switches {
  std::vector<double> picture_gap_ms, sound_gap_ms, held_ms;  // per switch, in order
  std::vector<double> release_ms;  // the finished engine's release on the reaper, per switch
  double getter_max_ms = -1;  // the longest getCurrentPosition() while the playlist played
  int strangers = 0;          // frames presented in none of the items' colours
};

// Calls getCurrentPosition() every millisecond on a thread of its own, as an app's UI would,
// and keeps the longest call, until stopped.
class GetterProbe {
 public:
  explicit GetterProbe(VantoPlayer* player)
      : thread_([this, player] {
          while (!stop_) {
            auto t0 = std::chrono::steady_clock::now();
            int position = 0;
            player->getCurrentPosition(&position);
            double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
            max_ms_ = std::max(max_ms_.load(), ms);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
          }
        }) {}
  double stop() {
    stop_ = true;
    thread_.join();
    return max_ms_;
  }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<double> max_ms_{0};
  std::thread thread_;
};

Switches playOnce(const std::string& dir, const std::string& source, bool mid_rolls) {
  Switches s;
  Recorder* events = new Recorder;  // owned by the player
  nsl_timeline_clear();
  TimedFactory factory;  // outlives the player
  {
    VantoPlayer player(&factory, NTimerClock::instance());
    player.setListener(events);
    player.setAdLoudness(g_ad_loudness_lufs);
    player.setMidRollsEnabled(mid_rolls);
    player.addPostADUrl((dir + "/post_yellow.mp4").c_str());
    player.setDataSource(source.c_str());
    NHeadlessEGL* egl = new NHeadlessEGL(160, 120);  // owned by the player
    SurfaceColours colours(egl);
    player.setEGL(egl);
    player.prepareAsync();
    if (!events->waitFor(NPLAYER_APP_PREPARED)) return s;
    GetterProbe probe(&player);
    player.start();
    bool played = events->waitFor(NPLAYER_APP_ALL_COMPLETED);
    s.getter_max_ms = probe.stop();
    if (!played) return s;
    s.picture_gap_ms = colours.gapsMs();
    s.strangers = colours.strangers();
    // The event thread's hold: from an item's completion report to the next one's start.
    int64_t completed_at = -1;
    for (const Event& e : events->events()) {
      if (e.what == NPLAYER_APP_AD_COMPLETED || e.what == NPLAYER_APP_COMPLETED) completed_at = e.at_us;
      if ((e.what == NPLAYER_APP_AD_STARTED || e.what == NPLAYER_APP_STARTED) && completed_at >= 0) {
        s.held_ms.push_back(static_cast<double>(e.at_us - completed_at) / 1000.0);
        completed_at = -1;
      }
    }
    egl->setCentreReader(nullptr);
    player.waitIdle();  // the last switch's release is done
    s.release_ms = factory.releases();
    player.release();
  }
  for (int64_t gap_us : soundgaps::switchGapsUs(nsl_timeline())) s.sound_gap_ms.push_back(static_cast<double>(gap_us) / 1000.0);
  return s;
}

// release() and then the deletion, as the binding does them, once `ready` has arrived.
// `source` gives each round's source (a path the test server misbehaves on only once must
// differ per round).
void releaseTimes(const char* name, const std::function<std::string(int)>& source, int ready,
                  int ready_count, const std::string& post_ad) {
  double release_ms = 0, total_ms = 0;
  for (int round = 0; round < kRounds; ++round) {
    Recorder observer;
    auto player = std::make_unique<VantoPlayer>();
    Recorder* events = new Recorder;
    player->setListener(events);
    player->setAdLoudness(g_ad_loudness_lufs);
    player->setObserver(&observer);
    if (!post_ad.empty()) player->addPostADUrl(post_ad.c_str());
    player->setDataSource(source(round).c_str());
    player->setEGL(new NHeadlessEGL(160, 120));
    player->prepareAsync();
    if (ready >= 0) {
      if (!events->waitFor(NPLAYER_APP_PREPARED) || (player->start(), !events->waitFor(ready, ready_count))) {
        printf("| release, %s | (not reached) | |\n", name);
        return;
      }
    }
    auto t0 = std::chrono::steady_clock::now();
    player->release();
    auto t1 = std::chrono::steady_clock::now();
    player.reset();
    auto t2 = std::chrono::steady_clock::now();
    release_ms = std::max(release_ms, std::chrono::duration<double, std::milli>(t1 - t0).count());
    total_ms = std::max(total_ms, std::chrono::duration<double, std::milli>(t2 - t0).count());
  }
  printf("| release, %s | %.1f | %.1f |\n", name, release_ms, total_ms);
}

double maxOf(const std::vector<double>& v) { return v.empty() ? -1 : *std::max_element(v.begin(), v.end()); }

double medianOf(std::vector<double> v) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  for (size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] != "--ad-loudness") continue;
    g_ad_loudness_lufs = std::strtof(args[i + 1].c_str(), nullptr);
    args.erase(args.begin() + static_cast<long>(i), args.begin() + static_cast<long>(i) + 2);
    break;
  }
  if (args.empty()) {
    fprintf(stderr, "usage: playlist_bench MEDIA_DIR [HTTP_BASE_URL] [--ad-loudness LUFS]\n");
    return 2;
  }
  std::string dir = args[0];
  std::string http = args.size() > 1 ? args[1] : "";
  if (!std::isnan(g_ad_loudness_lufs)) printf("ads at %.1f LUFS (--ad-loudness)\n\n", g_ad_loudness_lufs);

  // Three playlists: 2 s pre-rolls, and 1 s ones (shorter than the preload tick) before a 2 s
  // one; each ends with the main video and a 2 s post-roll ad. The third has a 2 s pre-roll
  // and the main video in two 4 s segments (magenta, then blue; bench/playlist.sh makes
  // them) around a 2 s mid-roll break, played with mid-rolls on, before the post-roll ad.
  struct Kind {
    const char* name;
    int playlist;  // 0: 2 s pre-rolls, 1: 1 s pre-rolls, 2: the mid-roll
    size_t index;  // the switch's place in that playlist
    // Its place among the releases and the event thread's holds, which a mid-roll's switches
    // skip (the main video is kept, and its cue is no completion): -1 for none.
    int release_index = static_cast<int>(index);
    int held_index = static_cast<int>(index);
  };
  const Kind kinds[] = {{"ad -> ad", 0, 0},          {"ad -> main", 0, 1},         {"main -> post-roll ad", 0, 2},
                        {"1 s ad -> 1 s ad", 1, 0},  {"1 s ad -> 2 s ad", 1, 1},
                        {"mid-roll playlist: ad -> main", 2, 0, 0, 0}, {"main -> mid-roll ad", 2, 1, -1, -1},
                        {"mid-roll ad -> main resumed", 2, 2, 1, -1},
                        {"main -> post-roll ad (after a mid-roll)", 2, 3, 2, 1}};
  std::string mid = "#PLSEXTM3U\n#EXT-X-TARGETDURATION:10\n#EXT-X-VERSION:2\n";
  mid += "#EXTINF:2,PRE_AD\n" + dir + "/ad_red.mp4\n";
  mid += "#EXTINF:4\n" + dir + "/bench_segment1.mp4\n";
  mid += "#EXTINF:2,MID_AD\n" + dir + "/ad_lime.mp4\n";
  mid += "#EXTINF:4\n" + dir + "/bench_segment2.mp4\n";
  const std::string sources[] = {
      playlist(dir, dir + "/main_magenta.mp4"),
      playlist(dir, dir + "/main_magenta.mp4", {{"ad_red_1s.mp4", 1}, {"ad_blue_1s.mp4", 1}, {"ad_lime.mp4", 2}}),
      mid};
  constexpr int kPlaylists = 3;
  std::vector<Switches> rounds[kPlaylists];
  for (int r = 0; r < kRounds; ++r)
    for (int l = 0; l < kPlaylists; ++l) rounds[l].push_back(playOnce(dir, sources[l], l == 2));
  printf("| switch (worst of %d rounds) | picture gap ms | median | after the last picture's display end ms | sound gap ms | median | event thread held ms | release ms (reaper) |\n", kRounds);
  printf("| --- | --- | --- | --- | --- | --- | --- | --- |\n");
  int strangers = 0;
  for (const Kind& k : kinds) {
    std::vector<double> p, s, h, rel;
    for (const Switches& r : rounds[k.playlist]) {
      auto at = [](const std::vector<double>& v, int i) { return i >= 0 && static_cast<size_t>(i) < v.size(); };
      if (at(r.release_ms, k.release_index)) rel.push_back(r.release_ms[static_cast<size_t>(k.release_index)]);
      if (k.index < r.picture_gap_ms.size()) p.push_back(r.picture_gap_ms[k.index]);
      // A hole or an overlap, whichever is larger, by its length.
      if (k.index < r.sound_gap_ms.size()) s.push_back(std::abs(r.sound_gap_ms[k.index]));
      if (at(r.held_ms, k.held_index)) h.push_back(r.held_ms[static_cast<size_t>(k.held_index)]);
    }
    printf("| %s | %.1f | %.1f | %.1f | %.1f | %.1f | %.1f | %.1f |\n", k.name, maxOf(p), medianOf(p),
           maxOf(p) - kFrameIntervalMs, maxOf(s), medianOf(s), maxOf(h), maxOf(rel));
  }
  for (const auto& list : rounds)
    for (const Switches& r : list) strangers += r.strangers;
  printf("\nframes presented in none of the items' colours (all rounds): %d\n", strangers);
  std::vector<double> getters;
  for (const auto& list : rounds)
    for (const Switches& r : list) getters.push_back(r.getter_max_ms);
  printf("\nlongest getCurrentPosition() on an app thread while the playlist played (worst of %d): %.2f ms\n",
         kRounds, maxOf(getters));

  printf("\n| phase (worst of %d) | release() ms | release() + delete ms |\n", kRounds);
  printf("| --- | --- | --- |\n");
  auto local = [&](int) { return playlist(dir, dir + "/main_magenta.mp4"); };
  std::string post = dir + "/post_yellow.mp4";
  releaseTimes("preparing", local, -1, 0, post);
  releaseTimes("pre-roll ad", local, NPLAYER_APP_AD_STARTED, 1, post);
  releaseTimes("main video", local, NPLAYER_APP_STARTED, 1, post);
  releaseTimes("post-roll ad", local, NPLAYER_APP_AD_STARTED, 3, post);
  if (!http.empty()) {
    releaseTimes("ad playing, main's open hangs",
                 [&](int) { return playlist(dir, http + "/hang/main_magenta.mp4"); },
                 NPLAYER_APP_AD_STARTED, 1, "");
    releaseTimes("main's open hangs", [&](int) { return http + "/hang/main_magenta.mp4"; }, -1, 0,
                 "");
    releaseTimes("main playing, its reads hang",
                 [&](int round) { return http + "/cut/" + std::to_string(150000 + round) + "/stream.mp4"; },
                 NPLAYER_APP_STARTED, 1, "");
  }
  return 0;
}
