// EngineRoad: one source through one engine (NPlayer), the road of a plain path or URL.
// Owns the engine, its surface, and the stats and frame log made once the engine is
// prepared (their audio records need its channel count). The summary adds the A/V offset
// from the device's play timeline, the sound played and the CPU used.
// Threads: as SessionRoad; the engine's renderer and audio threads call the frame log and
// the stats, which guard their own records.
#pragma once

#include <memory>

#include "NPlayer.h"
#include "Options.h"
#include "SessionRoad.h"

class EngineRoad final : public SessionRoad {
 public:
  explicit EngineRoad(const Options& options) : options_(options) {}

  const Traits& traits() const override;
  bool open(const std::string& source, EventLog* log) override;
  void prepared() override;
  PlaybackStats& stats() override { return *stats_; }
  FrameLog& frames() override { return *frames_; }
  NHeadlessEGL* surface() override { return egl_.get(); }

  void start() override { player_.start(); }
  void pause() override { player_.pause(); }
  void seekTo(int to_ms) override { player_.seekTo(to_ms); }
  void setLooping(bool looping) override { player_.setLooping(looping); }
  int position() override;
  int duration() override;
  void stop() override { player_.stop(); }
  void release() override;

  std::string progressDetail() override;
  std::string measureKeys(const std::vector<PresentedPicture>& pictures, const ActionSchedule& schedule) override;

 private:
  const Options& options_;
  NPlayer player_;
  std::unique_ptr<NHeadlessEGL> egl_;
  std::unique_ptr<PlaybackStats> stats_;
  std::unique_ptr<FrameLog> frames_;  // --frames, in front of stats_
};
