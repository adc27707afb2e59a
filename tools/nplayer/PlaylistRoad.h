// PlaylistRoad: a playlist with ads, or any source with post-roll ads, through the playlist
// player (VantoPlayer): each item in an engine of its own. Hears the application's events,
// counts the items played to their end, follows which pre-roll ad plays for --skip-ad, and
// adds to the summary the longest picture gap of a switch. The stats and frame log are
// members ahead of the player, so they outlive every engine it builds; the surface is the
// player's once handed over.
// Threads: as SessionRoad; the engines' renderer and audio threads call the frame log and
// the stats, which guard their own records.
#pragma once

#include <vector>

#include "Options.h"
#include "SessionRoad.h"
#include "VantoPlayer.h"

// True when `source` should play through the playlist player: a playlist text with
// pre-roll ad entries, or any source when post-roll ads were given.
bool wantsPlaylistPlayer(const std::string& source, const Options& options);

class PlaylistRoad final : public SessionRoad {
 public:
  explicit PlaylistRoad(const Options& options) : options_(options) {}

  const Traits& traits() const override;
  bool open(const std::string& source, EventLog* log) override;
  PlaybackStats& stats() override { return stats_; }
  FrameLog& frames() override { return frames_; }
  NHeadlessEGL* surface() override { return egl_; }

  void start() override { player_.start(); }
  void pause() override { player_.pause(); }
  void seekTo(int to_ms) override { player_.seekTo(to_ms); }
  void setLooping(bool looping) override { player_.setLooping(looping); }
  int position() override;
  // The player keeps no handle of the surface: only whether there is one counts.
  void setSurface(bool given) override { player_.setVideoSurface(nullptr, given ? this : nullptr); }
  bool mainPlaying() override { return main_started_ && !main_completed_; }
  int duration() override;
  void release() override { player_.release(); }

  void heard(const LoggedEvent& event) override;
  void step(int position) override;
  std::string progressDetail() override;
  std::string countKeys() override;
  std::string measureKeys(const std::vector<PresentedPicture>& pictures, const ActionSchedule& schedule) override;

 private:
  const Options& options_;
  EventLog* log_ = nullptr;          // owned by player_
  PlaybackStats stats_{kBytesPerFrame};  // outlives the player's engines
  FrameLog frames_{&stats_};             // --frames, in front of stats_; so does it
  VantoPlayer player_;
  NHeadlessEGL* egl_ = nullptr;  // owned by player_
  int items_ = 0;                // items played to their end
  int pre_ad_ = -1;              // the pre-roll ad playing; -1: none
  bool main_started_ = false;
  bool main_completed_ = false;
  std::vector<bool> skip_done_ = std::vector<bool>(options_.ad_skips.size(), false);
  std::vector<bool> skip_refused_ = std::vector<bool>(options_.ad_skips.size(), false);

  // Stereo S16: the bytes of one frame, for the stats' audio records (not used for offsets).
  static constexpr int kBytesPerFrame = 4;
};
