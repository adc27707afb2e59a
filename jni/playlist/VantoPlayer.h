// VantoPlayer: the playlist player, the one playback object the application talks to. Its
// data source is a plain media URL or an extended playlist text (ParsesList); it plays the
// playlist's pre-roll ads in order, then the main video with its mid-roll breaks (when
// mid-rolls are on), then the post-roll ads added with addPostADUrl, each item in an engine
// of its own, built by an engine factory (real NPlayer engines unless a test gives its own)
// with one settings record for every engine.
//
// This is the app-facing side: it posts each call to the event loop (PlaylistLoop), which
// plays the playlist on a thread of its own, and reads the snapshot the loop publishes
// (PlaylistShared), nothing else.
//
// Owns: the shared state (the application listener and the EGL bridges once set, the
// snapshot) and the loop; the loop goes first, so that its engines are released before the
// listener and bridges they borrow.
//
// Threads: the application's threads call the public operations. Each control call
// (prepare, start, pause, stop, seekTo, reset, release, a new data source, a post-roll ad,
// every setting) is posted to the event thread with what it carries, by value; the getters
// read only the published snapshot (no engine is called on the app's threads), in which
// start, pause, stop and seekTo mark what they will do until the event thread has done it
// (so a getter shows a call's effect once the call returns), and whose position runs on
// from its reading while the item plays. Most calls return at once; prepare() waits for
// the outcome (PlaylistWait), and reset() and release() for the event thread to have
// released the engines. An application thread takes the shared state's locks only to copy
// a value.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "IPlaylistAdSource.h"
#include "IPlaylistClock.h"
#include "IPlaylistEngine.h"
#include "NPlayerListener.h"
#include "PlaylistLoop.h"
#include "PlaylistShared.h"
#include "PlaylistTimeline.h"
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
  // texts given from now on are breaks played inside the main video (PlaylistTimeline.h),
  // and every break, pre-roll and post-roll too, is told as it starts and ends (1053, 1054);
  // off (the default) mid-roll entries are ignored and no break event is sent, as before.
  // Set before setDataSource. Returns 0.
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

  // Forwards to the application listener, when one is set.
  void notify(int what, int arg1, int arg2) override;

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
  static bool parseSource(const char* url, PlaylistSource* out);
  unsigned beginSource(const PlaylistSnapshot& shown);  // a reset or a new source, as shown
  void postControl(PlaylistControl what, int arg1 = 0,
                   std::shared_ptr<const PlaylistPayload> payload = nullptr, int arg2 = 0);
  void postSettings();  // the app's settings as they stand now, by value
  // The app's side of start, pause and stop: the playing they mark, and the count to post.
  unsigned askPlay(bool playing);
  // The snapshot's position as it stands now: run on from its reading while it plays.
  static int positionNow(const PlaylistSnapshot& s, int64_t now_us);

  std::unique_ptr<IPlaylistEngineFactory> own_factory_;  // real engines, unless given others
  std::unique_ptr<PlaylistShared> shared_;
  std::unique_ptr<PlaylistLoop> loop_;
};
