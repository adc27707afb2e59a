#include "AdXml.h"

#include <cstring>
#include <vector>

namespace {

// Deepest element nesting of the tree, walked without recursion so that a deep tree
// cannot use up the stack; stops as soon as it passes `limit`.
int depthOver(const pugi::xml_node& root, int limit) {
  int depth = 0;
  pugi::xml_node node = root.first_child();
  int level = 1;
  while (node) {
    if (node.type() == pugi::node_element && level > depth) depth = level;
    if (depth > limit) return depth;
    if (node.first_child()) {
      node = node.first_child();
      ++level;
      continue;
    }
    while (node && !node.next_sibling()) {
      node = node.parent();
      --level;
      if (node == root) return depth;
    }
    if (node) node = node.next_sibling();
  }
  return depth;
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

const char* localName(const char* name) {
  const char* colon = std::strrchr(name, ':');
  return colon ? colon + 1 : name;
}

}  // namespace

bool AdXml::parse(const std::string& text, pugi::xml_document* doc) {
  doc->reset();
  // Without parse_doctype pugixml would skip a DOCTYPE unread; it is refused instead,
  // since a DTD's nested groups are the one part pugixml walks by recursion (a deep one
  // would use up the stack before any limit here looked), and no ad document has one.
  if (text.size() > kMaxBytes || text.find("<!DOCTYPE") != std::string::npos) return false;
  unsigned options = pugi::parse_cdata | pugi::parse_escapes | pugi::parse_wconv_attribute |
                     pugi::parse_eol;
  pugi::xml_parse_result result = doc->load_buffer(text.data(), text.size(), options);
  if (!result || depthOver(*doc, kMaxDepth) > kMaxDepth) {
    doc->reset();
    return false;
  }
  return true;
}

std::string AdXml::text(const pugi::xml_node& node) {
  std::string out;
  for (pugi::xml_node part = node.first_child(); part; part = part.next_sibling()) {
    if (part.type() == pugi::node_pcdata || part.type() == pugi::node_cdata) out += part.value();
  }
  size_t begin = 0;
  while (begin < out.size() && isSpace(out[begin])) ++begin;
  size_t end = out.size();
  while (end > begin && isSpace(out[end - 1])) --end;
  return out.substr(begin, end - begin);
}

pugi::xml_node AdXml::child(const pugi::xml_node& node, const char* name) {
  for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
    if (c.type() == pugi::node_element && named(c, name)) return c;
  }
  return pugi::xml_node();
}

bool AdXml::named(const pugi::xml_node& node, const char* name) {
  return std::strcmp(localName(node.name()), name) == 0;
}
