// Ads from an ad server: the app's ad tag as the source's ad source, and its tracking told
// of what plays.
#include <algorithm>
#include <cctype>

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

// One fetcher per source (the trust store as it stands); the pinger and the tracking are
// made with the first and kept until the player goes.
std::shared_ptr<IAdFetcher> VantoPlayer::adFetcher() {
  NAutoLock guard(lock_);
  auto fetcher = std::make_shared<AdHttpFetcher>(settings_.trusted_certificates);
  if (!pinger_) {
    pinger_ = std::make_shared<TrackingPinger>(fetcher);
    std::shared_ptr<TrackingPinger> pinger = pinger_;
    ad_tracking_ = std::make_unique<AdTracking>([pinger](const std::string& url) { pinger->ping(url); });
  }
  return fetcher;
}

AdResolver::Settings VantoPlayer::adResolving(const PlaylistSource& source) {
  AdResolver::Settings resolving;
  {
    NAutoLock guard(lock_);
    resolving.surface_width = settings_.surface_width;
    resolving.surface_height = settings_.surface_height;
  }
  resolving.max_kbps = source.ad_max_kbps > 0 ? source.ad_max_kbps : MediaFileChoice::kDefaultMaxKbps;
  return resolving;
}

// The source's ad tag is its ad source: a pre-roll break, asked for as the source is
// prepared, and for a VMAP schedule the breaks its answer names.
void VantoPlayer::startAdTag(const PlaylistSource& source) {
  ad_breaks_ = std::make_unique<AdServerBreaks>(adFetcher(), ad_resolving_, source.ad_tag);
  PlaylistSource with_tag = source;
  // Every break is told with an ad tag: the advertisers' breakStart and breakEnd go with
  // 1053 and 1054.
  with_tag.mid_rolls = true;
  beginSource(with_tag);
}

// An ad server's break answered: its failures told (1056) and heard by their Error URLs,
// and its ads, in front of those the break lists, tracked as they play.
void VantoPlayer::reportAdBreak(unsigned break_id) {
  AdServerBreaks::Outcome outcome;
  if (!ad_breaks_->outcome(break_id, &outcome)) return;
  reportFailures(outcome);
  std::vector<ResolvedAd>& served = served_[break_id];
  served.clear();
  for (const ResolvedAd& ad : outcome.resolved.ads)
    if (ad.error == VAST_ERROR_NONE && served.size() < PlaylistTimeline::kMaxAds) served.push_back(ad);
  int index = timeline_.indexOf(break_id);
  if (index >= 0) served.resize(std::min(served.size() + timeline_.at(static_cast<size_t>(index)).ads.size(),
                                         PlaylistTimeline::kMaxAds));
}

