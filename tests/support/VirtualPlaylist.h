// VirtualPlaylist: a playlist player on fake engines and a virtual clock, so that its whole
// sequencing runs in virtual time, fast and in the same order on every run. The test moves
// time on in steps; each step fires the due timers and moves every fake engine on (which
// posts its events), then waits until the player's event thread has handled all of it.
//
// The clock keeps every rule of NTimer's: a period of NTimer::kMinPeriodUs or less never
// fires, a one-shot timer disarms as it fires, and a timer fires at the first step at which
// its period has elapsed.
//
// A fake engine plays what its URL's script says: how long it takes to prepare (or that it
// never does, or fails to open), how long it plays, whether it fails on start or while
// playing. It presents its first picture on its first step after the start, and its
// position is what is heard. Primed, it stays paused and tells NPLAYER_EVENT_PRIMED on its
// next step; its start then acts as a start from prepared. It pauses itself at a pause mark,
// as a real engine does at the picture of that time. Every prepare, prime, start and release
// is logged with its virtual time, for the order of a switch. Its countdown is the engine's
// own arithmetic (NDecoderVideo::countdown).
#pragma once

#include <algorithm>
#include <map>
#include <set>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "IPlaylistClock.h"
#include "IPlaylistEngine.h"
#include "NDecoderVideo.h"
#include "NEvents.h"
#include "NPlayer.h"
#include "NPlayerListener.h"
#include "NTimer.h"
#include "ParsesList.h"
#include "RecordingListener.h"
#include "VantoPlayer.h"

struct FakeScript {
  int prepare_ms = 100;    // -1: never prepares
  int open_error = 0;      // sent in place of the prepared event (1006, 1007), with `cause`
  int cause = 0;
  int duration_ms = 2000;
  bool start_error = false;  // start() sends 1002 (with `cause`)
  int fail_at_ms = -1;       // 1005 (with `cause`) at this position while playing
  int stall_at_ms = -1;      // the position stops here, the engine still started
  // Until the position reaches this, only 300 ms lie buffered ahead of it; then all of it.
  int low_buffer_until_ms = -1;
  bool pause_marks = true;  // false: setPauseMark is ignored, as by an engine without pictures
};

class VirtualWorld;

class FakeEngine final : public IPlaylistEngine {
 public:
  FakeEngine(VirtualWorld* world, const PlaylistEngineSettings& settings);
  ~FakeEngine() override;

  int setDataSource(const char* url) override;
  void setEGL(IEGL*) override {}
  int prepareAsync() override;
  int prime() override;
  int start() override;
  void pause() override;
  void stop() override;
  void seekTo(int ms) override;
  void abort() override {}
  void release() override;
  void setVideoOrientation(int) override {}
  void changeVideoSize(int, int) override {}
  void setVideoScalingMode(int) override {}
  void setVolume(float, float) override {}
  void setLooping(bool) override {}
  void setPlaybackSpeed(float) override {}
  void setPauseMark(int ms) override;
  void endSoundWithPictures() override;

  int state() const override;
  bool seeking() const override;
  int durationMs() const override;
  int positionMs() const override;
  int bufferedMs() const override;
  int downloadSpeed() const override { return 0; }
  int videoWidth() override { return 160; }
  int videoHeight() override { return 120; }

  // The world's step, with its mutex held.
  void stepLocked(int64_t now_ms, int step_ms);
  const std::string& url() const { return url_; }

 private:
  void send(int what, int arg1, int arg2) { listener_->notify(what, arg1, arg2); }

  VirtualWorld* world_;
  PlaylistEngineSettings settings_;
  std::unique_ptr<NPlayerListener> listener_;
  std::string url_;
  FakeScript script_;
  int state_ = NPLAYER_STATE_IDLE;
  int64_t prepared_at_ms_ = -1;
  int position_ms_ = 0;
  int32_t countdown_mark_ = NDecoderVideo::kCountdownStart;
  bool presented_ = false;
  bool priming_ = false;
  bool primed_told_ = false;
  int pause_mark_ms_ = -1;

  void noteGetterLocked() const;
};

// The clock, the factory and every fake engine alive; one mutex for all their state.
class VirtualWorld final : public IPlaylistClock, public IPlaylistEngineFactory {
 public:
  static constexpr int kStepMs = NTimer::kTickUs / 1000;  // the real timer thread's tick

  // One engine call of the log: "prepare", "prime", "start", "end-sound-with-pictures" or
  // "release".
  struct Call {
    std::string url;
    std::string what;
    int64_t at_ms;
    std::thread::id thread;  // the caller's
  };

