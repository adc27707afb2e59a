// AdTime: the times of ad documents: VAST's Duration and skipoffset, progress offsets and
// VMAP's timeOffset. Pure functions; any thread.
#pragma once

#include <cstdint>
#include <string>

struct AdOffset {
  enum Kind { kNone, kTime, kPercent, kStart, kEnd, kPosition };
  Kind kind = kNone;
  int64_t ms = -1;   // kTime
  int value = -1;    // kPercent: 0..100; kPosition: the n of "#n"
};

class AdTime {
 public:
  // "HH:MM:SS" or "HH:MM:SS.mmm" (fewer fraction digits allowed) to ms; -1 when malformed.
  static int64_t clock(const std::string& text);
  // A clock time or "n%" (0..100, a fraction allowed and dropped); kNone when neither.
  static AdOffset offset(const std::string& text);
  // VMAP's timeOffset: offset() or "start", "end", "#n".
  static AdOffset breakOffset(const std::string& text);
  // ms to "HH:MM:SS.mmm" (negative: "00:00:00.000").
  static std::string format(int64_t ms);
};
