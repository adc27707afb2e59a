// NPauseMark: the time at which the engine pauses itself (a playlist's mid-roll cue), and
// the mark once taken, at which the sound stays stopped until the next start.
//
// Threads: set() on any thread (the owner's); take() on the video renderer thread, before
// it presents a picture; forgetTaken() on the starting thread; the audio output reads
// cue() and taken(). No lock: take() records the taken mark before it clears the pending
// one, so a reader of cue() always sees one of the two.
#pragma once

#include <atomic>

class NPauseMark {
 public:
  // A new mark at `ms`, or none for a negative value.
  void set(int ms) { pending_ms_.store(ms < 0 ? -1 : ms, std::memory_order_release); }
  int pending() const { return pending_ms_.load(std::memory_order_acquire); }
  // The pending mark, when a picture of time pts_ms has reached it: it becomes the taken
  // one and stops being pending. False when there is none, it lies ahead, or it moved
  // while being taken.
  bool take(double pts_ms);
  int taken() const { return taken_ms_.load(std::memory_order_acquire); }
  void forgetTaken() { taken_ms_.store(-1, std::memory_order_release); }
  // The mark the sound must not pass: the pending one, or else the one taken; -1 for none.
  int cue() const;

 private:
  std::atomic<int> pending_ms_{-1};
  std::atomic<int> taken_ms_{-1};
};
