/*
 * Reads an XML document into an element tree in one forward pass, and escapes text for writing. A
 * recursive-descent reader holds one position that its methods move on: the prolog is skipped, the
 * root element is read with its children by recursion, and only blanks, comments and processing
 * instructions may follow. The first error ends the parse and no partial tree is returned. Depth
 * and element count are bounded, which also bounds the recursion on the stack.
 */
#include "p2p/nat/xml.h"

#include <charconv>

namespace ostrim::p2p::nat {

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// These characters end a name even with no blank before them, as in a="x". Other characters are
// accepted in names without further checks.
bool isNameEnd(char c) { return isSpace(c) || c == '/' || c == '>' || c == '=' || c == '<'; }

// Writes cp in one to four bytes: U+00E9 is below 0x800 and becomes 0xC3 0xA9. The caller has
// already ruled out surrogates and values above 0x10FFFF.
void appendUtf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Recursive-descent parser over a view of the document, which must outlive it. The position never
// passes the end of the input, which at() needs, since substr throws beyond it. A reader serves
// one document, because the position and element count are not reset.
class Reader {
 public:
  Reader(std::string_view doc, const XmlLimits& limits) : s_(doc), limits_(limits) {}

  Result<XmlElement> document() {
    // A UTF-8 byte order mark is not a blank, so it would otherwise be reported as a missing root
    // element.
    if (s_.substr(0, 3) == "\xEF\xBB\xBF") pos_ = 3;
    if (Error err = misc()) return std::unexpected(err);
    if (!at("<")) return fail("no root element");
    XmlElement root;
    if (Error err = element(root, 1)) return std::unexpected(err);
    if (Error err = misc()) return std::unexpected(err);
    if (pos_ != s_.size()) return fail("content after the root element");
    return root;
  }

 private:
  std::unexpected<Error> fail(std::string_view what) const {
    return std::unexpected(NewError("xml: " + std::string(what)));
  }
  Error failErr(std::string_view what) const { return NewError("xml: " + std::string(what)); }

  bool at(std::string_view lit) const { return s_.substr(pos_, lit.size()) == lit; }
  void skipSpace() {
    while (pos_ < s_.size() && isSpace(s_[pos_])) ++pos_;
  }
  // Moves past the next occurrence of end; false when there is none.
  bool skipPast(std::string_view end) {
    const std::size_t p = s_.find(end, pos_);
    if (p == std::string_view::npos) return false;
    pos_ = p + end.size();
    return true;
  }

  // Blanks, comments and processing instructions around the root element.
  Error misc() {
    while (true) {
      skipSpace();
      if (at("<?")) {
        if (!skipPast("?>")) return failErr("unterminated processing instruction");
      } else if (at("<!--")) {
        if (!skipPast("-->")) return failErr("unterminated comment");
      } else if (at("<!")) {
        // Tested after the comment opener, which also begins with "<!".
        return failErr("document type declarations are not accepted");
      } else {
        return {};
      }
    }
  }

  // May return an empty view, when the position is at a delimiter or at the end; callers treat
  // that as an error, except for the end tag, where it fails the comparison.
  std::string_view name() {
    const std::size_t start = pos_;
    while (pos_ < s_.size() && !isNameEnd(s_[pos_])) ++pos_;
    return s_.substr(start, pos_ - start);
  }

  // Decodes the text up to the next '<' (or up to the closing quote for attribute values).
  Error characters(std::string& out, char stop) {
    // Running out of input is not an error here; the caller finds the position at the end and
    // reports what was left open.
    while (pos_ < s_.size() && s_[pos_] != stop) {
      const char c = s_[pos_];
      // Reached for attribute values only: in element text '<' is the stop character and ends the
      // loop first.
      if (c == '<') return failErr("'<' in attribute value");
      if (c != '&') {
        out += c;
        ++pos_;
        continue;
      }
      const std::size_t semi = s_.find(';', pos_);
      // At most 11 characters may stand between '&' and ';'. The longest plain reference,
      // "&#x10FFFF;", has 8, which leaves room for some leading zeros.
      if (semi == std::string_view::npos || semi - pos_ > 12) return failErr("malformed entity");
      const std::string_view ent = s_.substr(pos_ + 1, semi - pos_ - 1);
      pos_ = semi + 1;
      if (ent == "lt") out += '<';
      else if (ent == "gt") out += '>';
      else if (ent == "amp") out += '&';
      else if (ent == "quot") out += '"';
      else if (ent == "apos") out += '\'';
      else if (ent.size() > 1 && ent[0] == '#') {
        const bool hex = ent[1] == 'x';
        // For "#xE9" the digits are "E9", read in base 16; for "#233" they are "233" in base 10.
        // Both give U+00E9.
        const std::string_view digits = ent.substr(hex ? 2 : 1);
        std::uint32_t cp = 0;
        const auto [end, ec] =
            std::from_chars(digits.data(), digits.data() + digits.size(), cp, hex ? 16 : 10);
        // Requires the whole text to be digits and the value to be a code point that UTF-8 can
        // carry; zero and the surrogates are refused.
        if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() ||
            cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
          return failErr("bad character reference");
        }
        appendUtf8(out, cp);
      } else {
        return failErr("unknown entity &" + std::string(ent) + ";");
      }
    }
    return {};
  }

