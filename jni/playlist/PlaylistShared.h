// PlaylistShared: what the playlist player's app-facing side (VantoPlayer) and its event
// loop (PlaylistLoop) both see: the application's settings, the snapshot the loop publishes
// for the getters, the counts of data sources asked for and carried out, the prepare waits,
// and every engine built and not yet released.
//
// Owns: the application listener and the bridges once given (replaced ones until the player
// goes, or until no engine uses them), the ad tracking once made.
//
// Threads: any. lock_ guards the application's settings and the prepare waits; snapshot_lock_
// guards snapshot_; live_engines_lock_ guards live_engines_; handled_lock_ only orders a change
// of handled_source_ before a waiter's test. Only snapshot_lock_ is ever taken under lock_;
// none is held while an engine or the app is called.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "AdTracking.h"
#include "IPlaylistAdSource.h"
#include "IPlaylistEngine.h"
#include "NLock.h"
#include "NPlayerListener.h"
#include "PlaylistPhase.h"
#include "PlaylistWait.h"
#include "TrackingPinger.h"

class IEGL;

// The calls posted and not yet carried out, as the getters show them: each count is raised
// by the app's call and copied to its *_done by the event thread once it has handled that
// call's message (whose arg2 carries the count).
struct PlaylistPending {
  unsigned play_asked = 0;  // start, pause, stop
  unsigned play_done = 0;
  bool playing = false;     // what the last of them makes isPlaying()
  unsigned seek_asked = 0;
  unsigned seek_done = 0;
  int seek_ms = 0;          // the last target, within the duration
};

// What the getters read, and all they read: published by the event thread (after each record
// it handles, and before each event it tells), or by a reset on the caller's. The addressed
// engine's values are as the event thread read them at position_at_us.
struct PlaylistSnapshot {
  PlaylistPhase phase = PlaylistPhase::kNone;
  bool addressed = false;  // an engine is addressed; the values below are its own
  bool main = false;       // the addressed engine is the main video's
  int state = 0;           // NPLAYER_STATE_*
  bool seeking = false;
  int duration_ms = 0;
  int position_ms = 0;
  int buffered_ms = 0;
  int64_t position_at_us = 0;  // the clock's time of the reading
  float speed = 1.0f;          // the rate the position moves at while it plays
  int width = 0;
  int height = 0;
  int ad_seconds = 0;
  unsigned skippable_ad = 0;  // serial of the ad engine skipAd() may end now; 0: none
  PlaylistPending pending;
};

class PlaylistShared {
 public:
  PlaylistShared() : lock_(NLOCK_TYPE_RECURSIVE) {}
  ~PlaylistShared();  // deletes the listeners and bridges
  PlaylistShared(const PlaylistShared&) = delete;
  PlaylistShared& operator=(const PlaylistShared&) = delete;

  // To the app's listener, unfiltered.
  void tell(int what, int arg1, int arg2);
  // The event thread's state is the app's newest source.
  bool current() const;
  // Ends the waits whose prepare the event thread has taken up (all of them, `all`): an
  // outcome told belongs to the prepares asked before it, never to one asked since.
  void endPrepareWaits(int result, bool all = false);
  // Deletes the replaced bridges that no live engine uses any more.
  void retireUnusedEGLs();
  // Blocking network reads of every live engine give up at once.
  void interruptEngines();

  // ---- The application's settings, under lock_ ----
  NLock lock_;
  std::atomic<NPlayerListener*> app_listener_{nullptr};  // read by tell() without lock_
  std::vector<NPlayerListener*> old_listeners_;  // replaced; kept until the player goes
  IEGL* egl_ = nullptr;
  std::vector<IEGL*> old_egls_;  // replaced bridges, deleted once no engine uses them
  PlaylistEngineSettings settings_;  // as the app set them; each change is posted by value
  std::vector<std::string> post_ad_urls_;  // added since the last source or reset
  bool source_set_ = false;     // a source is in place since the last reset
  int ad_skip_offset_ms_ = 0;   // setAdSkipOffset
  float ad_loudness_lufs_ = std::numeric_limits<float>::quiet_NaN();  // setAdLoudness; NaN: off
  bool mid_rolls_enabled_ = false;  // setMidRollsEnabled
  IPlaylistAdSource* ad_source_ = nullptr;  // setAdSource; not owned
  std::string ad_tag_;              // setAdTagUrl
  int ad_max_kbps_ = 0;             // setAdMaxBitrate; 0: MediaFileChoice's default
  // Made by the event thread with the first source that has an ad tag, kept until the player
  // goes; read by onAdClicked() and adPings() on the app's threads, which only call their
  // thread-safe parts.
  std::shared_ptr<TrackingPinger> pinger_;
  std::unique_ptr<AdTracking> ad_tracking_;
  // beginPrepare's waits not ended, each with its count of prepares asked; the event thread
  // notes the count of the last it took up (kPrepare's arg2) in prepare_taken_.
  std::vector<std::pair<unsigned, std::shared_ptr<PlaylistWait>>> prepare_waits_;
  unsigned prepares_asked_ = 0;
  unsigned prepare_taken_ = 0;

  // ---- Published state ----
  std::mutex snapshot_lock_;
  PlaylistSnapshot snapshot_;
  // Counts data sources and resets as the application asks for them (its calls), and as
  // the event thread has carried them out: while they differ, the event thread's state is
  // a source that is gone, and nothing of it is told or published.
  std::atomic<unsigned> asked_source_{0};
  std::atomic<unsigned> handled_source_{0};
  // Signalled as handled_source_ moves on, for reset() to wait for.
  std::mutex handled_lock_;
  std::condition_variable handled_changed_;
  // Every engine this player has built and not yet released, for release() to interrupt,
  // with the bridge the event thread gave it, for setEGL() to tell which old ones are free.
  struct LiveEngine {
    std::shared_ptr<IPlaylistEngine> engine;
    IEGL* egl = nullptr;
  };
  std::mutex live_engines_lock_;
  std::vector<LiveEngine> live_engines_;
};
