// VantoPlayer: the playlist player, the one playback object the application talks to. Its
// data source is a plain media URL or an extended playlist text (ParsesList); it plays the
// playlist's pre-roll ads in order, then the main video with its mid-roll breaks (when
// mid-rolls are on), then the post-roll ads added with addPostADUrl, each item in an engine
// of its own, built by an engine factory (real NPlayer engines unless a test gives its own)
// with one settings record for every engine.
//
// What plays is one timeline of breaks and the main video (PlaylistTimeline), built on the
// event thread as a data source is taken up; where playback stands is one position on it
// (PlaylistPosition), moved on by one advance (PlaylistAdvance decides, the event thread
// carries it out). The phase (PlaylistPhase.h) is the position's summary. Breaks whose ads
// come later are answered by an ad source (IPlaylistAdSource.h).
//
// Owns: the application listener and the newest EGL bridge once set (older bridges until
// no engine uses them), the event queue and its event thread, eight timers from a clock
// (the shared timer thread unless a test gives a virtual one; six periodic, the two prepare
// time-outs one-shot), and up to three engines in the slots main (main video), ad (the ad
// playing or about to play) and next (the item prepared ahead, 10 s before the current one
// ends or its cue comes, or as it starts when it is shorter, and primed), and the reaper
// that releases the engines switches leave behind. During a mid-roll break the main slot
// keeps the paused main video while the ad slot plays the break's ads.
//
// Threads:
// - The application's threads call the public operations. Each control call (prepare,
//   start, pause, stop, seekTo, reset, release, a new data source, a post-roll ad, every
//   setting) is posted to the event thread with what it carries, by value; the getters read
//   only the snapshot the event thread publishes (no engine is called on the app's threads),
//   in which start, pause, stop and seekTo mark what they will do until the event thread
//   has done it (so a getter shows a call's effect once the call returns), and whose
//   position runs on from its reading while the item plays. Most calls return at once; prepare() waits for the
//   outcome (PlaylistWait), and reset() and release() for the event thread to have
//   released the engines. An application thread
//   takes lock_ or snapshot_lock_ only to copy a value.
// - The event thread (msgThread) is the only reader of the queue and the only thread that
//   touches the slots, the timeline, the position and the members below `// Event thread
//   only`; it alone writes the snapshot (publish()), but for the reset a caller shows.
//   It may wait for engine threads (a reset's release), which is safe because no engine
//   thread and no timer waits for it: they only post records. The engine a switch leaves
//   behind is released on the reaper's thread instead (EngineReaper), after the successor
//   has started, so that a switch holds the event thread for no release.
// - The reaper's thread (EngineReaper) releases the engines switches leave behind, then
//   takes each off live_engines_ and deletes the bridges no engine uses any more (forget()).
// - lock_ guards the application's settings (listener, bridges, the settings record, post-
//   roll URLs added, skip offset, mid-rolls, ad source); snapshot_lock_ guards snapshot_;
//   live_engines_lock_ guards live_engines_. Only snapshot_lock_ is ever taken under lock_;
//   none is held while an engine or the app is called.
#pragma once

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "AdProgress.h"
#include "AdServerBreaks.h"
#include "AdTracking.h"
#include "EngineReaper.h"
#include "IPlaylistClock.h"
#include "IPlaylistEngine.h"
#include "IPlaylistAdSource.h"
#include "NLoudnessScan.h"
#include "NLock.h"
#include "NPlayerListener.h"
#include "PlaylistAdvance.h"
#include "PlaylistDecisions.h"
#include "PlaylistMessageQueue.h"
#include "PlaylistPhase.h"
#include "TrackingPinger.h"
#include "PlaylistWait.h"

class IEGL;
class NPlaybackObserver;

