#pragma once
// A small XML reader for UPnP descriptions and SOAP answers. It builds an element tree and knows
// nothing of document type declarations: a document that carries one is refused, and only the
// five predefined entities and character references are decoded, so no answer from the network
// can make it expand entities, reach for external resources or nest without bound.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace ostrim::p2p::nat {

struct XmlElement {
  std::string name;  // local name: a namespace prefix is dropped
  std::string text;  // the character data directly inside the element, concatenated
  std::vector<XmlElement> children;

  // The first child of that local name, or nullptr.
  const XmlElement* child(std::string_view childName) const;
  // The text of the first child of that name without surrounding blanks; empty when absent.
  std::string childText(std::string_view childName) const;
};

struct XmlLimits {
  std::size_t maxDepth = 32;
  std::size_t maxElements = 4096;
};

// The root element of doc.
Result<XmlElement> ParseXml(std::string_view doc, const XmlLimits& limits = {});

// Text with &, <, >, " and ' written as entities, for element content and attribute values.
std::string XmlEscape(std::string_view text);

// text without leading and trailing blanks (space, tab, CR, LF).
std::string_view TrimSpace(std::string_view text);

}  // namespace ostrim::p2p::nat
