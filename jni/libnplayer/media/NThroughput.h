// NThroughput: the network throughput estimate of one source, from the downloads its
// demuxer makes (bytes and wall time of each nested input, from its open to its close).
// The estimate is the bytes of the last few downloads over the wall time they took
// together, so that one quick small download does not outweigh a slow big one, and two that
// ran at once (a rendition's pictures and its separate sound) are not each charged the
// whole time they shared. A download still running counts as soon as it has run long
// enough to say something, and only to lower the estimate: a link that drops shows before
// the segment it slows down has ended. A download much faster than the estimate shows a
// link that came back: the slow downloads before it are forgotten, since their long times
// would outweigh the quick ones for as long as they stay in the window.
// Used by the one thread that reads the source.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

class NThroughput {
 public:
  // The downloads the estimate spans: about one rendition switch's worth of segments, so
  // that a change of the link shows within a few segments.
  static constexpr size_t kWindowDownloads = 3;
  // A running download counts once it has taken this long: shorter, its rate is mostly
  // the request's round trip.
  static constexpr int64_t kRunningMinUs = 500000;
  // A finished download this many times faster than the estimate starts the window over.
  // On a steady link downloads differ by a few percent; a small one runs slower, not
  // faster (its request's round trip weighs more).
  static constexpr double kComeBackFactor = 2.0;
  // ... when it is at least this big: more than the first bytes of each playlist that the
  // open reads (32 KiB), which say little; less than any rendition's segment.
  static constexpr int64_t kComeBackMinBytes = 64 * 1024;

  // One finished download, from `begin_us` to `end_us` on one clock. Ignored when it took
  // no measurable time.
  void add(int64_t bytes, int64_t begin_us, int64_t end_us);
  // Bits per second; 0 before the first download. `running_bytes` and `running_us` are
  // those of the download under way (0 when none).
  int64_t estimate(int64_t running_bytes = 0, int64_t running_us = 0) const;

 private:
  struct Download {
    int64_t bytes;
    int64_t begin_us;
    int64_t end_us;
  };
  int64_t windowEstimate() const;
  std::deque<Download> window_;
};