class VantoPlayer : public NPlayerListener {
 public:
  // Most pre-roll ads taken from a playlist, and most post-roll ads the application adds.
  static constexpr int kMaxAds = static_cast<int>(PlaylistTimeline::kMaxAds);
  // Longest wait of a synchronous prepare: the main video's prepare time-out (1010 at 10 s)
  // and a tick's slack, so that the time-out, not this bound, normally ends it.
  static constexpr int kPrepareWaitMs = 11000;
  // Longest wait of reset() for the event thread to release the engines; far above the
  // tens of milliseconds a release takes, so that only a wedged engine reaches it.
  static constexpr int kResetWaitMs = 10000;

  VantoPlayer();  // real engines and timers
  // Engines from `factory`, timers from `clock`; neither owned, both outlive the player.
  VantoPlayer(IPlaylistEngineFactory* factory, IPlaylistClock* clock);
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
  // Posts a prepare and returns the wait its outcome ends: 0 once the first item is
  // prepared (1000 told), -1 when it failed or timed out (the error or 1010 told), or when
  // a reset, a new data source or the player's end came first. For a caller that waits
  // without holding the player alive (the binding, outside its lock).
  std::shared_ptr<PlaylistWait> beginPrepare();
  // beginPrepare(), then its wait, at most kPrepareWaitMs; on the event thread (a
  // listener's call) it only posts. 0 prepared, -1 otherwise.
  int prepare();
  // Returns at once; 1017 (or 1011) says when playback began. From the main video's end it
  // plays again from its start.
  int start();
  int pause();
  // 1 when it stops a prepared main video, which a prepare may then prepare again; else 0.
  int stop();
  void seekTo(int ms);
  // Returns once the event thread has released the engines (at most kResetWaitMs): nothing
  // of the old source is heard or shown afterwards. The playback settings (looping, speed,
  // volume) return to their defaults; the display, certificate and ad settings stay, as
  // the app's surface does.
  int reset();
  int release();  // aborts blocking reads, then as reset()
  bool isPlaying();
  bool isPause();
  bool isSeeking();
  int getDuration(int* ms);
  int getBufferredPosition(int* ms);
  int getCurrentPosition(int* ms);
  int duration();         // getDuration's value
  int currentPosition();  // getCurrentPosition's value
  int getVideoWidth(int* width);
  int getVideoHeight(int* height);
  // The player keeps the surface size and orientation and gives them to every engine it
  // builds or adopts.
  int changeVideoSize(int width, int height);
  int setVideoOrientation(int orientation);
  // Linear gains 0..1 of the two channels, for every engine of this player, now and later.
  int setVolume(float left, float right);
  // The highest rendition (kbps, as an adaptive source's master declares it) that the main
  // video and the ads fetch, from their next rendition choice on; 0: no cap. Any thread.
  int setMaxVideoBitrate(int kbps);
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
  // Every ad started from now on may be skipped once `ms` of it has been heard (1051);
  // an entry's own SKIP=N wins. 0 or less: not skippable. Returns 0.
  int setAdSkipOffset(int ms);
  // The programme's loudness in LUFS (EBU R128 -23, ATSC A/85 -24, ...): every ad built
  // from now on is measured ahead on a thread of its own and, as it starts, plays at one
  // gain that brings it to that loudness, its true peak kept at or below -1 dBTP (1065,
  // with 1067 to 1069 before it: AdLoudness.h). The main video is never changed. NaN (the
  // default) turns it off: nothing heard changes. Set before setDataSource. -1 and no
  // change for a target outside AdLoudness's range; else 0.
  int setAdLoudness(float lufs);
  // With mid-rolls on, the mid-roll entries among the main video's entries of the playlist
  // texts given from now on are breaks played inside the main video (MidRolls.h), and every
  // break, pre-roll and post-roll too, is told as it starts and ends (1053, 1054); off (the
  // default) mid-roll entries are ignored and no break event is sent, as before. Set before
  // setDataSource. Returns 0.
  int setMidRollsEnabled(bool enabled);
  // Ends the ad playing at once (1052, then the next item starts) when it has played its
  // skip offset; false, changing nothing, before that or when no ad plays. Returns at
  // once: an ad that ends by itself before the event thread takes the request up ends as
  // usual (1012).
  bool skipAd();
  // The app's surface: null when it went away (the engines' pictures are then dropped at
  // their times, the sound going on), a new one when it came back (the picture due is drawn
  // on it at once). The EGL bridge reaches the surface itself; only whether there is one is
  // kept, for the engines of this item and every later one. Any thread; returns at once.
  int setVideoSurface(void* env, void* surface);
  int resume();
  int suspend();
  // Where the ads of breaks resolved later come from (IPlaylistAdSource.h); not owned, it
  // outlives the player. Set before setDataSource; null (the default): none.
  int setAdSource(IPlaylistAdSource* source);
  // An ad server's tag (http, https or a file path) for the data sources given from now
  // on: its VAST ads are a pre-roll break before the playlist's own pre-rolls, or its VMAP
  // schedule's pre-roll break is; every break is then told (1053, 1054) as with mid-rolls
  // on, every failure of its ads is told with its VAST code (1056), and the advertisers'
  // tracking is pinged (AdTracking). The tag is the source's ad source (AdServerBreaks):
  // loaded as the source is prepared, within 5 s, while the main video prepares beside it.
  // Empty: no tag (the default). Set before setDataSource. Returns 0.
  int setAdTagUrl(const char* url);
  // The highest media bitrate in kbps an ad server's ad is chosen at (MediaFileChoice);
  // 0 or less: the default. Returns 0.
  int setAdMaxBitrate(int kbps);
  // The viewer tapped the ad playing: its click tracking is pinged and its click-through
  // URL returned (empty when no ad server's ad plays). The ad plays on. Any thread.
  std::string onAdClicked();
  // Tracking pings sent (heard by a server) and lost (the network never carried them)
  // so far by this player, after waiting up to `wait_us` for those under way.
  void adPings(int* sent, int* lost, int64_t wait_us = 0);
  // The pinger of this player's ad tags (null before the first): its counts and its wait
  // hold no player, for a caller that must not hold a release up.
  std::shared_ptr<TrackingPinger> adPinger();

