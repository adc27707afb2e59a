// Ads from an ad server: the app's ad tag as the source's ad source, and its tracking told
// of what plays.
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

std::shared_ptr<TrackingPinger> VantoPlayer::adPinger() {
  NAutoLock guard(lock_);
  return pinger_;
}

void VantoPlayer::adPings(int* sent, int* lost, int64_t wait_us) {
  std::shared_ptr<TrackingPinger> pinger = adPinger();
  if (pinger && wait_us > 0) pinger->waitIdle(wait_us);
  *sent = pinger ? pinger->sent() : 0;
  *lost = pinger ? pinger->lost() : 0;
}

// The source's ad tag is its ad source: a pre-roll break, asked for as the source is
// prepared, and for a VMAP schedule the breaks its answer names.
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
  ad_breaks_ = std::make_unique<AdServerBreaks>(fetcher, resolving, source.ad_tag);
  PlaylistSource with_tag = source;
  // Every break is told with an ad tag: the advertisers' breakStart and breakEnd go with
  // 1053 and 1054.
  with_tag.mid_rolls = true;
  beginSource(with_tag);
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
      ad_tracking_->resolutionFailed(ad.error, ad.errors, outcome.vmap, AdServerBreaks::vmapCode(ad.error), &before);
  }
  for (const VmapBreak* brk : outcome.unsupported) ad_tracking_->breakFailed(*brk, VMAP_ERROR_BREAK_TYPE);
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
  // [BREAKPOSITION]: 1 before the main video, 2 inside it, 3 after it.
  int at = b.kind == BreakKind::kPreRoll ? 1 : b.kind == BreakKind::kMidRoll ? 2 : 3;
  ad_tracking_->setBreak(at, std::move(playable), outcome.vmap);
}
