// NPauseMark: the time at which the engine pauses itself (a playlist's mid-roll cue), and
// the mark once taken, at which the sound stays stopped until the next start. The app sets
// it in its own time (from the source's start); the pipeline, which compares it with the
// streams' timestamps, reads it in media time through the source's origin.
//
// Threads: set() on any thread (the owner's); take() on the video renderer thread, before
// it presents a picture; forgetTaken() on the starting thread; the audio output reads
// cue() and taken(). No lock: take() records the taken mark before it clears the pending
// one, so a reader of cue() always sees one of the two.
#pragma once

#include <atomic>

#include "NTimeOrigin.h"

class NPauseMark {
 public:
  explicit NPauseMark(const NTimeOrigin& origin) : origin_(origin) {}

  // A new mark at `ms` (the app's time), or none for a negative value.
  void set(int ms) { pending_ms_.store(ms < 0 ? -1 : ms, std::memory_order_release); }
  // These three in media time; -1 for none.
  int pending() const { return toMedia(pending_ms_.load(std::memory_order_acquire)); }
  // The pending mark, when a picture of time pts_ms (media time) has reached it: it becomes
  // the taken one and stops being pending. False when there is none, it lies ahead, or it
  // moved while being taken.
  bool take(double pts_ms);
  int taken() const { return toMedia(taken_ms_.load(std::memory_order_acquire)); }
  void forgetTaken() { taken_ms_.store(-1, std::memory_order_release); }
  // The mark the sound must not pass: the pending one, or else the one taken; -1 for none.
  int cue() const;

 private:
  int toMedia(int app_ms) const;  // -1 stays -1; a mark past the int range stands at its end

  const NTimeOrigin& origin_;
  std::atomic<int> pending_ms_{-1};  // the app's time
  std::atomic<int> taken_ms_{-1};
};