  // Forwards to the application listener, when one is set; on the event thread, nothing
  // from a source the application has since reset or replaced.
  void notify(int what, int arg1, int arg2) override;

  static void* msgThread(void* arg);

  // Timer callbacks: each posts its tick to the player's queue.
  static void curPosUpdateTimer(void* arg);
  static void preloadCheckTimer(void* arg);
  static void playerLoadTimer(void* arg);
  static void playerPreparedTimer(void* arg);
  static void playerPreparedADTimer(void* arg);
  static void networkCheckTimer(void* arg);
  static void adProgressTimer(void* arg);
  static void cueCheckTimer(void* arg);

  // Posts a record to the event thread; engines' listeners, timers, the control calls.
  void post(const PlaylistMessage& message);
  // Waits until everything posted so far, and all it led to, has been handled, engines
  // left behind by switches released included (tests in virtual time). Never call it from
  // the event thread.
  void waitIdle();

  // Statistics hooks given to every engine this player builds (tools, tests). Not owned;
  // set before setDataSource.
  void setObserver(NPlaybackObserver* observer);
  // Seconds of pre-roll ads not started yet (this player's own count), as last published.
  int overplusAdTimes();
  int phase();  // the PlaylistPhase value, as last published

 private:
  // One engine slot: the engine, the serial its events carry, which item it plays and what
  // the event thread has heard of it.
  struct Slot {
    std::shared_ptr<IPlaylistEngine> engine;
    unsigned serial = 0;
    PlaylistItemKind kind = PlaylistItemKind::kMain;
    PlaylistPosition item;  // the item of the timeline it plays
    bool prepared = false;  // its prepared event was handled
    bool failed = false;    // it reported it cannot play (an ad is then skipped)
    bool checking = false;  // failed, its entry is asked for as an ad server's document
    int cause = 0;          // NPLAYER_CAUSE_* of the failure
    bool size_told = false;  // its picture size was told (1030), as below
    int told_width = 0;
    int told_height = 0;
    // An ad's loudness, measured ahead while the ad loudness is on; told off at its start.
    std::shared_ptr<NLoudnessScan> loudness;
    explicit operator bool() const { return engine != nullptr; }
  };
  // The calls posted and not yet carried out, as the getters show them: each count is raised
  // by the app's call and copied to its *_done by the event thread once it has handled that
  // call's message (whose arg2 carries the count).
  struct Pending {
    unsigned play_asked = 0;  // start, pause, stop
    unsigned play_done = 0;
    bool playing = false;     // what the last of them makes isPlaying()
    unsigned seek_asked = 0;
    unsigned seek_done = 0;
    int seek_ms = 0;          // the last target, within the duration
  };
  // What the getters read, and all they read: published by the event thread (after each
  // record it handles, and before each event it tells), or by a reset on the caller's. The
  // addressed engine's values are as the event thread read them at position_at_us.
  struct Snapshot {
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
    Pending pending;
  };
  // The event thread's values of one data source.
  struct Watch {
    int last_percent = 0;
    bool buffering = false;
    int stall_time = 0;     // microseconds
    int last_position = 0;  // milliseconds
  };
  // Answers of the ad source, posted to the event thread.
  class AnswerSink final : public IAdAnswerSink {
   public:
    explicit AnswerSink(VantoPlayer* owner) : owner_(owner) {}
    void answer(const AdBreakAnswer& answer) override;

