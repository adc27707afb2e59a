// AdXml: parses the text of an ad server's document (VAST, VMAP) into a pugixml tree under
// the limits that keep a hostile document harmless: at most kMaxBytes, elements nested at
// most kMaxDepth deep, no DOCTYPE (so no entity of a DTD is ever expanded, and none is read
// from outside), only the five predefined entities and character references decoded.
// Stateless; any thread.
#pragma once

#include <pugixml.hpp>

#include <cstddef>
#include <string>

class AdXml {
 public:
  // Ad documents are a few kB; a megabyte is generous and keeps a hostile one cheap.
  static constexpr size_t kMaxBytes = 1024 * 1024;
  // VAST nests about ten deep; 64 leaves room for extensions and stops pathological trees.
  static constexpr int kMaxDepth = 64;

  // Parses `text` into *doc. False (and *doc empty) when it is not well-formed XML, or
  // breaks a limit above.
  static bool parse(const std::string& text, pugi::xml_document* doc);

  // The element's text with surrounding whitespace (CDATA's included) trimmed.
  static std::string text(const pugi::xml_node& node);

  // The first child element called `name`, compared without a namespace prefix
  // ("vmap:AdBreak" matches "AdBreak").
  static pugi::xml_node child(const pugi::xml_node& node, const char* name);
  // True when the element's name without its namespace prefix is `name`.
  static bool named(const pugi::xml_node& node, const char* name);
};
