// NPlayerEngine: a real engine (NPlayer) behind the playlist player's engine interface, and
// the factory that builds them with the player's settings. Owns its NPlayer. Threads as in
// IPlaylistEngine.
#pragma once

#include "IPlaylistEngine.h"
#include "NPlayer.h"

// Forwards each interface call to the one NPlayer it holds by value, so the player lives and dies
// with this object. It adds no locking or state of its own, and return values pass through
// unchanged.
class NPlayerEngine final : public IPlaylistEngine {
 public:
  explicit NPlayerEngine(const PlaylistEngineSettings& settings);

  int setDataSource(const char* url) override { return player_.setDataSource(url); }
  void setEGL(IEGL* egl) override { player_.setEGL(egl); }
  int prepareAsync() override { return player_.prepareAsync(); }
  int prime() override { return player_.prime(); }
  int start() override { return player_.start(); }
  void pause() override { player_.pause(); }
  void stop() override { player_.stop(); }
  void seekTo(int ms) override { player_.seekTo(ms); }
  void abort() override { player_.abort(); }
  void release() override { player_.release(); }
  void setVideoOrientation(int orientation) override { player_.setVideoOrientation(orientation); }
  void changeVideoSize(int width, int height) override { player_.changeVideoSize(width, height); }
  // The engine keeps no handle of the surface (the EGL bridge reaches it): only whether
  // there is one counts.
  void setVideoSurface(bool given) override { player_.setVideoSurface(nullptr, given ? this : nullptr); }
  void setVideoScalingMode(int mode) override { player_.setVideoScalingMode(mode); }
  void setVolume(float left, float right) override { player_.setVolume(left, right); }
  // From here, several overrides replace interface defaults that do nothing. Dropping one would
  // still compile, but the call would then be silently ignored.
  void setMaxVideoBitrate(int kbps) override { player_.setMaxVideoBitrate(kbps); }
  void setLoudnessGain(int millibels) override { player_.setLoudnessGain(millibels); }
  void setLooping(bool looping) override { player_.setLooping(looping); }
  void setPlaybackSpeed(float speed) override { player_.setPlaybackSpeed(speed); }
  void setPauseMark(int ms) override { player_.setPauseMark(ms); }
  void yieldSurface() override { player_.yieldSurface(); }
  void endSoundWithPictures() override { player_.endSoundWithPictures(); }

  int state() const override { return player_.state(); }
  bool seeking() const override { return player_.seeking(); }
  int durationMs() const override { return player_.duration(); }
  std::vector<int64_t> chapterStartsMs() const override { return player_.chapterStartsMs(); }
  int positionMs() const override { return player_.currentPosition(); }
  // Replaces the default, which answers positionMs(): what is heard can differ from the current
  // position, and is -1 while nothing is heard.
  int heardMs() const override { return player_.heardPositionMs(); }
  int bufferedMs() const override { return player_.bufferedPositionMs(); }
  int downloadSpeed() const override { return player_.downloadSpeed(); }
  int videoWidth() override { return player_.videoWidth(); }
  int videoHeight() override { return player_.videoHeight(); }

 private:
  // Mutable so that the const getters above can call NPlayer methods whether or not those are
  // const themselves.
  mutable NPlayer player_;
};

// Keeps no state, so each engine depends only on the settings passed to make().
class NPlayerEngineFactory final : public IPlaylistEngineFactory {
 public:
  // Returns a new engine through a raw pointer, which the caller must take over; deleting it
  // through IPlaylistEngine works because that destructor is virtual.
  IPlaylistEngine* make(const PlaylistEngineSettings& settings) override {
    return new NPlayerEngine(settings);
  }
};
