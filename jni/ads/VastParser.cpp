/*
 * Turns the XML tree of an ad document into plain structs, one helper for each level: document,
 * ad, creatives, linear, then its files, events and clicks. Each helper walks the direct children
 * and compares names without their prefix, so prefixed documents read the same. Missing or
 * unusable optional parts leave the defaults of the model or drop a single entry; only a bad root
 * or version fails the whole document. The strings are copied out, so the result outlives the
 * tree.
 */
#include "VastParser.h"

#include <cstdlib>
#include <cstring>

#include "AdTime.h"
#include "AdXml.h"

namespace {

// VAST's major versions this player reads: 2.0, 3.0 and 4.x share the parts it uses.
bool versionSupported(const std::string& version) {
  // The character after the major digit must be a dot or the end: "3" and "4.2" pass, "30" does
  // not.
  return !version.empty() && (version[0] == '2' || version[0] == '3' || version[0] == '4') &&
         (version.size() == 1 || version[1] == '.');
}

int attributeInt(const pugi::xml_node& node, const char* name) {
  const char* value = node.attribute(name).value();
  long n = std::strtol(value, nullptr, 10);
  // An absent attribute reads as an empty string and gives 0, as do negative numbers and those of
  // 1000000 or more. Trailing text is ignored, so "1500.5" gives 1500.
  return n > 0 && n < 1000000 ? static_cast<int>(n) : 0;
}

void addUrls(const pugi::xml_node& parent, const char* name, std::vector<std::string>* out) {
  for (pugi::xml_node n = parent.first_child(); n; n = n.next_sibling()) {
    if (n.type() != pugi::node_element || !AdXml::named(n, name)) continue;
    std::string url = AdXml::text(n);
    if (!url.empty()) out->push_back(url);
  }
}

void readMediaFiles(const pugi::xml_node& linear, VastLinear* out) {
  pugi::xml_node files = AdXml::child(linear, "MediaFiles");
  for (pugi::xml_node f = files.first_child(); f; f = f.next_sibling()) {
    if (f.type() != pugi::node_element || !AdXml::named(f, "MediaFile")) continue;
    VastMediaFile file;
    file.url = AdXml::text(f);
    file.delivery = f.attribute("delivery").value();
    file.type = f.attribute("type").value();
    file.api_framework = f.attribute("apiFramework").value();
    file.bitrate_kbps = attributeInt(f, "bitrate");
    if (file.bitrate_kbps == 0) file.bitrate_kbps = attributeInt(f, "maxBitrate");
    file.width = attributeInt(f, "width");
    file.height = attributeInt(f, "height");
    // An entry without a URL is dropped, but one with an unknown type or no size is kept, as
    // MediaFileChoice judges those.
    if (!file.url.empty()) out->media_files.push_back(file);
  }
}

void readTracking(const pugi::xml_node& linear, VastLinear* out) {
  pugi::xml_node events = AdXml::child(linear, "TrackingEvents");
  for (pugi::xml_node t = events.first_child(); t; t = t.next_sibling()) {
    if (t.type() != pugi::node_element || !AdXml::named(t, "Tracking")) continue;
    VastTracking tracking;
    tracking.event = t.attribute("event").value();
    tracking.url = AdXml::text(t);
    if (tracking.event.empty() || tracking.url.empty()) continue;
    if (tracking.event == "progress") {
      AdOffset offset = AdTime::offset(t.attribute("offset").value());
      // Only one of the two offsets is set, the other stays -1, which tells a reader which form
      // the document used. Events other than progress keep both at -1.
      if (offset.kind == AdOffset::kTime) tracking.offset_ms = offset.ms;
      else if (offset.kind == AdOffset::kPercent) tracking.offset_percent = offset.value;
      else continue;  // a progress event with no offset has no moment to report
    }
    out->tracking.push_back(tracking);
  }
}

void readLinear(const pugi::xml_node& linear, VastLinear* out) {
  out->duration_ms = AdTime::clock(AdXml::text(AdXml::child(linear, "Duration")));
  AdOffset skip = AdTime::offset(linear.attribute("skipoffset").value());
  // With a skipoffset that is neither a time nor a share, both skip fields stay -1.
  if (skip.kind == AdOffset::kTime) out->skip_ms = skip.ms;
  if (skip.kind == AdOffset::kPercent) out->skip_percent = skip.value;
  readMediaFiles(linear, out);
  readTracking(linear, out);
  pugi::xml_node clicks = AdXml::child(linear, "VideoClicks");
  out->click_through = AdXml::text(AdXml::child(clicks, "ClickThrough"));
  addUrls(clicks, "ClickTracking", &out->click_tracking);
}

void readCreatives(const pugi::xml_node& body, VastAd* ad) {
  pugi::xml_node creatives = AdXml::child(body, "Creatives");
  for (pugi::xml_node c = creatives.first_child(); c; c = c.next_sibling()) {
    if (c.type() != pugi::node_element || !AdXml::named(c, "Creative")) continue;
    // Set before the Linear test, so an ad with only non-linear creatives can be told from one
    // with no creatives at all.
    ad->has_creatives = true;
    pugi::xml_node linear = AdXml::child(c, "Linear");
    // The first Linear wins; later ones are passed over whole, so media files and tracking of two
    // creatives are never mixed.
    if (!linear || ad->has_linear) continue;
    ad->has_linear = true;
    readLinear(linear, &ad->linear);
  }
}

void readAd(const pugi::xml_node& node, VastAd* ad) {
  ad->id = node.attribute("id").value();
  ad->sequence = attributeInt(node, "sequence");
  pugi::xml_node body = AdXml::child(node, "InLine");
  // InLine takes precedence when an ad has both. With neither, wrapper stays false and the ad is
  // still listed, with no creatives, leaving its treatment to the caller.
  if (!body) {
    body = AdXml::child(node, "Wrapper");
    ad->wrapper = static_cast<bool>(body);
    ad->tag_uri = AdXml::text(AdXml::child(body, "VASTAdTagURI"));
  }
  addUrls(body, "Impression", &ad->impressions);
  addUrls(body, "Error", &ad->errors);
  readCreatives(body, ad);
}

}  // namespace

