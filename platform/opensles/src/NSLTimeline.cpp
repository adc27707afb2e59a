/*
 * Keeps a bounded list of play segments and answers how many frames had been heard by a given
 * time. A segment's id is first_id_ plus its place in the list, so dropping from the front must
 * advance first_id_ in step. The free functions at the end forward to the one shared instance.
 */
#include "NSLTimeline.h"

#include <SLES/NSLPacing.h>

NSLTimeline& NSLTimeline::instance() {
  static NSLTimeline timeline;
  return timeline;
}

uint64_t NSLTimeline::open(const NSLPlaySegment& segment) {
  std::lock_guard<std::mutex> guard(mutex_);
  if (segments_.size() >= static_cast<size_t>(kNslTimelineCapacity)) {
    const NSLPlaySegment& oldest = segments_.front();
    dropped_frames_[oldest.player] += oldest.frames;
    segments_.pop_front();
    ++first_id_;
  }
  segments_.push_back(segment);
  if (first_heard_us_ < 0 || segment.begin_us < first_heard_us_) first_heard_us_ = segment.begin_us;
  // With first_id_ 5 and three segments after the push, the new id is 5 + 3 - 1 = 7.
  return first_id_ + segments_.size() - 1;
}

void NSLTimeline::cut(uint64_t id, int64_t frames) {
  std::lock_guard<std::mutex> guard(mutex_);
  if (id < first_id_ || id - first_id_ >= segments_.size()) return;  // cleared or dropped
  // Ids are 64-bit and never reused; the test above keeps the offset within size_t.
  NSLPlaySegment& segment = segments_[static_cast<size_t>(id - first_id_)];
  // A cut can only shorten a segment.
  if (frames < segment.frames) segment.frames = frames;
}

std::vector<NSLPlaySegment> NSLTimeline::snapshot() {
  std::lock_guard<std::mutex> guard(mutex_);
  return std::vector<NSLPlaySegment>(segments_.begin(), segments_.end());
}

int64_t NSLTimeline::framesPlayedAt(int64_t t_us, uint32_t player) {
  std::lock_guard<std::mutex> guard(mutex_);
  int64_t frames = 0;
  // Dropped segments no longer have times, so their frames count in full whatever t_us is. Player
  // 0 stands for all players.
  for (const auto& [serial, dropped] : dropped_frames_)
    if (player == 0 || serial == player) frames += dropped;
  for (const NSLPlaySegment& s : segments_)
    if (player == 0 || s.player == player)
      frames += nsl_frames_played(s.begin_us, s.frames, s.rate, t_us);
  return frames;
}

void NSLTimeline::clear() {
  std::lock_guard<std::mutex> guard(mutex_);
  // Moves past every id handed out, so a device that later cuts a cleared segment matches nothing:
  // 10 with three segments becomes 13.
  first_id_ += segments_.size();
  segments_.clear();
  dropped_frames_.clear();
  first_heard_us_ = -1;
}

int64_t NSLTimeline::firstHeardUs() {
  std::lock_guard<std::mutex> guard(mutex_);
  return first_heard_us_;
}

std::vector<NSLPlaySegment> nsl_timeline() { return NSLTimeline::instance().snapshot(); }

int64_t nsl_frames_played_at(int64_t t_us, uint32_t player) {
  return NSLTimeline::instance().framesPlayedAt(t_us, player);
}

void nsl_timeline_clear() { NSLTimeline::instance().clear(); }

int64_t nsl_first_heard_us() { return NSLTimeline::instance().firstHeardUs(); }
