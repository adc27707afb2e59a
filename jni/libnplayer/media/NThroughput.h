// NThroughput: the network throughput estimate of one source, from the downloads its
// demuxer makes (bytes and wall time of each nested input, from its open to its close).
// The estimate is the bytes over the time of the last few downloads together, so that one
// quick small download does not outweigh a slow big one. A download still running counts
// as soon as it has run long enough to say something, and only to lower the estimate: a
// link that drops shows before the segment it slows down has ended.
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

  // One finished download. Ignored when it took no measurable time.
  void add(int64_t bytes, int64_t elapsed_us);
  // Bits per second; 0 before the first download. `running_bytes` and `running_us` are
  // those of the download under way (0 when none).
  int64_t estimate(int64_t running_bytes = 0, int64_t running_us = 0) const;

 private:
  struct Download {
    int64_t bytes;
    int64_t us;
  };
  std::deque<Download> window_;
};
