// VantoPlayer: the playlist player, the one playback object the application talks to. Its
// data source is a plain media URL or an extended playlist text (ParsesList); it plays the
// playlist's pre-roll ads in order, then the main video, then the post-roll ads added with
// addPostADUrl, each item in an engine (NPlayer) of its own.
//
// Owns: the application listener and the newest EGL bridge once set (older bridges until
// no engine uses them), the message queue and its event thread, six periodic timers, and
// up to three engines in the slots main (main video), ad (the ad playing or about to
// play) and next (the item prepared ahead, 10 s before the current one ends).
//
//   phase -1 (nothing) --setDataSource--> 1 (pre-roll ads) --last ad ends, main ready--> 0
//        ^                         \-------(no pre-roll ads)-------------------------> 0
//        |                                  0 (main video) --ends, post ad ready--> 2
//        +-------------- reset() ------------ 2 (post-roll ads) --last ends--> (1019)
//
// Threads:
// - The application's threads call the control operations; each takes lock_ (recursive).
//   prepareAsync(), release(), isPlaying() and notify() take no lock.
// - The event thread (msgThread) is the only reader of msg_queue_. It runs prepare(),
//   reset(), changeVideo(), preloadCheck(), the getters and notify(); it never holds lock_
//   while it calls notify().
// - The timer thread runs the six timer callbacks and the engines' threads run
//   VantoPlayerListener::notify(); both only post to msg_queue_ and never take lock_, so
//   an operation holding lock_ may wait for engine threads (release, reset).
// lock_ guards every member below it except the atomics: phase_, app_listener_ (read by
// notify()), overplus_ad_times_ (read by this player's ad engines' video decoders) and
// source_generation_ (handled_source_ is the event thread's alone); live_engines_ has a
// mutex of its own.
#pragma once

#include <pthread.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "NLock.h"
#include "NPlayerListener.h"
#include "NVideoLayout.h"
#include "VantoPlayerListener.h"

class IEGL;
class NMsgQueue;
class NPlaybackObserver;
class NPlayer;
class NTimer;
struct NEventThreadState;  // the event thread's own values

class VantoPlayer : public NPlayerListener {
 public:
  // Most pre-roll ads taken from a playlist, and most post-roll ads the application adds.
  static constexpr int kMaxAds = 10;

  VantoPlayer();
  ~VantoPlayer() override;
  VantoPlayer(const VantoPlayer&) = delete;
  VantoPlayer& operator=(const VantoPlayer&) = delete;

  // Takes ownership of the listener (deleted with the player).
  int setListener(NPlayerListener* listener);
  // Takes ownership of the bridge. New engines get the newest; an older one is deleted once
  // no engine uses it.
  int setEGL(IEGL* egl);
  int setDataSource(const char* url);  // 0, or -1 after reporting 1006
  int setHttpUserAgent(const char* user_agent);  // 0, or -1 when refused (CR or LF inside)
  // The PEM file of certificate authorities that the TLS servers of every engine built
  // from now on (ads included) are verified against in place of the system's store; null
  // or empty: the system's store. Set before setDataSource. Returns 0.
  int setTrustedCertificates(const char* pem_path);
  int prepareAsync();  // posts the request; the event thread prepares
  int prepare();
  int start();
  int pause();
  int stop();
  void seekTo(int ms);
  int reset();
  int release();  // aborts blocking reads, posts the request; the event thread resets
  bool isPlaying();
  bool isPause();
  bool isSeeking();
  int getDuration(int* ms);
  int getBufferredPosition(int* ms);
  int getCurrentPosition(int* ms);
  int getVideoWidth(int* width);
  int getVideoHeight(int* height);
  // The player keeps the surface size and orientation and gives them to every engine it
  // builds or adopts.
  int changeVideoSize(int width, int height);
  int setVideoOrientation(int orientation);
  // Linear gains 0..1 of the two channels, for every engine of this player, now and later.
  int setVolume(float left, float right);
  // The main video plays again from its start whenever it ends (ads never loop); off, it
  // completes as usual.
  int setLooping(bool looping);
  bool isLooping();
  // The main video's playback speed, 0.5..2 with the pitch kept (ads always play at 1); -1
  // for a speed out of range, which changes nothing.
  int setPlaybackSpeed(float speed);
  float getPlaybackSpeed();
  // An NPLAYER_SCALING_MODE for every engine, as the orientation; -1 and no change for an
  // unknown mode.
  int setVideoScalingMode(int mode);
  int addPostADUrl(const char* url);  // 0, or -1 for an empty text or no free slot
  // Accepted for the application's sake; the EGL bridge draws. (env, surface) are the
  // caller's JNI environment and surface object, passed through untouched.
  int setVideoSurface(void* env, void* surface);
  int resume();
  int suspend();
  int lock();
  int unlock();

  // Forwards to the application listener, when one is set.
  void notify(int what, int arg1, int arg2) override;

  int parseUrl(const char* url);  // 1 or 0
  int changeVideo();
  int preloadCheck();
  static void* msgThread(void* arg);

