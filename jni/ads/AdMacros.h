// AdMacros: fills the macros of a tracking, error or tag URL with the values of the moment
// it is sent. Known: [ERRORCODE], [CACHEBUSTING] (8 random digits), [TIMESTAMP] (ISO 8601,
// UTC, with ms), [ADPLAYHEAD], [CONTENTPLAYHEAD] and [MEDIAPLAYHEAD] (HH:MM:SS.mmm),
// [ASSETURI], [BREAKPOSITION] (1 pre-roll, 2 mid-roll, 3 post-roll). A known macro without
// a value here is -2 (unknown, as VAST 4 writes it); any other [NAME] is -1 (not
// supported). Every value is percent-encoded.
// Pure apart from the random digits and the clock; any thread.
#pragma once

#include <cstdint>
#include <string>

struct AdMacroValues {
  int error_code = -1;              // -1: none
  int64_t ad_playhead_ms = -1;      // -1: none
  int64_t content_playhead_ms = -1;
  std::string asset_uri;
  int break_position = 0;           // 1 pre-roll, 2 mid-roll, 3 post-roll; 0 none
  std::string timestamp;            // empty: now
  std::string cache_busting;        // empty: 8 random digits
};

class AdMacros {
 public:
  static std::string expand(const std::string& url, const AdMacroValues& values);
  // RFC 3986: everything but the unreserved characters as %XX.
  static std::string percentEncode(const std::string& text);
  // Now, as [TIMESTAMP] wants it: 2027-01-04T01:02:03.456Z.
  static std::string timestampNow();
  static std::string randomDigits();
};
