/*
 * Turns player events into tracking pings. setBreak() supplies a break's ads and a started event
 * picks the current one by index; milestones, skip, pause and volume then go to that ad until it
 * completes, is skipped, fails or is closed. What was already pinged is remembered per ad and
 * forgotten at the next start. The last known playheads and the break position fill the macros of
 * each ping. Whenever the current ad changes, its click data is copied under click_lock_ for
 * click().
 */
#include "AdTracking.h"

#include "AdMacros.h"
#include "NEvents.h"

namespace {

// The tracking events each 1050 milestone stands for.
const char* const kMilestoneEvents[] = {"start", "firstQuartile", "midpoint", "thirdQuartile", "complete"};

}  // namespace

void AdTracking::reset() {
  setBreak(0, {}, nullptr);
  paused_ = false;
  muted_ = false;
  ad_ms_ = -1;
  content_ms_ = -1;
}

void AdTracking::setBreak(int position, std::vector<ResolvedAd> ads, const VmapBreak* vmap) {
  position_ = position;
  ads_ = std::move(ads);
  has_vmap_ = vmap != nullptr;
  // The break is copied, so the caller's object need not outlive this call.
  vmap_ = vmap ? *vmap : VmapBreak();
  // An index into the old list means nothing in the new one, and publishing at once stops clicks
  // from reaching an ad of the last break.
  current_ = -1;
  publishClick();
}

void AdTracking::resolutionFailed(VAST_ERROR code, const std::vector<std::string>& error_urls,
                                  const VmapBreak* vmap, int vmap_code, AdProgress::Events* before) {
  pingUrls(error_urls, code);
  if (vmap && vmap_code > 0) breakFailed(*vmap, vmap_code);
  before->push_back({NPLAYER_APP_AD_ERROR, -1, code});
}

void AdTracking::breakFailed(const VmapBreak& vmap, int vmap_code) { pingUrls(vmap.error, vmap_code); }

const ResolvedAd* AdTracking::current() const {
  // A started event stores its index unchecked, so the upper bound matters: an ad with no entry in
  // ads_ gives null here and pings nothing.
  return current_ >= 0 && static_cast<size_t>(current_) < ads_.size() ? &ads_[static_cast<size_t>(current_)] : nullptr;
}

AdMacroValues AdTracking::macros(int error_code) const {
  AdMacroValues v;
  v.error_code = error_code;
  v.ad_playhead_ms = ad_ms_;
  v.content_playhead_ms = content_ms_;
  v.break_position = position_;
  if (const ResolvedAd* ad = current()) v.asset_uri = ad->media_url;
  return v;
}

void AdTracking::pingUrls(const std::vector<std::string>& urls, int error_code) {
  AdMacroValues values = macros(error_code);
  for (const std::string& url : urls) ping_(AdMacros::expand(url, values));
}

void AdTracking::pingEvent(const std::string& event) {
  const ResolvedAd* ad = current();
  // insert() both tests and marks the event, which stays marked even when the ad has no URL for
  // it.
  if (!ad || !sent_.insert(event).second) return;
  std::vector<std::string> urls;
  for (const VastTracking& t : ad->tracking) {
    if (t.event == event) urls.push_back(t.url);
  }
  pingUrls(urls, -1);
}

void AdTracking::milestone(int milestone) {
  const ResolvedAd* ad = current();
  // The range check also protects the index into kMilestoneEvents below.
  if (!ad || milestone < 0 || milestone > NPLAYER_AD_MILESTONE_COMPLETE) return;
  if (milestone == NPLAYER_AD_MILESTONE_IMPRESSION) {
    if (sent_.insert("impression").second) pingUrls(ad->impressions, -1);
    pingEvent("creativeView");
  }
  pingEvent(kMilestoneEvents[milestone]);
}

