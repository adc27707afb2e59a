// NRenditionRule: which rendition of an adaptive source to fetch next, as a pure function of
// the renditions, the throughput estimate, how much media is read ahead of playback, the
// one being fetched now and the app's cap. Stateless; any thread.
//
// - At the start, the best rendition the estimate affords with a safety factor.
// - Down as soon as the current one is no longer affordable and the read-ahead would run
//   dry before it catches up: unless a lot is buffered, a rendition fetched slower than it
//   plays only drains what was read ahead.
// - Up only once enough is buffered that a slower-than-hoped new rendition cannot stall
//   the picture before the rule goes back down.
// - Never above the cap (the lowest rendition when every one is above it), never to a
//   rendition marked unusable (its segments could not be fetched).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class NRenditionRule {
 public:
  struct Rendition {
    int64_t bandwidth_bps;  // as the master playlist declares it
    bool usable;            // false once its segments failed to open
  };

  // Only this share of the estimate is counted on: throughput varies between segments,
  // and the declared bandwidth is an average that single segments exceed (ExoPlayer 0.7,
  // a little more room here for the declared peak of constant-rate encodings).
  static constexpr double kSafetyFactor = 0.75;
  // Going up needs this much read ahead (ExoPlayer's default, 10 s): a new rendition that
  // turns out too heavy still leaves time to come back down without a stall.
  static constexpr int64_t kUpMinBufferedMs = 10000;
  // With this much read ahead the current rendition is kept even when the estimate no
  // longer affords it (ExoPlayer's 25 s): a short dip is ridden out instead of switched.
  static constexpr int64_t kDownKeepBufferedMs = 25000;

  // The index into `renditions` to fetch. `current` is -1 before the first choice;
  // `cap_bps` 0 means no cap. Returns -1 only when no rendition is usable.
  static int choose(const std::vector<Rendition>& renditions, int64_t estimate_bps, int64_t buffered_ms,
                    int current, int64_t cap_bps);

 private:
  static int best(const std::vector<Rendition>& renditions, int64_t budget_bps, int64_t cap_bps);
};