   private:
    VantoPlayer* owner_;
  };

  void init(IPlaylistEngineFactory* factory, IPlaylistClock* clock);
  static bool parseSource(const char* url, PlaylistSource* out);
  unsigned beginSource(const Snapshot& shown);  // caller's side of a reset or a new source
  void postControl(PlaylistControl what, int arg1 = 0,
                   std::shared_ptr<const PlaylistPayload> payload = nullptr, int arg2 = 0);
  // The app's side of start, pause and stop: the playing they mark, and the count to post.
  unsigned askPlay(bool playing);
  void donePending(unsigned Pending::*done, unsigned count);  // event thread
  // Ends the waits whose prepare the event thread has taken up (all of them, `all`): an
  // outcome told belongs to the prepares asked before it, never to one asked since.
  void endPrepareWaits(int result, bool all = false);
  void tellPreparedSize(Slot* slot);
  void postSettings();  // the app's settings as they stand now, by value
  void tell(int what, int arg1, int arg2);  // to the app's listener, unfiltered
  bool current() const;  // the event thread's state is the app's newest source
  void publish();
  // The snapshot's position as it stands now: run on from its reading while it plays.
  static int positionNow(const Snapshot& s, int64_t now_us);

  // Event thread: dispatch (VantoPlayerEvents.cpp).
  void handle(const PlaylistMessage& m);
  void onControl(const PlaylistMessage& m);
  void onTick(int what);
  void onEngineEvent(const PlaylistMessage& m);
  Slot* slotOf(unsigned serial);
  void onPrepared(Slot* slot);
  void preparedAhead(Slot* slot);
  void onCompleted(Slot* slot);
  void onStarted(Slot* slot);
  void onVideoSize(Slot* slot, int width, int height);
  void onEngineFailure(Slot* slot, const PlaylistMessage& m);
  void onAdPresented(Slot* slot);
  void adProgressCheck();
  void tellAll(const AdProgress::Events& events);
  void onMainPrepareTimeout();
  void onAdPrepareTimeout();
  void positionUpdate();
  void bufferingCheck();
  void stallCheck();

  // Event thread: control (VantoPlayerControl.cpp).
  void doSource(const PlaylistSource& source);
  void beginSource(const PlaylistSource& source);  // the timeline, once its ads are known