  // Reads one element, from its '<' to the end of its end tag, into el. The root has depth 1, so
  // with the default limit a 33rd level is refused. The element counter runs over the whole
  // document, not per parent.
  Error element(XmlElement& el, std::size_t depth) {
    if (depth > limits_.maxDepth) return failErr("elements nested too deeply");
    if (++elements_ > limits_.maxElements) return failErr("too many elements");
    ++pos_;  // '<'
    const std::string_view qname = name();
    if (qname.empty()) return failErr("element without a name");
    const std::size_t colon = qname.rfind(':');
    // The prefix is dropped from the stored name only: "s:Body" is kept as "Body", but the end tag
    // must still repeat "s:Body".
    el.name = std::string(colon == std::string_view::npos ? qname : qname.substr(colon + 1));
    // Attributes are read over (their values may hold '>') but not kept.
    while (true) {
      skipSpace();
      if (pos_ >= s_.size()) return failErr("unterminated start tag");
      if (at("/>")) {
        pos_ += 2;
        return {};
      }
      if (s_[pos_] == '>') {
        ++pos_;
        break;
      }
      // An empty name here means a stray '/' or '=', and refusing it also ensures that each round
      // of the loop moves forward.
      if (name().empty()) return failErr("malformed attribute");
      skipSpace();
      if (!at("=")) return failErr("attribute without a value");
      ++pos_;
      skipSpace();
      if (pos_ >= s_.size() || (s_[pos_] != '"' && s_[pos_] != '\'')) {
        return failErr("unquoted attribute value");
      }
      const char quote = s_[pos_++];
      std::string ignored;
      // The value is decoded just to be checked, so a bad entity in an attribute fails the
      // document.
      if (Error err = characters(ignored, quote)) return err;
      if (pos_ >= s_.size()) return failErr("unterminated attribute value");
      ++pos_;
    }
    // Content up to the matching end tag.
    while (true) {
      if (pos_ >= s_.size()) return failErr("unterminated element <" + std::string(qname) + ">");
      // The order of these tests matters: the longer openers come before "<!" and the bare '<',
      // which would match them too.
      if (at("</")) {
        pos_ += 2;
        const std::string_view end = name();
        skipSpace();
        if (end != qname || !at(">")) {
          return failErr("end tag does not match <" + std::string(qname) + ">");
        }
        ++pos_;
        return {};
      }
      if (at("<!--")) {
        if (!skipPast("-->")) return failErr("unterminated comment");
      } else if (at("<![CDATA[")) {
        pos_ += 9;
        const std::size_t end = s_.find("]]>", pos_);
        if (end == std::string_view::npos) return failErr("unterminated CDATA section");
        // CDATA is appended as it stands, without decoding entities.
        el.text.append(s_.substr(pos_, end - pos_));
        pos_ = end + 3;
      } else if (at("<?")) {
        if (!skipPast("?>")) return failErr("unterminated processing instruction");
      } else if (at("<!")) {
        return failErr("document type declarations are not accepted");
      } else if (at("<")) {
        el.children.emplace_back();
        // The reference to the new child stays valid during the call, because the recursion adds
        // to that child's own vector and not to this one.
        if (Error err = element(el.children.back(), depth + 1)) return err;
      } else {
        if (Error err = characters(el.text, '<')) return err;
      }
    }
  }

  std::string_view s_;
  std::size_t pos_ = 0;
  std::size_t elements_ = 0;
  XmlLimits limits_;
};

}  // namespace

const XmlElement* XmlElement::child(std::string_view childName) const {
  for (const XmlElement& c : children) {
    if (c.name == childName) return &c;
  }
  return nullptr;
}

std::string XmlElement::childText(std::string_view childName) const {
  const XmlElement* c = child(childName);
  // Trimming drops the line breaks and indentation that the parser keeps in the text.
  return c ? std::string(TrimSpace(c->text)) : std::string();
}

Result<XmlElement> ParseXml(std::string_view doc, const XmlLimits& limits) {
  return Reader(doc, limits).document();
}

std::string XmlEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // Each input character is looked at once, so the '&' of an inserted entity is not escaped again.
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out += c;
    }
  }
  return out;
}

// Returns a view into text, so the caller's storage must outlive it.
std::string_view TrimSpace(std::string_view text) {
  while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace ostrim::p2p::nat
