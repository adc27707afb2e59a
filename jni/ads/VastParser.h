// VastParser: reads a VAST 2, 3 or 4 document into a VastDocument: its ads (InLine or
// Wrapper), each one's Impression and Error URLs, and of its first Linear creative the
// duration, skip offset, media files, tracking events and clicks. What this player never
// plays (non-linear and companion creatives, extensions) is not kept.
// Stateless; any thread.
#pragma once

#include <string>

#include "VastError.h"
#include "VastModel.h"

namespace pugi {
class xml_node;
}

class VastParser {
 public:
  // Parses `text` into *doc. VAST_ERROR_NONE, or VAST_ERROR_XML (not parsable, or over the
  // limits of AdXml), VAST_ERROR_NOT_VAST, VAST_ERROR_VERSION. A document without ads is
  // parsed (ads empty); what that means is the resolver's call.
  static VAST_ERROR parse(const std::string& text, VastDocument* doc);
  // The same for a VAST element already parsed (a VMAP break's inline VASTAdData).
  static VAST_ERROR parseElement(const pugi::xml_node& vast, VastDocument* doc);
  // True when the text's root element is VAST (a document known by its content).
  static bool looksLikeVast(const std::string& text);
};