  // Event thread: ads from an ad server (VantoPlayerAds.cpp).
  void startAdTag(const PlaylistSource& source);
  std::shared_ptr<IAdFetcher> adFetcher();  // the pinger and the tracking made once with it
  AdResolver::Settings adResolving(const PlaylistSource& source);
  void reportAdBreak(unsigned break_id);  // an ad server's break answered: its failures
  void reportFailures(const AdServerBreaks::Outcome& outcome);
  bool checkEntry(Slot* slot);
  void onEntryAnswered(const AdBreakAnswer& answer);
  void serveEntry(unsigned break_id, int ad, size_t listed);
  void trackAdBreak();  // the break told started is an ad server's: its ads are tracked
  void doPrepare();
  void doStart();
  void doReset(unsigned serial);
  void applySettings(const PlaylistEngineSettings& settings);
  void doSurface(bool given);  // every engine told of the app's surface, gone or new
  void doSkipAd(unsigned serial);
  void releaseAll();
  void stopAllTimers();

  // Event thread: mid-roll cues, the break events of every kind and the ad source's
  // answers (VantoPlayerBreaks.cpp).
  void armCues();
  void cueCheck();
  void onPauseMark(Slot* slot, int picture_ms);
  void cueReached(int64_t position_ms);
  bool seekIntoBreak(int target_ms);
  void beginBreak(int index);
  void resumeMain();
  void openBreak();
  void closeBreak();
  void requestAds(int index);
  void onAdsAnswered(const AdBreakAnswer& answer);
  void placeBreaks(const std::vector<AdBreakPlan>& plans);
  bool preRollAwaited() const;
  void prepareFirstItem();
  void mainFirst();

  // Event thread: the one advance (VantoPlayerSequencing.cpp).
  int changeVideo();  // the switch to the next item; every item change goes through it
  int preloadCheck();
  void advance();
  PlaylistPosition successor();
  SlotState successorState(const PlaylistPosition& next);
  void buildItem(Slot* slot, const PlaylistPosition& item, IPlaylistTimer* timeout);
  void skipNext(const PlaylistPosition& next);
  void adoptNext(const PlaylistPosition& next);
  void adoptMain();
  void finishSequence();
  void skipAd(int index, int cause);
  void skipCurrentAd(int cause);
  void restartAtNext();
  void moveTo(const PlaylistPosition& next);  // every change of position_ goes through here
  TimelineAd* adAt(const PlaylistPosition& at);
  void setAdState(const PlaylistPosition& at, AdState state);
  void updateCountdown();
  std::string urlOf(const PlaylistPosition& item);
  static PlaylistItemKind kindOf(BreakKind kind);
  void makeSlot(Slot* slot, const PlaylistPosition& item);
  std::shared_ptr<IPlaylistEngine> detachSlot(Slot* slot);
  void retire(std::shared_ptr<IPlaylistEngine> engine);
  void forget(const std::shared_ptr<IPlaylistEngine>& engine);  // off live_engines_
  void releaseSlot(Slot* slot);  // detachSlot, then retire
  void giveEGL(Slot* slot);  // the newest bridge
  void startAdopted(Slot* slot);
  void endSoundIfSuccessorWaits();
  // Tracking of the ad in the ad slot begins, as its engine is started from prepared.
  void trackAd();
  // An ad's loudness measure begins as its engine is built (null while the rule is off),
  // and its gain is fixed as it starts, waiting at most wait_ms for the measure to end.
  std::shared_ptr<NLoudnessScan> measureAd(const std::string& url, const std::string& trust_file);
  void levelAd(int64_t wait_ms);
  void retireMeasure(std::shared_ptr<NLoudnessScan> measure);
  void untrackAd();
  PlaylistPhase phaseNow() const;
  Slot* addressedSlot();
  SlotState slotState(const Slot& slot) const;
  bool nothingPlays();
  void retireUnusedEGLs();
  void interruptEngines();