void AdTracking::event(int what, int arg1, int arg2, AdProgress::Events* before) {
  switch (what) {
    case NPLAYER_APP_AD_STARTED:
      current_ = arg1;
      sent_.clear();
      progress_sent_.clear();
      paused_ = false;
      ad_ms_ = 0;
      publishClick();
      return;
    case NPLAYER_APP_AD_PROGRESS: return milestone(arg2);
    case NPLAYER_APP_AD_VIEWER_SKIPPED:
      // The ping comes before current_ is cleared, as pingEvent() does nothing without a current
      // ad.
      pingEvent("skip");
      current_ = -1;
      return publishClick();
    case NPLAYER_APP_AD_COMPLETED:
      current_ = -1;
      return publishClick();
    case NPLAYER_APP_AD_SKIPPED: {
      // Only an ad server's ad: a playlist's own entries (no media file of an ad server's)
      // have no VAST code to tell.
      if (arg1 < 0 || static_cast<size_t>(arg1) >= ads_.size() || ads_[static_cast<size_t>(arg1)].media_url.empty())
        return;
      VAST_ERROR code = playbackCode(arg2);
      // The failed ad is made current just for these pings, so that macros() can fill in its media
      // URL.
      current_ = arg1;
      pingUrls(ads_[static_cast<size_t>(arg1)].errors, code);
      current_ = -1;
      publishClick();
      before->push_back({NPLAYER_APP_AD_ERROR, arg1, code});
      return;
    }
    case NPLAYER_APP_BREAK_STARTED:
      if (has_vmap_) pingUrls(vmap_.break_start, -1);
      return;
    case NPLAYER_APP_BREAK_ENDED:
      if (has_vmap_) pingUrls(vmap_.break_end, -1);
      // The break's ads are behind; the indexes of the next break's are its own.
      return setBreak(0, {}, nullptr);
    case NPLAYER_APP_POSITION: return contentAt(arg1);
    default: return;
  }
}

void AdTracking::adHeard(int ms) {
  const ResolvedAd* ad = current();
  if (!ad || ms < 0) return;
  ad_ms_ = ms;
  for (size_t i = 0; i < ad->tracking.size(); ++i) {
    const VastTracking& t = ad->tracking[i];
    // Progress trackings share one event name, so they are remembered by index and not in sent_.
    if (t.event != "progress" || progress_sent_.count(i)) continue;
    int64_t at = t.offset_ms;
    // A time offset wins over a share: 25 % of 30000 ms gives 7500. With no offset, or a share of
    // an unknown duration, the value stays negative and the tracking is passed over.
    if (at < 0 && t.offset_percent >= 0 && ad->duration_ms > 0) at = ad->duration_ms * t.offset_percent / 100;
    if (at < 0 || ms < at) continue;
    progress_sent_.insert(i);
    pingUrls({t.url}, -1);
  }
}

void AdTracking::contentAt(int ms) { content_ms_ = ms; }

void AdTracking::paused() {
  if (!current() || paused_) return;
  paused_ = true;
  // An ad can be paused several times, so the old mark is dropped to let the event ping again;
  // paused_ stops a repeated call from pinging twice.
  sent_.erase("pause");
  pingEvent("pause");
}

void AdTracking::resumed() {
  if (!current() || !paused_) return;
  paused_ = false;
  sent_.erase("resume");
  pingEvent("resume");
}

void AdTracking::volume(bool muted) {
  if (muted == muted_) return;
  // The state is recorded even when no ad plays, so the next call is compared with the latest one;
  // a change made between ads pings nothing.
  muted_ = muted;
  if (!current()) return;
  const char* event = muted ? "mute" : "unmute";
  sent_.erase(event);
  pingEvent(event);
}

void AdTracking::closed() {
  pingEvent("closeLinear");
  current_ = -1;
  publishClick();
}

void AdTracking::publishClick() {
  Click click;
  if (const ResolvedAd* ad = current()) {
    click.through = ad->click_through;
    click.tracking = ad->click_tracking;
    click.values = macros(-1);
  }
  std::lock_guard<std::mutex> guard(click_lock_);
  click_ = std::move(click);
}

std::string AdTracking::click() {
  Click click;
  {
    std::lock_guard<std::mutex> guard(click_lock_);
    // Working on a copy lets the pings run without the lock, so a slow sink cannot hold the event
    // thread in publishClick().
    click = click_;
  }
  for (const std::string& url : click.tracking) ping_(AdMacros::expand(url, click.values));
  return click.through;
}

VAST_ERROR AdTracking::playbackCode(int cause) {
  switch (cause) {
    case NPLAYER_CAUSE_IO: return VAST_ERROR_MEDIA_NOT_FOUND;
    case NPLAYER_CAUSE_TIMED_OUT: return VAST_ERROR_MEDIA_TIMEOUT;
    case NPLAYER_CAUSE_MALFORMED:
    case NPLAYER_CAUSE_UNSUPPORTED: return VAST_ERROR_MEDIA_PLAYBACK;
    default: return VAST_ERROR_LINEAR;
  }
}
