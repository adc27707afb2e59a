// The event loop's bottom layer: the position's summary (the phase, the slot addressed),
// the telling of the app with the ads' tracking, and the snapshot published for the getters.
#include <pthread.h>

#include "NEvents.h"
#include "NPlayer.h"
#include "PlaylistLoop.h"

using Item = PlaylistPosition::Item;

namespace {

// The outcomes that end a synchronous prepare besides 1000: the first item cannot be opened
// or prepared, or did not prepare in time.
bool endsPrepare(int what) {
  return what == NPLAYER_APP_OPEN_FAILED || what == NPLAYER_APP_PREPARE_FAILED ||
         what == NPLAYER_APP_PREPARE_TIMEOUT;
}

}  // namespace

bool PlaylistLoop::onEventThread() const {
  return msg_thread_started_ && pthread_equal(pthread_self(), msg_thread_);
}

void PlaylistLoop::post(const PlaylistMessage& message) { queue_.send(message); }

void PlaylistLoop::waitIdle() {
  queue_.waitIdle();
  reaper_->drain();
  queue_.waitIdle();  // what the released engines sent on their way out
}

PlaylistPhase PlaylistLoop::phaseNow() const { return PlaylistAdvance::phaseOf(timeline_, position_); }

PlaylistLoop::Slot* PlaylistLoop::addressedSlot() {
  PlaylistPhase phase = phaseNow();
  if (phase == PlaylistPhase::kMain) return main_ ? &main_ : nullptr;
  if (isAdPhase(phase)) return ad_ ? &ad_ : nullptr;
  return nullptr;
}

bool PlaylistLoop::nothingPlays() {
  return position_.item != Item::kNone && addressedSlot() == nullptr;
}

SlotState PlaylistLoop::slotState(const Slot& slot) const {
  if (!slot) return SlotState::kEmpty;
  if (slot.checking) return SlotState::kNotReady;  // its entry's answer decides
  if (slot.failed) return SlotState::kFailed;
  return slot.prepared ? SlotState::kReady : SlotState::kNotReady;
}

void PlaylistLoop::notify(int what, int arg1, int arg2) {
  // A record the event thread was handling when the app reset the player (or gave it a new
  // source) may still be in hand; what it would report belongs to the source that is gone.
  const bool event_thread = onEventThread();
  if (event_thread && !shared_->current()) return;
  // An app that reads the player as it hears an event (the duration at 1000) reads what the
  // event tells of.
  if (event_thread) publish();
  if (event_thread && shared_->ad_tracking_) {
    // What the advertisers hear of the ad told of is its break's.
    if (what == NPLAYER_APP_BREAK_STARTED || what == NPLAYER_APP_AD_STARTED || what == NPLAYER_APP_AD_SKIPPED)
      trackAdBreak();
    AdProgress::Events before;
    shared_->ad_tracking_->event(what, arg1, arg2, &before);
    for (const AdProgress::Event& e : before) shared_->tell(e.what, e.arg1, e.arg2);
  }
  shared_->tell(what, arg1, arg2);
  // After the telling, so that the app's listener has the outcome in hand when a
  // synchronous prepare returns.
  if (what == NPLAYER_APP_PREPARED)
    shared_->endPrepareWaits(0);
  else if (endsPrepare(what))
    shared_->endPrepareWaits(-1);
}

void PlaylistLoop::tellAll(const AdProgress::Events& events) {
  for (const AdProgress::Event& e : events) {
    // An app that skips as soon as it hears the ad is skippable finds it so: notify()
    // publishes first.
    notify(e.what, e.arg1, e.arg2);
  }
}

// The app knows the picture size before (and with) 1000, as Android's player tells it; the
// start's report of the same size is then not told again.
void PlaylistLoop::tellPreparedSize(Slot* slot) {
  onVideoSize(slot, slot->engine->videoWidth(), slot->engine->videoHeight());
}

