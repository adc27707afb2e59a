// Ads from an ad server: the app's ad tag loaded off the event thread, its pre-roll break
// put in front of the source's items, and its tracking told of what plays.
#include <algorithm>

#include "AdHttpFetcher.h"
#include "MediaFileChoice.h"
#include "NEvents.h"
#include "NTime.h"
#include "ParsesList.h"
#include "VantoPlayer.h"

int VantoPlayer::setAdTagUrl(const char* url) {
  NAutoLock guard(lock_);
  ad_tag_ = url ? url : "";
  return 0;
}

int VantoPlayer::setAdMaxBitrate(int kbps) {
  NAutoLock guard(lock_);
  ad_max_kbps_ = kbps > 0 ? kbps : 0;
  return 0;
}

std::string VantoPlayer::onAdClicked() {
  AdTracking* tracking;
  {
    NAutoLock guard(lock_);
    tracking = ad_tracking_.get();
  }
  // Made once and kept until the player goes, so it outlives this call.
  return tracking ? tracking->click() : std::string();
}

void VantoPlayer::adPings(int* sent, int* lost, int64_t wait_us) {
  std::shared_ptr<TrackingPinger> pinger;
  {
    NAutoLock guard(lock_);
    pinger = pinger_;
  }
  if (pinger && wait_us > 0) pinger->waitIdle(wait_us);
  *sent = pinger ? pinger->sent() : 0;
  *lost = pinger ? pinger->lost() : 0;
}

void VantoPlayer::startAdTag(const PlaylistSource& source) {
  AdResolver::Settings resolving;
  std::shared_ptr<AdHttpFetcher> fetcher;
  {
    NAutoLock guard(lock_);
    fetcher = std::make_shared<AdHttpFetcher>(settings_.trusted_certificates);
    if (!pinger_) {
      pinger_ = std::make_shared<TrackingPinger>(fetcher);
      std::shared_ptr<TrackingPinger> pinger = pinger_;
      ad_tracking_ = std::make_unique<AdTracking>([pinger](const std::string& url) { pinger->ping(url); });
    }
    resolving.surface_width = settings_.surface_width;
    resolving.surface_height = settings_.surface_height;
  }
  resolving.max_kbps = source.ad_max_kbps > 0 ? source.ad_max_kbps : MediaFileChoice::kDefaultMaxKbps;
  ad_fetcher_ = fetcher;
  ad_resolving_ = resolving;
  loading_source_ = source;
  // Every break is told with an ad tag: the advertisers' breakStart and breakEnd go with
  // 1053 and 1054.
  loading_source_.mid_rolls = true;
  unsigned serial = source.serial;
  ad_loader_ = std::make_unique<AdTagLoader>(fetcher, resolving, source.ad_tag, [this, serial] {
    post({PlaylistMessageKind::kControl, serial, static_cast<int>(PlaylistControl::kAdsLoaded), 0, 0, nullptr});
  });
}

void VantoPlayer::onAdsLoaded() {
  if (!ad_loader_) return;
  AdTagLoader::Result result = ad_loader_->take();
  ad_loader_.reset();
  const VmapBreak* vmap = nullptr;
  const ResolvedBreak* ads = &result.answer.vast;
  if (result.answer.vmap) {
    ads = result.pre_break >= 0 ? &result.pre_ads : nullptr;
    if (ads) vmap = &result.answer.schedule.breaks[static_cast<size_t>(result.pre_break)];
  }
  AdProgress::Events before;
  std::vector<ResolvedAd> playable;
  if (ads && ads->error != VAST_ERROR_NONE) {
    ad_tracking_->resolutionFailed(ads->error, ads->error_urls, vmap, result.vmap_code, &before);
  } else if (vmap && result.vmap_code > 0) {
    ad_tracking_->resolutionFailed(VAST_ERROR_NO_ADS, {}, vmap, result.vmap_code, &before);
  }
  for (const ResolvedAd& ad : ads ? ads->ads : std::vector<ResolvedAd>()) {
    if (ad.error == VAST_ERROR_NONE) {
      playable.push_back(ad);
    } else {
      ad_tracking_->resolutionFailed(ad.error, ad.errors, vmap, AdTagLoader::vmapCode(ad.error), &before);
    }
  }
  for (const AdProgress::Event& e : before) notify(e.what, e.arg1, e.arg2);
  // The break's ads go before the playlist's own pre-rolls, within the most a break holds.
  std::vector<TimelineAd> pre;
  for (const ResolvedAd& ad : playable) pre.push_back(AdServerBreaks::timelineAd(ad));
  std::vector<TimelineAd>& listed = loading_source_.pre_ads;
  listed.insert(listed.begin(), pre.begin(), pre.end());
  if (listed.size() > PlaylistTimeline::kMaxAds) listed.resize(PlaylistTimeline::kMaxAds);
  ad_tracking_->setBreak(1, std::move(playable), vmap);
  if (result.answer.vmap)
    ad_breaks_ = std::make_unique<AdServerBreaks>(ad_fetcher_, ad_resolving_, std::move(result.answer.schedule));
  beginSource(loading_source_);
  if (prepare_waiting_) {
    prepare_waiting_ = false;
    doPrepare();
  }
}

void VantoPlayer::reportAdBreak(unsigned break_id) {
  AdServerBreaks::Outcome outcome;
  if (!ad_breaks_->outcome(break_id, &outcome)) return;
  AdProgress::Events before;
  const ResolvedBreak& resolved = outcome.resolved;
  if (resolved.error != VAST_ERROR_NONE)
    ad_tracking_->resolutionFailed(resolved.error, resolved.error_urls, outcome.vmap, outcome.vmap_code, &before);
  for (const ResolvedAd& ad : resolved.ads) {
    if (ad.error != VAST_ERROR_NONE)
      ad_tracking_->resolutionFailed(ad.error, ad.errors, outcome.vmap, AdTagLoader::vmapCode(ad.error), &before);
  }
  for (const AdProgress::Event& e : before) notify(e.what, e.arg1, e.arg2);
}

void VantoPlayer::trackAdBreak() {
  if (!ad_breaks_ || position_.item != PlaylistPosition::Item::kAd) return;
  const TimelineBreak& b = timeline_.at(static_cast<size_t>(position_.break_index));
  AdServerBreaks::Outcome outcome;
  if (!ad_breaks_->outcome(b.id, &outcome)) return;
  std::vector<ResolvedAd> playable;
  for (const ResolvedAd& ad : outcome.resolved.ads)
    if (ad.error == VAST_ERROR_NONE && playable.size() < PlaylistTimeline::kMaxAds) playable.push_back(ad);
  // [BREAKPOSITION]: 2 inside the main video, 3 after it.
  ad_tracking_->setBreak(b.kind == BreakKind::kMidRoll ? 2 : 3, std::move(playable), outcome.vmap);
}