  std::mutex mutex;
  std::map<std::string, FakeScript> scripts;  // by URL; a URL without one gets the default
  std::vector<FakeEngine*> engines;
  std::vector<std::string> built;  // URLs in the order their engines were given them
  std::vector<Call> calls;          // in the order they were made
  std::set<std::thread::id> getter_threads;  // those that read an engine's state or times
  int64_t now_ms = 0;

  IPlaylistEngine* make(const PlaylistEngineSettings& settings) override {
    return new FakeEngine(this, settings);
  }

  class Timer final : public IPlaylistTimer {
   public:
    Timer(VirtualWorld* world, Callback callback, void* arg, unsigned int period_us,
          PlaylistTimerKind kind)
        : world_(world),
          callback_(callback),
          arg_(arg),
          period_ms_(period_us / 1000),
          usable_(NTimer::isUsablePeriod(period_us)),
          one_shot_(kind == PlaylistTimerKind::kOneShot) {}
    ~Timer() override {
      std::lock_guard<std::mutex> hold(world_->mutex);
      auto& timers = world_->timers_;
      timers.erase(std::remove(timers.begin(), timers.end(), this), timers.end());
    }
    void start() override {
      std::lock_guard<std::mutex> hold(world_->mutex);
      if (armed_ || !usable_) return;  // as NTimer, which disables such a timer
      armed_ = true;
      last_ms_ = world_->now_ms;
    }
    void stop() override {
      std::lock_guard<std::mutex> hold(world_->mutex);
      armed_ = false;
    }
    // With the world's mutex held: the callback when the period has passed, else null.
    bool dueLocked(int64_t now_ms) {
      if (!armed_ || now_ms - last_ms_ < period_ms_) return false;
      last_ms_ = now_ms;
      if (one_shot_) armed_ = false;
      return true;
    }
    void fire() { callback_(arg_); }

   private:
    VirtualWorld* world_;
    Callback callback_;
    void* arg_;
    int64_t period_ms_;
    bool usable_;
    bool one_shot_;
    bool armed_ = false;
    int64_t last_ms_ = 0;
  };

  std::unique_ptr<IPlaylistTimer> makeTimer(Callback callback, void* arg, unsigned int period_us,
                                             PlaylistTimerKind kind) override {
    auto timer = std::make_unique<Timer>(this, callback, arg, period_us, kind);
    std::lock_guard<std::mutex> hold(mutex);
    timers_.push_back(timer.get());
    return timer;
  }

  int64_t nowUs() override {
    std::lock_guard<std::mutex> hold(mutex);
    return now_ms * 1000;
  }

  // One step of virtual time: due timers fire, then engines move on. Callbacks and engines
  // only post to the player, so holding the mutex through them is safe.
  void step() {
    std::lock_guard<std::mutex> hold(mutex);
    now_ms += kStepMs;
    for (Timer* timer : timers_)
      if (timer->dueLocked(now_ms)) timer->fire();
    std::vector<FakeEngine*> alive = engines;
    for (FakeEngine* engine : alive) engine->stepLocked(now_ms, kStepMs);
  }

  FakeScript scriptFor(const std::string& url) {
    auto it = scripts.find(url);
    return it == scripts.end() ? FakeScript() : it->second;
  }

 private:
  std::vector<Timer*> timers_;
};

inline FakeEngine::FakeEngine(VirtualWorld* world, const PlaylistEngineSettings& settings)
    : world_(world), settings_(settings), listener_(settings.listener) {
  std::lock_guard<std::mutex> hold(world_->mutex);
  world_->engines.push_back(this);
}

inline FakeEngine::~FakeEngine() {
  std::lock_guard<std::mutex> hold(world_->mutex);
  auto& engines = world_->engines;
  engines.erase(std::remove(engines.begin(), engines.end(), this), engines.end());
}

inline int FakeEngine::setDataSource(const char* url) {
  std::lock_guard<std::mutex> hold(world_->mutex);
  url_ = url;
  // An ad entry of a playlist text reaches its engine as a one-entry playlist text (so it
  // is held to the entries' protocols); the fake plays, and the tables name, the entry.
  size_t first = url_.find('\n');
  if (first != std::string::npos && url_.size() > first + 1) {
    std::string entry = url_.substr(first + 1, url_.size() - first - 2);
    if (entry.find('\n') == std::string::npos && ParsesList::entrySource(entry) == url_) url_ = entry;
  }
  script_ = world_->scriptFor(url_);
  world_->built.push_back(url_);
  state_ = NPLAYER_STATE_INITIALIZED;
  return 0;
}

