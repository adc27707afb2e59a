// What a VAST document says about the ads this player can play: plain values, built by
// VastParser and merged by AdResolver. Times in ms; -1 where a document gives none.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct VastMediaFile {
  std::string url;
  std::string delivery;      // "progressive" or "streaming"
  std::string type;          // MIME type, as written
  std::string api_framework; // VPAID and the like: never run
  int bitrate_kbps = 0;      // bitrate, else maxBitrate; 0 when not given
  int width = 0;
  int height = 0;
};

// A Tracking element: an event name, its URL and, for "progress", its offset.
struct VastTracking {
  std::string event;
  std::string url;
  int64_t offset_ms = -1;     // progress: the offset as a time
  int offset_percent = -1;    // progress: the offset as a share of the duration
};

struct VastLinear {
  int64_t duration_ms = -1;
  int64_t skip_ms = -1;       // skipoffset as a time
  int skip_percent = -1;      // skipoffset as a share of the duration
  std::vector<VastMediaFile> media_files;
  std::vector<VastTracking> tracking;
  std::string click_through;
  std::vector<std::string> click_tracking;
};

struct VastAd {
  std::string id;
  int sequence = 0;           // 0: a stand-alone ad
  bool wrapper = false;
  std::string tag_uri;        // a wrapper's VASTAdTagURI
  std::vector<std::string> impressions;
  std::vector<std::string> errors;
  bool has_linear = false;    // an InLine ad: whether it has a Linear creative
  bool has_creatives = false; // any creative at all, linear or not
  VastLinear linear;          // the first Linear creative (a wrapper's: tracking and clicks)
};

struct VastDocument {
  std::string version;
  std::vector<std::string> errors;  // the root's Error URLs: an empty response's
  std::vector<VastAd> ads;          // in document order
};
