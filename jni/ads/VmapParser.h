// VmapParser: reads a VMAP 1.0 document's breaks. Breaks that are not linear are kept,
// marked (VmapSchedule leaves them out), breaks whose timeOffset cannot be read are
// dropped. Stateless; any thread.
#pragma once

#include <string>

#include "VmapModel.h"

namespace pugi {
class xml_node;
}

class VmapParser {
 public:
  // The root element `vmap`: 0, VMAP_ERROR_SCHEMA when it is not a VMAP element,
  // VMAP_ERROR_VERSION for a version other than 1.x.
  static int parseElement(const pugi::xml_node& vmap, VmapDocument* doc);
};
