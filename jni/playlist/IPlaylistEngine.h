// IPlaylistEngine: what the playlist player needs of one item's engine, so that the player
// can be driven by real engines (NPlayerEngine over NPlayer) or by test doubles. The calls
// mean what NPlayer's calls of the same names mean; start() returns NPlayer::start()'s
// values (8 from prepared, 256 when it plays again from its end).
//
// Threads: the control calls and setEGL come from the player's event thread only, but for
// release(), which may come from the player's reaper thread once the engine has left every
// slot (the event thread calls nothing of it after that). The
// getters of positions and state never block and may be called from any thread; videoWidth
// and videoHeight may wait for a prepare under way and so are the event thread's.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "NVideoLayout.h"

class IEGL;
class NPlayerListener;
class NPlaybackObserver;

// Which item of the playlist an engine plays.
enum class PlaylistItemKind { kMain, kPreRoll, kPostRoll, kMidRoll };

// What the player hands every engine it builds, in one place: an engine factory applies the
// whole record to each engine, so a setting added here reaches every item.
struct PlaylistEngineSettings {
  PlaylistItemKind kind = PlaylistItemKind::kMain;
  // The engine's first listener; the engine owns it and deletes it with itself.
  NPlayerListener* listener = nullptr;
  // The engine sends the ad countdown (1040) to `listener` too: ad engines.
  bool countdown = false;
  // The player's count of ad seconds not started yet, which the countdown adds; not owned.
  const std::atomic<int>* ad_times = nullptr;
  // The engine tells its first picture presented (NPLAYER_EVENT_FIRST_PRESENTED): ads,
  // whose impression it is.
  bool tracked = false;
  NPlaybackObserver* observer = nullptr;  // not owned; may be null
  // The app's display settings; -1 and 0 x 0 while it set none.
  int video_orientation = -1;
  int surface_width = 0;
  int surface_height = 0;
  int video_scaling_mode = NPLAYER_SCALING_MODE_SCALE_TO_FIT;
  // Whether the app has a surface: false while it has taken it away (setSurface(null)).
  bool surface_given = true;
  // The app's sound gains, for every engine.
  float volume_left = 1.0f;
  float volume_right = 1.0f;
  // For the main video only: it loops, and plays at this speed (ads never loop, play at 1).
  bool looping = false;
  float speed = 1.0f;
  // The PEM file of authorities TLS servers are verified against; empty: the system's store.
  std::string trusted_certificates;
  // The highest rendition (kbps as declared) an adaptive source fetches; 0: no cap.
  int max_video_kbps = 0;
};

class IPlaylistEngine {
 public:
  virtual ~IPlaylistEngine() = default;

  virtual int setDataSource(const char* url) = 0;
  virtual void setEGL(IEGL* egl) = 0;
  virtual int prepareAsync() = 0;
  // A prepared engine decodes its first picture and sound and holds them, paused, without
  // taking the surface or the audio device, so that its start() shows and plays them at
  // once (NPlayer::prime()). 0, or -1 when not prepared.
  virtual int prime() = 0;
  virtual int start() = 0;
  virtual void pause() = 0;
  virtual void stop() = 0;
  virtual void seekTo(int ms) = 0;
  // Gives up every blocking read at once; any thread, never blocks.
  virtual void abort() = 0;
  virtual void release() = 0;
  virtual void setVideoOrientation(int orientation) = 0;
  virtual void changeVideoSize(int width, int height) = 0;
  // The app's surface taken away (false) or a new one given (true). An engine that draws
  // nothing may ignore it.
  virtual void setVideoSurface(bool given) { (void)given; }
  virtual void setVideoScalingMode(int mode) = 0;
  virtual void setVolume(float left, float right) = 0;
  // A gain in millibels on top of the volume (an ad at the programme's loudness); an
  // engine without sound may ignore it.
  virtual void setLoudnessGain(int millibels) { (void)millibels; }
  virtual void setLooping(bool looping) = 0;
  virtual void setPlaybackSpeed(float speed) = 0;
  // The cap of an adaptive source's renditions (kbps; 0: none); its next choice obeys it.
  virtual void setMaxVideoBitrate(int kbps) { (void)kbps; }
  // The engine pauses itself, before presenting it, at the first picture whose time is at
  // least `ms`, and sends NPLAYER_EVENT_PAUSE_MARK; -1 clears the mark. An engine without
  // marks leaves it to the player's cue tick.
  virtual void setPauseMark(int ms) { (void)ms; }
  // At its next pause (or the present one) the engine gives the drawing surface up for
  // another engine of the player, and takes it again when it plays on.
  virtual void yieldSurface() {}
  // The engine's sound ends where its pictures do, its codec's padding past them dropped,
  // so that its end (and the next item's start) comes as its last picture's time is over.
  // Asked once a next item is ready; an engine without it plays its whole sound.
  virtual void endSoundWithPictures() {}

  virtual int state() const = 0;  // NPLAYER_STATE_*
  virtual bool seeking() const = 0;
  virtual int durationMs() const = 0;
  // The content's own cue points: its chapters' starts after its start, in order (ms).
  virtual std::vector<int64_t> chapterStartsMs() const { return {}; }
  virtual int positionMs() const = 0;
  // The position being heard (seen, for a source without sound); -1 while nothing is
  // heard (not started, paused for a while, the device dry). Never blocks.
  virtual int heardMs() const { return positionMs(); }
  virtual int bufferedMs() const = 0;
  virtual int downloadSpeed() const = 0;
  virtual int videoWidth() = 0;
  virtual int videoHeight() = 0;
};

// Builds the engines of one player. Event thread only.
class IPlaylistEngineFactory {
 public:
  virtual ~IPlaylistEngineFactory() = default;
  virtual IPlaylistEngine* make(const PlaylistEngineSettings& settings) = 0;
};
