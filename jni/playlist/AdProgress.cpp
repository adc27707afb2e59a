/*
 * Turns the start, first picture and heard positions of one ad into ordered app events. begin()
 * resets all state; started() and presented() may come in either order, and the second of them
 * gives the impression. Both, like heard(), then run passQuartiles(), so positions heard before
 * the impression still count once it is out.
 */
#include "AdProgress.h"

#include <cstdint>

#include "NEvents.h"

namespace {

// Quarters of an ad's duration each quartile lies at.
constexpr int kQuarters = 4;

}  // namespace

int AdProgress::quartileMs(int milestone, int duration_ms) {
  // The product is taken in 64 bits so a long duration cannot overflow; 30001 ms at milestone 1
  // gives 7500, rounded down.
  return static_cast<int>(static_cast<int64_t>(duration_ms) * milestone / kQuarters);
}

void AdProgress::begin(int index, int duration_ms, int skip_offset_ms) {
  *this = AdProgress();
  active_ = true;
  index_ = index;
  duration_ms_ = duration_ms > 0 ? duration_ms : 0;
  skip_offset_ms_ = skip_offset_ms > 0 ? skip_offset_ms : 0;
}

void AdProgress::give(int milestone, Events* out) {
  out->push_back({NPLAYER_APP_AD_PROGRESS, index_, milestone});
  next_milestone_ = milestone + 1;
}

void AdProgress::started(Events* out) {
  if (!active_ || told_started_) return;
  told_started_ = true;
  if (presented_) give(NPLAYER_AD_MILESTONE_IMPRESSION, out);
  passQuartiles(out);
}

void AdProgress::presented(Events* out) {
  if (!active_ || presented_) return;
  presented_ = true;
  if (told_started_) give(NPLAYER_AD_MILESTONE_IMPRESSION, out);
  passQuartiles(out);
}

void AdProgress::heard(int position_ms, Events* out) {
  if (!active_ || position_ms < 0) return;
  // A position that moves back is ignored, so progress already made is kept.
  if (position_ms > heard_ms_) heard_ms_ = position_ms;
  passQuartiles(out);
}

// Quartiles follow the impression; with the duration unknown they wait for the end.
void AdProgress::passQuartiles(Events* out) {
  if (!told_started_ || next_milestone_ == NPLAYER_AD_MILESTONE_IMPRESSION) return;
  // A jump gives each quartile it passed in turn: 16000 of 20000 ms gives 1, 2 and 3 in one call.
  while (duration_ms_ > 0 && next_milestone_ <= NPLAYER_AD_MILESTONE_THIRD_QUARTILE &&
         heard_ms_ >= quartileMs(next_milestone_, duration_ms_))
    give(next_milestone_, out);
  // An offset at or past a known duration never makes the ad skippable.
  if (!skippable_ && skip_offset_ms_ > 0 && heard_ms_ >= skip_offset_ms_ &&
      (duration_ms_ == 0 || skip_offset_ms_ < duration_ms_)) {
    skippable_ = true;
    out->push_back({NPLAYER_APP_AD_SKIPPABLE, index_, skip_offset_ms_});
  }
}

void AdProgress::completed(Events* out) {
  if (!active_) return;
  while (next_milestone_ <= NPLAYER_AD_MILESTONE_COMPLETE) give(next_milestone_, out);
  active_ = false;
}

bool AdProgress::skip(Events* out) {
  if (!skippable()) return false;
  out->push_back({NPLAYER_APP_AD_VIEWER_SKIPPED, index_, 0});
  active_ = false;
  return true;
}