inline int FakeEngine::prepareAsync() {
  std::lock_guard<std::mutex> hold(world_->mutex);
  if (state_ != NPLAYER_STATE_INITIALIZED) return -1;
  state_ = NPLAYER_STATE_PREPARING;
  world_->calls.push_back({url_, "prepare", world_->now_ms, std::this_thread::get_id()});
  prepared_at_ms_ = script_.prepare_ms < 0 ? -1 : world_->now_ms + script_.prepare_ms;
  return 0;
}

inline void FakeEngine::endSoundWithPictures() {
  std::lock_guard<std::mutex> hold(world_->mutex);
  world_->calls.push_back({url_, "end-sound-with-pictures", world_->now_ms, std::this_thread::get_id()});
}

inline int FakeEngine::prime() {
  std::lock_guard<std::mutex> hold(world_->mutex);
  if (state_ != NPLAYER_STATE_PREPARED) return -1;
  world_->calls.push_back({url_, "prime", world_->now_ms, std::this_thread::get_id()});
  state_ = NPLAYER_STATE_PAUSED;
  priming_ = true;
  return 0;
}

inline int FakeEngine::start() {
  std::lock_guard<std::mutex> hold(world_->mutex);
  world_->calls.push_back({url_, "start", world_->now_ms, std::this_thread::get_id()});
  if (state_ == NPLAYER_STATE_STARTED) return NPLAYER_STATE_STARTED;
  if (priming_) {  // as from prepared
    priming_ = false;
    state_ = NPLAYER_STATE_PREPARED;
  }
  if (state_ == NPLAYER_STATE_PAUSED) {
    state_ = NPLAYER_STATE_STARTED;
    return NPLAYER_STATE_PAUSED;
  }
  if (state_ != NPLAYER_STATE_PREPARED) return 0;
  if (script_.start_error) {
    state_ = NPLAYER_STATE_ERROR;
    send(NPLAYER_EVENT_RUN_FAILED, 0, script_.cause);
    return 0;
  }
  send(NPLAYER_EVENT_VIDEO_SIZE, 160, 120);
  state_ = NPLAYER_STATE_STARTED;
  send(NPLAYER_EVENT_STARTED, 0, 0);
  return NPLAYER_STATE_PREPARED;
}

inline void FakeEngine::pause() {
  std::lock_guard<std::mutex> hold(world_->mutex);
  if (state_ == NPLAYER_STATE_STARTED) state_ = NPLAYER_STATE_PAUSED;
}

inline void FakeEngine::stop() {
  std::lock_guard<std::mutex> hold(world_->mutex);
  state_ = NPLAYER_STATE_STOPPED;
}

inline void FakeEngine::seekTo(int ms) {
  std::lock_guard<std::mutex> hold(world_->mutex);
  if (!isPrepared(state_)) return;
  position_ms_ = std::min(ms, script_.duration_ms);
  send(NPLAYER_EVENT_SEEK_COMPLETE, 0, 0);
}

inline void FakeEngine::setPauseMark(int ms) {
  std::lock_guard<std::mutex> hold(world_->mutex);
  if (script_.pause_marks) pause_mark_ms_ = ms;
}

inline void FakeEngine::release() {
  std::lock_guard<std::mutex> hold(world_->mutex);
  world_->calls.push_back({url_, "release", world_->now_ms, std::this_thread::get_id()});
  state_ = NPLAYER_STATE_IDLE;
}

inline void FakeEngine::noteGetterLocked() const { world_->getter_threads.insert(std::this_thread::get_id()); }

inline bool FakeEngine::seeking() const {
  std::lock_guard<std::mutex> hold(world_->mutex);
  noteGetterLocked();
  return false;
}

inline int FakeEngine::state() const {
  std::lock_guard<std::mutex> hold(world_->mutex);
  noteGetterLocked();
  return state_;
}

inline int FakeEngine::durationMs() const {
  std::lock_guard<std::mutex> hold(world_->mutex);
  noteGetterLocked();
  return isPrepared(state_) ? script_.duration_ms : 0;
}

inline int FakeEngine::positionMs() const {
  std::lock_guard<std::mutex> hold(world_->mutex);
  noteGetterLocked();
  return isPrepared(state_) ? position_ms_ : 0;
}

inline int FakeEngine::bufferedMs() const {
  constexpr int kLowAheadMs = 300;
  std::lock_guard<std::mutex> hold(world_->mutex);
  noteGetterLocked();
  if (!isPrepared(state_)) return 0;
  if (position_ms_ < script_.low_buffer_until_ms) return position_ms_ + kLowAheadMs;
  return script_.duration_ms;
}

