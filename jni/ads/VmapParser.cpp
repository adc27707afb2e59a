/*
 * Walks the root's AdBreak children and fills one VmapBreak for each whose time offset can be
 * read. Inline ads go through VastParser on the same tree, without a second parse of the text. A
 * fault in a break's inline ads is stored with that break and does not stop the others; only the
 * root's name and version can fail the document.
 */
#include "VmapParser.h"

#include <sstream>

#include "AdXml.h"
#include "VastParser.h"

namespace {

bool namesLinear(const std::string& types) {
  std::stringstream in(types);
  std::string type;
  while (std::getline(in, type, ',')) {
    size_t begin = type.find_first_not_of(' ');
    size_t end = type.find_last_not_of(' ');
    // Whole entries are compared, case included: "display, linear" matches after trimming,
    // "nonlinear" does not. The npos test skips blank entries, which have nothing to cut out.
    if (begin != std::string::npos && type.substr(begin, end - begin + 1) == "linear") return true;
  }
  return false;
}

void readSource(const pugi::xml_node& source, VmapBreak* out) {
  out->tag_uri = AdXml::text(AdXml::child(source, "AdTagURI"));
  pugi::xml_node data = AdXml::child(source, "VASTAdData");
  if (!data) return;
  // Set as soon as VASTAdData is there. If it has no VAST child, inline_error becomes
  // VAST_ERROR_NOT_VAST, so check that before using inline_vast.
  out->has_inline = true;
  out->inline_error = VastParser::parseElement(AdXml::child(data, "VAST"), &out->inline_vast);
}

void readTracking(const pugi::xml_node& events, VmapBreak* out) {
  for (pugi::xml_node t = events.first_child(); t; t = t.next_sibling()) {
    if (t.type() != pugi::node_element || !AdXml::named(t, "Tracking")) continue;
    std::string event = t.attribute("event").value();
    std::string url = AdXml::text(t);
    // Events with other names fall through the chain below and are dropped.
    if (url.empty()) continue;
    if (event == "breakStart") out->break_start.push_back(url);
    else if (event == "breakEnd") out->break_end.push_back(url);
    else if (event == "error") out->error.push_back(url);
  }
}

}  // namespace

int VmapParser::parseElement(const pugi::xml_node& vmap, VmapDocument* doc) {
  *doc = VmapDocument();
  if (!vmap || !AdXml::named(vmap, "VMAP")) return VMAP_ERROR_SCHEMA;
  doc->version = vmap.attribute("version").value();
  if (doc->version.empty() || doc->version[0] != '1') return VMAP_ERROR_VERSION;
  for (pugi::xml_node n = vmap.first_child(); n; n = n.next_sibling()) {
    if (n.type() != pugi::node_element || !AdXml::named(n, "AdBreak")) continue;
    VmapBreak brk;
    brk.offset = AdTime::breakOffset(n.attribute("timeOffset").value());
    // Tested before the rest is read, as a break without a position could not be scheduled.
    if (brk.offset.kind == AdOffset::kNone) continue;
    brk.id = n.attribute("breakId").value();
    brk.linear = namesLinear(n.attribute("breakType").value());
    readSource(AdXml::child(n, "AdSource"), &brk);
    readTracking(AdXml::child(n, "TrackingEvents"), &brk);
    doc->breaks.push_back(brk);
  }
  return 0;
}