void PlaylistLoop::onVideoSize(Slot* slot, int width, int height) {
  Slot* addressed = addressedSlot();
  if (!addressed) return;
  if (slot != addressed) {
    width = addressed->engine->videoWidth();
    height = addressed->engine->videoHeight();
  }
  if (addressed->size_told && addressed->told_width == width && addressed->told_height == height)
    return;
  addressed->size_told = true;
  addressed->told_width = width;
  addressed->told_height = height;
  video_width_ = width;
  video_height_ = height;
  notify(NPLAYER_APP_VIDEO_SIZE, width, height);  // published first: the app reads this size
}

// An ad server's break answered: its failures told (1056) and heard by their Error URLs,
// and its ads, in front of those the break lists, tracked as they play.
void PlaylistLoop::reportAdBreak(unsigned break_id) {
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

void PlaylistLoop::reportFailures(const AdServerBreaks::Outcome& outcome) {
  AdProgress::Events before;
  const ResolvedBreak& resolved = outcome.resolved;
  if (resolved.error != VAST_ERROR_NONE)
    shared_->ad_tracking_->resolutionFailed(resolved.error, resolved.error_urls, outcome.vmap, outcome.vmap_code, &before);
  for (const ResolvedAd& ad : resolved.ads) {
    if (ad.error != VAST_ERROR_NONE)
      shared_->ad_tracking_->resolutionFailed(ad.error, ad.errors, outcome.vmap, AdServerBreaks::vmapCode(ad.error), &before);
  }
  for (const VmapBreak* brk : outcome.unsupported) shared_->ad_tracking_->breakFailed(*brk, VMAP_ERROR_BREAK_TYPE);
  for (const AdProgress::Event& e : before) notify(e.what, e.arg1, e.arg2);
}

// The break of the ad at the position is about to be told of (1053, 1011, 1055): its ad
// servers' ads and its VMAP break are what the advertisers hear of; a break without them
// has none.
void PlaylistLoop::trackAdBreak() {
  if (!shared_->ad_tracking_ || position_.item != PlaylistPosition::Item::kAd) return;
  const TimelineBreak& b = timeline_.at(static_cast<size_t>(position_.break_index));
  AdServerBreaks::Outcome outcome;
  const VmapBreak* vmap = ad_breaks_ && ad_breaks_->outcome(b.id, &outcome) ? outcome.vmap : nullptr;
  auto served = served_.find(b.id);
  // [BREAKPOSITION]: 1 before the main video, 2 inside it, 3 after it.
  int at = b.kind == BreakKind::kPreRoll ? 1 : b.kind == BreakKind::kMidRoll ? 2 : 3;
  shared_->ad_tracking_->setBreak(at, served != served_.end() ? served->second : std::vector<ResolvedAd>(), vmap);
}

void PlaylistLoop::publish() {
  if (!shared_->current()) return;  // the app's reset has shown its own snapshot
  PlaylistSnapshot s;
  s.phase = phaseNow();
  Slot* addressed = addressedSlot();
  if (addressed) {
    const IPlaylistEngine& engine = *addressed->engine;
    s.addressed = true;
    s.main = addressed == &main_;
    s.state = engine.state();
    s.seeking = engine.seeking();
    s.duration_ms = engine.durationMs();
    s.buffered_ms = engine.bufferedMs();
    s.position_at_us = clock_->nowUs();
    s.position_ms = engine.positionMs();
    s.speed = s.main ? engine_settings_.speed : 1.0f;
  }
  if (isAdPhase(s.phase) && ad_ && ad_progress_.skippable()) s.skippable_ad = ad_.serial;
  s.width = video_width_;
  s.height = video_height_;
  s.ad_seconds = overplus_ad_times_.load(std::memory_order_acquire);
  {
    std::lock_guard<std::mutex> hold(shared_->snapshot_lock_);
    s.pending = shared_->snapshot_.pending;  // the app's calls not carried out yet are the app's
    if (shared_->current()) shared_->snapshot_ = s;
  }
}

// The call's effect is published before its mask is lifted: a getter between the two would
// otherwise read the state from before the call with nothing pending (isPlaying() true right
// after pause() returned).
void PlaylistLoop::donePending(unsigned PlaylistPending::*done, unsigned count) {
  publish();
  std::lock_guard<std::mutex> hold(shared_->snapshot_lock_);
  if (shared_->current()) shared_->snapshot_.pending.*done = count;
}
