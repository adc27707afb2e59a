#include "PlaylistRoad.h"

#include <cstdio>
#include <sstream>

#include "NEvents.h"
#include "ParsesList.h"
#include "PlaybackStats.h"
#include "SoundGaps.h"

bool wantsPlaylistPlayer(const std::string& source, const Options& options) {
  if (!options.post_ads.empty() || !options.ad_tag.empty()) return true;
  ParsesList list(source);
  if (!list.parses()) return false;
  return !list.pre_ad_urls_.empty() || (options.mid_rolls && !list.mid_ad_urls_.empty());
}

const SessionRoad::Traits& PlaylistRoad::traits() const {
  // Snapshots wait for a surface here, and are said only in porcelain output.
  static const Traits kTraits{NEVENT_LISTENER_APP,
                              NPLAYER_APP_PREPARED,
                              ActionSchedule::kSkipQuietly,
                              false};
  return kTraits;
}

bool PlaylistRoad::open(const std::string& source, EventLog* log) {
  log_ = log;
  player_.setListener(log);
  player_.setObserver(&frames_);
  player_.setTrustedCertificates(options_.ca_file.c_str());
  player_.setMaxVideoBitrate(options_.max_bitrate_kbps);
  player_.setVideoOrientation(options_.orientation);
  player_.setVideoScalingMode(options_.scaling);
  player_.changeVideoSize(options_.surface_width, options_.surface_height);
  player_.setAdSkipOffset(static_cast<int>(options_.ad_skip_offset_ms));
  player_.setMidRollsEnabled(options_.mid_rolls);
  player_.setAdTagUrl(options_.ad_tag.c_str());
  player_.setAdMaxBitrate(static_cast<int>(options_.ad_max_kbps));
  player_.setAdLoudness(options_.ad_loudness_lufs);
  player_.setLooping(options_.loop_ms > 0);
  player_.setPlaybackSpeed(static_cast<float>(options_.speed));
  for (const std::string& url : options_.post_ads)
    if (player_.addPostADUrl(url.c_str()) != 0) log->print("nplayer: post-roll ad %s left out\n", url.c_str());
  if (player_.setDataSource(source.c_str()) != 0) return false;
  if (options_.video_output) {
    egl_ = new NHeadlessEGL(options_.surface_width, options_.surface_height);
    if (!options_.frames.empty()) egl_->setCentreReader(frames_.centreReader());
    player_.setEGL(egl_);
  }
  // A refusal here comes back as an error event, which the wait for the prepare reads.
  player_.prepareAsync();
  return true;
}

int PlaylistRoad::position() { return player_.currentPosition(); }

int PlaylistRoad::duration() { return player_.duration(); }

void PlaylistRoad::heard(const LoggedEvent& e) {
  if (e.what == NPLAYER_APP_AD_COMPLETED || e.what == NPLAYER_APP_MAIN_COMPLETED) ++items_;
  // Ads started before the main video are the pre-roll ones.
  if (e.what == NPLAYER_APP_STARTED) main_started_ = true;
  if (e.what == NPLAYER_APP_MAIN_COMPLETED) main_completed_ = true;
  if (e.what == NPLAYER_APP_AD_STARTED && !main_started_) pre_ad_ = e.arg1;
  if (e.what == NPLAYER_APP_AD_COMPLETED || e.what == NPLAYER_APP_AD_VIEWER_SKIPPED || e.what == NPLAYER_APP_STARTED)
    pre_ad_ = -1;
}

// --skip-ad: once the pre-roll ad's own position has reached its mark, tried at each step
// while that ad plays until the player takes it. The position is read from the playing
// engine, while the ad becomes skippable on the player's event thread, which a busy machine
// can hold back a step or two past the offset; a refusal is told once.
void PlaylistRoad::step(int position) {
  for (size_t i = 0; i < options_.ad_skips.size(); ++i) {
    const SkipAdAction& skip = options_.ad_skips[i];
    if (skip_done_[i] || skip.index != pre_ad_ || position < skip.at_ms) continue;
    if (player_.skipAd()) {
      skip_done_[i] = true;
    } else if (!skip_refused_[i]) {
      skip_refused_[i] = true;
      log_->print("nplayer: ad %d not skippable at %d ms\n", skip.index, position);
    }
  }
}

std::string PlaylistRoad::progressDetail() { return "  items " + std::to_string(items_); }

std::string PlaylistRoad::countKeys() {
  std::string keys = " items=" + std::to_string(items_);
  if (!options_.ad_tag.empty()) {
    // The last pings (an ad's completion) are a moment behind its end.
    constexpr int64_t kLastPingsWaitUs = 1000000;
    int sent = 0, lost = 0;
    player_.adPings(&sent, &lost, kLastPingsWaitUs);
    keys += " pings=" + std::to_string(sent) + " pings_lost=" + std::to_string(lost);
  }
  return keys;
}

std::string PlaylistRoad::measureKeys(const std::vector<PresentedPicture>& pictures,
                                      const ActionSchedule& schedule) {
  int64_t gap_us = PlaybackStats::maxSwitchGapUs(pictures, schedule.seekTimesUs());
  // The sound's, from the device's play timeline: each item plays through a player of its
  // own, so a hole (or an overlap) at a switch lies between two players' sound.
  const int64_t sound_us = soundgaps::maxGapUs(soundgaps::switchGapsUs(nsl_timeline()));
  char sound[32];
  snprintf(sound, sizeof sound, "%.1f", sound_us < 0 ? -1.0 : static_cast<double>(sound_us) / 1000.0);
  return " switch_gap_max_ms=" + std::to_string(gap_us < 0 ? -1 : gap_us / 1000) + " sound_gap_max_ms=" + sound;
}
