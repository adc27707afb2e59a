// Ads from an ad server: the app's ad tag loaded off the event thread, its pre-roll break
// put in front of the source's items, and its tracking told of what plays.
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

void VantoPlayer::startAdTag(const std::string& tag, int max_kbps) {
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
  resolving.max_kbps = max_kbps > 0 ? max_kbps : MediaFileChoice::kDefaultMaxKbps;
  unsigned serial = asked_source_.load(std::memory_order_acquire);
  ad_loader_ = std::make_unique<AdTagLoader>(fetcher, resolving, tag, [this, serial] {
    post({PlaylistMessageKind::kControl, serial, static_cast<int>(PlaylistControl::kAdsLoaded), 0, 0});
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
  takeResolvedAds(playable);
  ad_tracking_->setBreak(1, std::move(playable), vmap);
  beginItems();
  if (prepare_waiting_) {
    prepare_waiting_ = false;
    doPrepare();
  }
}

// The break's ads go before the playlist's own pre-rolls, within the most a break holds.
void VantoPlayer::takeResolvedAds(const std::vector<ResolvedAd>& ads) {
  std::vector<std::string> urls;
  std::vector<int> durations;
  std::vector<int> skips;
  for (const ResolvedAd& ad : ads) {
    urls.push_back(ParsesList::entrySource(ad.media_url));
    durations.push_back(static_cast<int>((std::max<int64_t>(ad.duration_ms, 0) + kMsPerSecond - 1) / kMsPerSecond));
    skips.push_back(ad.skip_ms >= 0 ? static_cast<int>(ad.skip_ms) : -1);
  }
  pre_ad_urls_.insert(pre_ad_urls_.begin(), urls.begin(), urls.end());
  pre_ad_durations_.insert(pre_ad_durations_.begin(), durations.begin(), durations.end());
  pre_ad_skip_ms_.insert(pre_ad_skip_ms_.begin(), skips.begin(), skips.end());
  if (pre_ad_urls_.size() > static_cast<size_t>(kMaxAds)) {
    pre_ad_urls_.resize(kMaxAds);
    pre_ad_durations_.resize(kMaxAds);
    pre_ad_skip_ms_.resize(kMaxAds);
  }
}