void VantoPlayer::reportFailures(const AdServerBreaks::Outcome& outcome) {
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

// The break of the ad at the position is about to be told of (1053, 1011, 1055): its ad
// servers' ads and its VMAP break are what the advertisers hear of; a break without them
// has none.
void VantoPlayer::trackAdBreak() {
  if (!ad_tracking_ || position_.item != PlaylistPosition::Item::kAd) return;
  const TimelineBreak& b = timeline_.at(static_cast<size_t>(position_.break_index));
  AdServerBreaks::Outcome outcome;
  const VmapBreak* vmap = ad_breaks_ && ad_breaks_->outcome(b.id, &outcome) ? outcome.vmap : nullptr;
  auto served = served_.find(b.id);
  // [BREAKPOSITION]: 1 before the main video, 2 inside it, 3 after it.
  int at = b.kind == BreakKind::kPreRoll ? 1 : b.kind == BreakKind::kMidRoll ? 2 : 3;
  ad_tracking_->setBreak(at, served != served_.end() ? served->second : std::vector<ResolvedAd>(), vmap);
}

// An entry of the playlist whose engine found no media in what its URL answered (an http
// or https URL) may be an ad server's document: it is asked for as one, once, and its slot
// waits for the answer (bounded by the resolution's own 5 s).
bool VantoPlayer::checkEntry(Slot* slot) {
  if (slot->cause != NPLAYER_CAUSE_MALFORMED && slot->cause != NPLAYER_CAUSE_UNSUPPORTED) return false;
  TimelineAd* ad = adAt(slot->item);
  if (!ad || ad->served || ad->checked) return false;
  const std::string url = ParsesList::entryUrl(ad->url);
  std::string scheme = url.substr(0, url.find("://"));
  std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (url.find("://") == std::string::npos || (scheme != "http" && scheme != "https")) return false;
  ad->checked = true;
  if (!entry_ads_) entry_ads_ = std::make_unique<AdServerBreaks>(adFetcher(), ad_resolving_, std::string());
  slot->checking = true;
  if (slot == &ad_) player_prepared_ad_timer_->stop();
  const TimelineBreak& b = timeline_.at(static_cast<size_t>(slot->item.break_index));
  AdBreakRequest request;
  request.break_id = b.id;
  request.generation = timeline_.generation();
  request.kind = b.kind;
  request.cue_ms = b.cue_ms;
  request.ad = slot->item.ad;
  request.entry_url = url;
  entry_ads_->request(request, &answer_sink_);
  return true;
}

// What an entry asked for as an ad server's document answered: a VAST document's ads take
// its place (the first of them takes its turn); anything else, it fails as its engine said.
void VantoPlayer::onEntryAnswered(const AdBreakAnswer& answer) {
  int index = timeline_.indexOf(answer.break_id);
  const PlaylistPosition entry = PlaylistPosition::adAt(index, answer.ad);
  Slot* slot = nullptr;
  for (Slot* s : {&ad_, &next_})
    if (*s && s->checking && s->item == entry) slot = s;
  if (index < 0 || !slot) return;  // its engine has gone meanwhile (a seek past it)
  slot->checking = false;
  AdServerBreaks::Outcome outcome;
  entry_ads_->outcome(answer.break_id, &outcome, answer.ad);
  // A document that was never VAST (media, or not read again) is no ad server's.
  const VAST_ERROR error = outcome.resolved.error;
  if (error != VAST_ERROR_XML && error != VAST_ERROR_NOT_VAST && error != VAST_ERROR_WRAPPER_TIMEOUT)
    reportFailures(outcome);
  const size_t listed = timeline_.at(static_cast<size_t>(index)).ads.size();
  if (answer.failed || !timeline_.replaceAd(answer.break_id, answer.ad, answer.ads)) {
    if (slot == &ad_) return skipCurrentAd(slot->cause);
    if (nothingPlays() && app_started_) advance();  // the switch was waiting for it
    return;
  }
  serveEntry(answer.break_id, answer.ad, listed);
  updateCountdown();
  if (slot == &next_) {
    releaseSlot(&next_);  // prepared ahead again, or by the switch that waits
    if (nothingPlays() && app_started_) advance();
    return;
  }
  // The entry was the ad playing (or the first item): the first of its ads is next.
  moveTo(PlaylistPosition::adAt(index, answer.ad - 1));
  if (app_started_)
    changeVideo();
  else
    restartAtNext();
}

// The entry's ads in its place among the break's tracked ads.
void VantoPlayer::serveEntry(unsigned break_id, int ad, size_t listed) {
  AdServerBreaks::Outcome outcome;
  if (!entry_ads_->outcome(break_id, &outcome, ad)) return;
  std::vector<ResolvedAd> playable;
  for (const ResolvedAd& r : outcome.resolved.ads)
    if (r.error == VAST_ERROR_NONE && playable.size() < PlaylistTimeline::kMaxAds) playable.push_back(r);
  std::vector<ResolvedAd>& served = served_[break_id];
  served.resize(std::max(served.size(), listed));
  served.erase(served.begin() + ad);
  served.insert(served.begin() + ad, playable.begin(), playable.end());
  if (served.size() > PlaylistTimeline::kMaxAds) served.resize(PlaylistTimeline::kMaxAds);
}
