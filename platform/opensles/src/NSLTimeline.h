// NSLTimeline: the process-wide record of what the players were heard to play, segment by
// segment, for nsl_timeline() and nsl_frames_played_at(). A device opens a segment when a
// buffer begins (stamped with when it will be heard) and cuts it short if the buffer is
// interrupted.
// Threads: any; mutex_ guards every member. Keeps the newest kNslTimelineCapacity segments
// and counts the frames of older ones per player in dropped_frames_.
#pragma once

#include <SLES/NSLDevice.h>

#include <cstdint>
#include <deque>
#include <mutex>
#include <unordered_map>
#include <vector>

class NSLTimeline {
 public:
  static NSLTimeline& instance();

  // Records a segment; returns its id for cut().
  uint64_t open(const NSLPlaySegment& segment);
  // A segment that stopped after `frames` played.
  void cut(uint64_t id, int64_t frames);

  std::vector<NSLPlaySegment> snapshot();
  int64_t framesPlayedAt(int64_t t_us, uint32_t player);
  void clear();
  int64_t firstHeardUs();

 private:
  std::mutex mutex_;
  std::deque<NSLPlaySegment> segments_;
  uint64_t first_id_ = 0;  // id of segments_.front()
  std::unordered_map<uint32_t, int64_t> dropped_frames_;
  int64_t first_heard_us_ = -1;  // earliest segment begin since clear(); -1: none
};
