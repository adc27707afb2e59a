// What a VMAP document says: its breaks, each with where it stands, its ads (an inline
// VAST document or a tag to fetch) and its own tracking. Plain values built by VmapParser.
#pragma once

#include <string>
#include <vector>

#include "AdTime.h"
#include "VastError.h"
#include "VastModel.h"

struct VmapBreak {
  AdOffset offset;                  // timeOffset: start, end, a time, a share or #n
  std::string id;                   // breakId
  bool linear = false;              // breakType names "linear"
  std::string tag_uri;              // AdSource/AdTagURI, when the ads are fetched
  bool has_inline = false;          // AdSource/VASTAdData held a VAST element
  VAST_ERROR inline_error = VAST_ERROR_NONE;  // what parsing that element gave
  VastDocument inline_vast;
  std::vector<std::string> break_start;  // Tracking event="breakStart"
  std::vector<std::string> break_end;    // Tracking event="breakEnd"
  std::vector<std::string> error;        // Tracking event="error"
};

struct VmapDocument {
  std::string version;
  std::vector<VmapBreak> breaks;    // in document order
};