inline void FakeEngine::stepLocked(int64_t now_ms, int step_ms) {
  if (state_ == NPLAYER_STATE_PREPARING && prepared_at_ms_ >= 0 && now_ms >= prepared_at_ms_) {
    if (script_.open_error) {
      state_ = NPLAYER_STATE_ERROR;
      send(script_.open_error, 0, script_.cause);
    } else {
      state_ = NPLAYER_STATE_PREPARED;
      send(NPLAYER_EVENT_PREPARED, 0, 0);
    }
    return;
  }
  if (priming_ && !primed_told_) {
    primed_told_ = true;
    send(NPLAYER_EVENT_PRIMED, 0, 0);
  }
  if (state_ != NPLAYER_STATE_STARTED) return;
  // At the pause mark the picture at the position is not shown: the engine pauses there.
  if (pause_mark_ms_ >= 0 && position_ms_ >= pause_mark_ms_) {
    pause_mark_ms_ = -1;
    state_ = NPLAYER_STATE_PAUSED;
    send(NPLAYER_EVENT_PAUSE_MARK, position_ms_, 0);
    return;
  }
  // The picture at the position is shown, then the position moves on.
  if (!presented_) {
    presented_ = true;
    send(NPLAYER_EVENT_FIRST_PRESENTED, 0, 0);
  }
  int ad_seconds = settings_.ad_times ? settings_.ad_times->load() : 0;
  int seconds = 0;
  if (settings_.countdown &&
      NDecoderVideo::countdown(position_ms_, script_.duration_ms, ad_seconds, &countdown_mark_,
                               &seconds))
    send(NPLAYER_EVENT_AD_COUNTDOWN, seconds, 0);
  if (script_.stall_at_ms >= 0 && position_ms_ >= script_.stall_at_ms) return;
  position_ms_ = std::min(position_ms_ + step_ms, script_.duration_ms);
  if (script_.fail_at_ms >= 0 && position_ms_ >= script_.fail_at_ms) {
    state_ = NPLAYER_STATE_ERROR;
    send(NPLAYER_EVENT_NETWORK_LOST, 0, script_.cause);
  } else if (position_ms_ >= script_.duration_ms) {
    state_ = NPLAYER_STATE_COMPLETED;
    send(NPLAYER_EVENT_COMPLETED, 0, 0);
  }
}

// The player on a virtual world, with its app events recorded.
struct VirtualPlaylist {
  VirtualWorld world;
  VantoPlayer player{&world, &world};
  RecordingListener* events = new RecordingListener;  // owned by the player

  VirtualPlaylist() { player.setListener(events); }
  ~VirtualPlaylist() {
    player.release();
    player.waitIdle();
  }

  // Moves virtual time on by `ms`, handling everything each step led to.
  void run(int ms) {
    player.waitIdle();
    for (int t = 0; t < ms; t += VirtualWorld::kStepMs) {
      world.step();
      player.waitIdle();
    }
  }
  // Moves on until `what` has been told `count` times, at most `max_ms`; false if not.
  bool runUntil(int what, int max_ms, int count = 1) {
    player.waitIdle();
    for (int t = 0; t < max_ms; t += VirtualWorld::kStepMs) {
      if (events->count(what) >= count) return true;
      world.step();
      player.waitIdle();
    }
    return events->count(what) >= count;
  }
  // setDataSource, prepareAsync, until 1000, start.
  bool play(const std::string& source) {
    if (player.setDataSource(source.c_str()) != 0) return false;
    player.prepareAsync();
    if (!runUntil(NPLAYER_APP_PREPARED, 20000)) return false;
    player.start();
    player.waitIdle();
    return true;
  }
  int64_t nowMs() {
    std::lock_guard<std::mutex> hold(world.mutex);
    return world.now_ms;
  }
};

// The app's events without the periodic ones and the ads' tracking.
inline std::vector<RecordedEvent> milestones(RecordingListener* events) {
  std::vector<RecordedEvent> out;
  for (const auto& e : events->events())
    if (e.what != NPLAYER_APP_POSITION && e.what != NPLAYER_APP_VIDEO_SIZE &&
        e.what != NPLAYER_APP_AD_COUNTDOWN && e.what != NPLAYER_APP_BUFFERED_PERCENT &&
        e.what != NPLAYER_APP_DOWNLOAD_SPEED && e.what != NPLAYER_APP_AD_PROGRESS)
      out.push_back(e);
  return out;
}