VAST_ERROR VastParser::parse(const std::string& text, VastDocument* doc) {
  pugi::xml_document xml;
  // Returns before parseElement() resets *doc, so on this error *doc still holds what the caller
  // passed in.
  if (!AdXml::parse(text, &xml)) return VAST_ERROR_XML;
  return parseElement(xml.document_element(), doc);
}

VAST_ERROR VastParser::parseElement(const pugi::xml_node& vast, VastDocument* doc) {
  *doc = VastDocument();
  if (!vast || !AdXml::named(vast, "VAST")) return VAST_ERROR_NOT_VAST;
  // Stored before the check, so a caller can still read the version that was turned down. The
  // root's Error URLs are read after it and stay empty in that case.
  doc->version = vast.attribute("version").value();
  if (!versionSupported(doc->version)) return VAST_ERROR_VERSION;
  addUrls(vast, "Error", &doc->errors);
  for (pugi::xml_node n = vast.first_child(); n; n = n.next_sibling()) {
    if (n.type() != pugi::node_element || !AdXml::named(n, "Ad")) continue;
    VastAd ad;
    readAd(n, &ad);
    doc->ads.push_back(ad);
  }
  return VAST_ERROR_NONE;
}

// Parses the whole text just to see its root, so a later parse() does that work again. The version
// is not looked at: an unsupported one still gives true.
bool VastParser::looksLikeVast(const std::string& text) {
  pugi::xml_document xml;
  return AdXml::parse(text, &xml) && AdXml::named(xml.document_element(), "VAST");
}
