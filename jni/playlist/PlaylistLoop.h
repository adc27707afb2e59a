// PlaylistLoop: the playlist player's event loop, behind its app-facing side (VantoPlayer).
// One thread (msgThread) takes every record in order: the app's requests as VantoPlayer posts
// them, the engines' events (each engine's VantoPlayerListener posts them with its serial),
// the timers' ticks and the ad source's answers; it carries them out on the timeline, the
// one position and the engine slots, tells the app, and publishes the snapshot the getters
// read (PlaylistShared).
//
// What plays is one timeline of breaks and the main video (PlaylistTimeline), built as a
// data source is taken up; where playback stands is one position on it (PlaylistPosition),
// moved on by one advance (PlaylistAdvance decides, this loop carries it out). The phase
// (PlaylistPhase.h) is the position's summary. Breaks whose ads come later are answered by
// an ad source (IPlaylistAdSource.h).
//
// Owns: the event queue and its thread, eight timers from a clock (the shared timer thread
// unless a test gives a virtual one; six periodic, the two prepare time-outs one-shot), up to
// three engines in the slots main (main video), ad (the ad playing or about to play) and next
// (the item prepared ahead, 10 s before the current one ends or its cue comes, or as it starts
// when it is shorter, and primed), and the reaper that releases the engines switches leave
// behind. During a mid-roll break the main slot keeps the paused main video while the ad slot
// plays the break's ads.
//
// Threads: post(), waitIdle() and onEventThread() on any thread (waitIdle never on the event
// thread); construction and shutDown() on the owner's; everything else on the event thread,
// the only thread that touches the slots, the timeline, the position and the members below
// `Event thread only`. It may wait for engine threads (a reset's release), which is safe
// because no engine thread and no timer waits for it: they only post records. The engine a
// switch leaves behind is released on the reaper's thread (EngineReaper), after the
// successor has started, so that a switch holds the event thread for no release; the reaper
// then takes it off the live engines (forget()).
//
// Files, each calling only into those below it: PlaylistLoop.cpp (the thread, the timers,
// construction), PlaylistLoopEvents.cpp (dispatch of every record), PlaylistLoopControl.cpp
// (the app's requests carried out, the ad tag), PlaylistLoopSequencing.cpp (the one advance,
// the slots, the breaks and cues), PlaylistLoopState.cpp (the position's summary, the telling
// and the publishing).
#pragma once

#include <pthread.h>

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "AdProgress.h"
#include "AdServerBreaks.h"
#include "EngineReaper.h"
#include "IPlaylistAdSource.h"
#include "IPlaylistClock.h"
#include "IPlaylistEngine.h"
#include "NLoudnessScan.h"
#include "PlaylistAdvance.h"
#include "PlaylistDecisions.h"
#include "PlaylistMessageQueue.h"
#include "PlaylistPhase.h"
#include "PlaylistShared.h"

class PlaylistLoop {
 public:
  // Starts the event thread. Neither argument owned; `shared` outlives the loop.
  PlaylistLoop(PlaylistShared* shared, IPlaylistEngineFactory* factory, IPlaylistClock* clock);
  ~PlaylistLoop();  // shutDown()
  // Handles what was posted before, ends the thread, then releases every engine; once. Not
  // on the event thread.
  void shutDown();
  PlaylistLoop(const PlaylistLoop&) = delete;
  PlaylistLoop& operator=(const PlaylistLoop&) = delete;

  // Posts a record to the event thread: the app's requests, engines' listeners, timers.
  void post(const PlaylistMessage& message);
  // Waits until everything posted so far, and all it led to, has been handled, engines
  // left behind by switches released included (tests in virtual time).
  void waitIdle();
  bool onEventThread() const;  // the caller is the event thread
  bool running() const { return msg_thread_started_; }
  IPlaylistClock* clock() const { return clock_; }

  static void* msgThread(void* arg);
  // Timer callbacks: each posts its tick to the loop's queue.
  static void curPosUpdateTimer(void* arg);
  static void preloadCheckTimer(void* arg);
  static void playerLoadTimer(void* arg);
  static void playerPreparedTimer(void* arg);
  static void playerPreparedADTimer(void* arg);
  static void networkCheckTimer(void* arg);
  static void adProgressTimer(void* arg);
  static void cueCheckTimer(void* arg);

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
    explicit AnswerSink(PlaylistLoop* owner) : owner_(owner) {}
    void answer(const AdBreakAnswer& answer) override;