  // ---- Set at construction ----
  IPlaylistEngineFactory* factory_ = nullptr;
  IPlaylistClock* clock_ = nullptr;
  std::unique_ptr<IPlaylistEngineFactory> own_factory_;
  PlaylistMessageQueue queue_;
  pthread_t msg_thread_{};
  bool msg_thread_started_ = false;
  // Periodic, but for the two prepare time-outs, which are one-shot.
  std::unique_ptr<IPlaylistTimer> cur_pos_update_timer_;
  std::unique_ptr<IPlaylistTimer> preload_check_timer_;
  std::unique_ptr<IPlaylistTimer> player_load_timer_;
  std::unique_ptr<IPlaylistTimer> player_prepared_timer_;
  std::unique_ptr<IPlaylistTimer> player_prepared_ad_timer_;
  std::unique_ptr<IPlaylistTimer> network_check_timer_;
  std::unique_ptr<IPlaylistTimer> ad_progress_timer_;
  std::unique_ptr<IPlaylistTimer> cue_check_timer_;
  // Releases the engines switches leave behind; its callback takes them off live_engines_.
  std::unique_ptr<EngineReaper> reaper_;
  AnswerSink answer_sink_{this};

  // ---- The application's settings, under lock_ ----
  NLock lock_;
  std::atomic<NPlayerListener*> app_listener_{nullptr};  // read by notify() without lock_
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
  // Made with the first source that has an ad tag, kept until the player goes; read by
  // onAdClicked() and adPings() on the app's threads, which only call their thread-safe
  // parts.
  std::shared_ptr<TrackingPinger> pinger_;
  std::unique_ptr<AdTracking> ad_tracking_;
  // beginPrepare's waits not ended, each with its count of prepares asked; the event thread
  // notes the count of the last it took up (kPrepare's arg2) in prepare_taken_.
  std::vector<std::pair<unsigned, std::shared_ptr<PlaylistWait>>> prepare_waits_;
  unsigned prepares_asked_ = 0;
  unsigned prepare_taken_ = 0;

  // ---- Published state ----
  std::mutex snapshot_lock_;
  Snapshot snapshot_;
  // Counts data sources and resets as the application asks for them (its calls), and as
  // the event thread has carried them out: while they differ, the event thread's state is
  // a source that is gone, and nothing of it is told or published.
  std::atomic<unsigned> asked_source_{0};
  std::atomic<unsigned> handled_source_{0};
  // Signalled as handled_source_ moves on, for reset() to wait for; handled_lock_ only
  // orders the change before a waiter's test.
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

  // ---- Event thread only ----
  Slot main_;
  Slot ad_;
  Slot next_;
  PlaylistTimeline timeline_;   // what this source plays
  PlaylistPosition position_;   // where it stands
  int resume_seek_ms_ = -1;     // a seek into a break, carried out as the main video resumes
  PlaylistEngineSettings engine_settings_;  // the settings last posted, for every engine
  IPlaylistAdSource* source_ads_ = nullptr; // the ad source of this data source
  // The source's ad tag: its ad source.
  std::unique_ptr<AdServerBreaks> ad_breaks_;
  // Breaks the ad source named at a share of the main video, laid out once its duration is
  // known.
  std::vector<AdBreakPlan> unplaced_;
  // The source's entries that turned out to be ad servers' documents: their ad source.
  std::unique_ptr<AdServerBreaks> entry_ads_;
  AdResolver::Settings ad_resolving_;  // the source's, for those documents
  // The ad servers' ads of each break (by id), aligned with its ads (a playlist's own entry
  // holds a place with no media), for their tracking.
  std::map<unsigned, std::vector<ResolvedAd>> served_;
  int skip_offset_ms_ = 0;      // the app's skip offset as it stood at the ad's start
  AdProgress ad_progress_;      // the ad in the ad slot, once started
  // Measures of ads that left their slots, asked to end; each is joined once it has.
  std::vector<std::shared_ptr<NLoudnessScan>> retired_measures_;
  bool told_prepared_ = false;  // 1000 was told for this source
  bool app_started_ = false;    // start() was asked for since this source
  unsigned next_serial_ = 0;
  Watch watch_;
  int video_width_ = 0;         // the addressed item's picture size, as last told
  int video_height_ = 0;
  // Read by the ad engines' video decoders for the countdown.
  std::atomic<int> overplus_ad_times_{0};
};