  // Timer callbacks: each posts its tick to the player's queue.
  static void curPosUpdateTimer(void* arg);
  static void preloadCheckTimer(void* arg);
  static void playerLoadTimer(void* arg);
  static void playerPreparedTimer(void* arg);
  static void playerPreparedADTimer(void* arg);
  static void networkCheckTimer(void* arg);

  // Posts a message to the event thread; used by this player's engine listeners.
  void post(int msg);
  // The cause of the latest error event of an engine of slot kind `kind`, noted by its
  // listener just before the event is posted (any engine thread); read by the event thread
  // as it passes that event on (causeOf, by the posted code's offset).
  void noteCause(NPLAYER_AD_TYPE kind, int cause);
  int causeOf(int msg) const;

  // Statistics hooks given to every engine this player builds (tools, tests). Not owned;
  // set before setDataSource.
  void setObserver(NPlaybackObserver* observer);
  // Seconds of pre-roll ads not started yet (this player's own count).
  int overplusAdTimes() const { return overplus_ad_times_.load(std::memory_order_acquire); }
  int phase() const { return phase_.load(std::memory_order_acquire); }

 private:
  // Builds an engine of a slot kind for a URL: listeners, this player's ad count, observer
  // and display settings, data source. Not prepared.
  NPlayer* makeEngine(NPLAYER_AD_TYPE kind, const char* url);
  // makeEngine into the slot, the newest bridge, then prepareAsync(); `timeout` (may be
  // null) starts just before the prepare.
  void buildSlot(NPlayer** slot, NPLAYER_AD_TYPE kind, const char* url, NTimer* timeout);
  void releaseSlot(NPlayer** slot);  // release(), delete, empty the slot
  void adopt(NPlayer* engine);       // gives an engine the app's display settings
  void retireUnusedEGLs();
  void clearPreAds();
  bool preAdFilled(int index) const;
  bool postAdFilled(int index) const;
  unsigned preMask() const;   // bit i: pre-roll slot i filled
  unsigned postMask() const;  // bit i: post-roll slot i filled
  NPlayer* addressed();       // engine of the current phase, or null
  void stopAllTimers();
  void interruptEngines();
  void handle(int msg, NEventThreadState* state);
  void onMainPrepared();
  void tell(int what, int arg1, int arg2);  // to the app's listener, unfiltered
  void onMainCompleted();
  void onAdPrepared();
  void onPostAdPrepared();
  void onPostAdCompleted();
  void sendVideoSize();
  void positionUpdate(NEventThreadState* state);
  void bufferingCheck(NEventThreadState* state);
  void stallCheck(NEventThreadState* state);
  void startAdopted(NPlayer* engine);  // display settings, then start()
  int currentAdIndex();

  NLock lock_;
  pthread_t msg_thread_{};
  bool msg_thread_started_ = false;
  NMsgQueue* msg_queue_ = nullptr;
  NTimer* cur_pos_update_timer_ = nullptr;
  NTimer* preload_check_timer_ = nullptr;
  std::atomic<NPlayerListener*> app_listener_{nullptr};
  std::vector<NPlayerListener*> old_listeners_;  // replaced; ad engines may hold them
  IEGL* egl_ = nullptr;
  std::vector<IEGL*> old_egls_;  // replaced bridges, deleted once no engine uses them
  NPlaybackObserver* observer_ = nullptr;
  std::string trusted_certificates_;  // given to every engine built; empty: system's store
  NPlayer* main_player_ = nullptr;
  NPlayer* ad_player_ = nullptr;
  NPlayer* next_player_ = nullptr;
  std::atomic<int> phase_{-1};
  int ad_index_ = 0;
  char* main_url_ = nullptr;
  char* pre_ad_urls_[kMaxAds] = {};
  std::vector<int> pre_ad_durations_;
  std::string post_ad_urls_[kMaxAds];
  NTimer* player_load_timer_ = nullptr;
  NTimer* player_prepared_timer_ = nullptr;
  NTimer* player_prepared_ad_timer_ = nullptr;
  NTimer* network_check_timer_ = nullptr;
  bool is_network_ = false;
  std::atomic<int> overplus_ad_times_{0};
  // noteCause's values by slot kind (main, pre-roll, post-roll, other).
  std::atomic<int> causes_[4] = {};
  // What the application set for the display; -1 / 0 x 0 while it set nothing.
  int video_orientation_ = -1;
  int video_scaling_mode_ = NPLAYER_SCALING_MODE_SCALE_TO_FIT;
  int surface_width_ = 0;
  int surface_height_ = 0;
  // What the application set for the sound; every engine gets it.
  float volume_left_ = 1.0f;
  float volume_right_ = 1.0f;
  bool looping_ = false;  // the main video's
  float speed_ = 1.0f;    // the main video's
  // Counts data sources and resets, so the event thread starts its values afresh.
  std::atomic<unsigned> source_generation_{0};
  // Written by the event thread only: the source generation of the message it handles.
  std::atomic<unsigned> handled_source_{0};
  // Every engine this player has built and not yet deleted, for release() to interrupt
  // without lock_. The mutex is held only to change or walk the list.
  std::mutex live_engines_lock_;
  std::vector<NPlayer*> live_engines_;
};