   private:
    PlaylistLoop* owner_;
  };

  // Dispatch (PlaylistLoopEvents.cpp).
  void handle(const PlaylistMessage& m);
  void onControl(const PlaylistMessage& m);
  void onTick(int what);
  void onEngineEvent(const PlaylistMessage& m);
  Slot* slotOf(unsigned serial);
  void onPrepared(Slot* slot);
  void preparedAhead(Slot* slot);
  void onCompleted(Slot* slot);
  void onStarted(Slot* slot);
  void onEngineFailure(Slot* slot, const PlaylistMessage& m);
  void onAdPresented(Slot* slot);
  void adProgressCheck();
  void onMainPrepareTimeout();
  void onAdPrepareTimeout();
  void positionUpdate();
  void bufferingCheck();
  void stallCheck();

  // The app's requests, and the ad tag as the source's ad source (PlaylistLoopControl.cpp).
  void doSource(const PlaylistSource& source);
  void beginSource(const PlaylistSource& source);  // the timeline, once its ads are known
  void startAdTag(const PlaylistSource& source);
  AdResolver::Settings adResolving(const PlaylistSource& source);
  void doPrepare();
  void doStart();
  void doReset(unsigned serial);
  void doSurface(bool given);  // every engine told of the app's surface, gone or new
  void doSkipAd(unsigned serial);
  void releaseAll();
  void stopAllTimers();

  // The one advance, the slots, the mid-roll cues and the breaks
  // (PlaylistLoopSequencing.cpp).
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
  void forget(const std::shared_ptr<IPlaylistEngine>& engine);  // off the live engines
  void releaseSlot(Slot* slot);  // detachSlot, then retire
  void giveEGL(Slot* slot);  // the newest bridge
  void startAdopted(Slot* slot);
  void endSoundIfSuccessorWaits();
  // The one applier of the app's settings, kept for the engines to come.
  void applySettings(const PlaylistEngineSettings& settings);
  // Tracking of the ad in the ad slot begins, as its engine is started from prepared.
  void trackAd();
  // An ad's loudness measure begins as its engine is built (null while the rule is off),
  // and its gain is fixed as it starts, waiting at most wait_ms for the measure to end.
  std::shared_ptr<NLoudnessScan> measureAd(const std::string& url, const std::string& trust_file);
  void levelAd(int64_t wait_ms);
  void retireMeasure(std::shared_ptr<NLoudnessScan> measure);
  void untrackAd();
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
  std::shared_ptr<IAdFetcher> adFetcher();  // the pinger and the tracking made once with it
  // An ad entry that found no media may be an ad server's document: asked for as one.
  bool checkEntry(Slot* slot);
  void onEntryAnswered(const AdBreakAnswer& answer);
  void serveEntry(unsigned break_id, int ad, size_t listed);

  // The position's summary, the telling and the publishing (PlaylistLoopState.cpp).
  PlaylistPhase phaseNow() const;
  Slot* addressedSlot();
  SlotState slotState(const Slot& slot) const;
  bool nothingPlays();
  // To the app's listener, with the ads' tracking; nothing from a source the app has since
  // reset or replaced. Publishes first, so that an app reading the player as it hears an
  // event reads what the event tells of.
  void notify(int what, int arg1, int arg2);
  void tellAll(const AdProgress::Events& events);
  // The addressed item's picture size, told once per size (and before 1000).
  void onVideoSize(Slot* slot, int width, int height);
  void tellPreparedSize(Slot* slot);
  void reportAdBreak(unsigned break_id);  // an ad server's break answered: its failures
  void reportFailures(const AdServerBreaks::Outcome& outcome);
  void trackAdBreak();  // the break told started is an ad server's: its ads are tracked
  void publish();
  void donePending(unsigned PlaylistPending::*done, unsigned count);

  // ---- Set at construction ----
  PlaylistShared* shared_;
  IPlaylistEngineFactory* factory_;
  IPlaylistClock* clock_;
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
