// NLooping: whether the source plays again from its start when it ends (the app's
// setting), and the span of one pass once the first has been read (the source's), which
// maps the unbroken timeline of the passes back to a position in the source.
//
// Threads: set() on the application's threads; the demultiplexer and its read-ahead read
// on(), and the read-ahead writes the span once, at its first loop (setSpan); any thread
// maps positions. No lock: each value is an atomic, the span's start stored before its
// length with a release store, so a reader that sees the length sees its start.
#pragma once

#include <atomic>
#include <cstdint>

class NLooping {
 public:
  void set(bool on) { on_.store(on, std::memory_order_release); }
  bool on() const { return on_.load(std::memory_order_acquire); }

  // One pass spans span_ms from start_ms.
  void setSpan(int64_t start_ms, int64_t span_ms);
  // A new source: no span known. The setting stays, as the app's.
  void resetSpan() { setSpan(0, 0); }
  // The position in the source of a time on the timeline of the passes.
  int64_t position(int64_t time_ms) const;
  static int64_t position(int64_t time_ms, int64_t start_ms, int64_t span_ms);  // pure

 private:
  std::atomic<bool> on_{false};
  std::atomic<int64_t> start_ms_{0};
  std::atomic<int64_t> span_ms_{0};  // 0 until the first pass has ended
};
