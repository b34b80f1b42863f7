/*
 * These tests feed whole documents to the XML reader and look at the resulting element tree, the
 * exact refusal messages, and the escaping helper. One well-formed reply covers the accepted
 * syntax, a table covers malformed or oversized input, and the last test passes escaped text back
 * through the reader.
 */
#include "p2p/nat/xml.h"

#include <gtest/gtest.h>

namespace ostrim::p2p::nat {
namespace {

TEST(ParseXml, ReadsElementsTextAndReferences) {
  const auto doc = ParseXml(
      "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<!-- a router -->\n"
      "<s:Envelope xmlns:s=\"x\" a='1 > 0'><s:Body>\n"
      "  <u:Reply xmlns:u=\"urn:x\"><Addr> 1.2.3.4 </Addr><Desc>a &amp; b &lt;c&gt; &#65;&#x42; "
      "&quot;&apos;</Desc><Raw><![CDATA[<not> &parsed;]]></Raw><Empty/></u:Reply>"
      "<?pi inside?></s:Body></s:Envelope>\n<!-- trailing -->\n");
  ASSERT_TRUE(doc) << doc.error().message();
  // Namespace prefixes are dropped from names, so "s:Envelope" is found as "Envelope" whichever
  // prefix a sender picks.
  EXPECT_EQ(doc->name, "Envelope");
  const XmlElement* body = doc->child("Body");
  ASSERT_NE(body, nullptr);
  const XmlElement* reply = body->child("Reply");
  ASSERT_NE(reply, nullptr);
  // The blanks around the address in the input are trimmed from the text.
  EXPECT_EQ(reply->childText("Addr"), "1.2.3.4");
  EXPECT_EQ(reply->childText("Desc"), "a & b <c> AB \"'");
  // CDATA content is taken literally; were references expanded there, &parsed; would be refused as
  // an unknown entity.
  EXPECT_EQ(reply->childText("Raw"), "<not> &parsed;");
  ASSERT_NE(reply->child("Empty"), nullptr);
  // A missing child gives the same empty text as an empty one, so child() is what tells the two
  // apart.
  EXPECT_EQ(reply->childText("Missing"), "");
  EXPECT_EQ(reply->children.size(), 4u);
}

TEST(ParseXml, RefusesWhatCouldExpandOrNeverEnd) {
  const std::string laughs =
      "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\">"
      "<!ENTITY lol2 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">]>"
      "<root>&lol2;</root>";
  const std::string external =
      "<!DOCTYPE root [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><root>&x;</root>";
  std::string deep;
  // Forty properly closed levels leave nesting depth as the sole reason to refuse this document.
  for (int i = 0; i < 40; ++i) deep += "<a>";
  for (int i = 0; i < 40; ++i) deep += "</a>";
  std::string wide = "<r>";
  // These siblings sit one level below the root, so the element count is exceeded without reaching
  // the depth limit.
  for (int i = 0; i < 5000; ++i) wide += "<a/>";
  wide += "</r>";

  struct Case {
    std::string doc;
    const char* error;
  };
  const Case cases[] = {
      {laughs, "xml: document type declarations are not accepted"},
      {external, "xml: document type declarations are not accepted"},
      {"<root><!DOCTYPE x></root>", "xml: document type declarations are not accepted"},
      {"<root>&lol;</root>", "xml: unknown entity &lol;"},
      {"<root>&#0;</root>", "xml: bad character reference"},
      {"<root>&#xD800;</root>", "xml: bad character reference"},
      {"<root>&amp</root>", "xml: malformed entity"},
      {"<a><b></a></b>", "xml: end tag does not match <b>"},
      {"<a>", "xml: unterminated element <a>"},
      {"<a></a><b/>", "xml: content after the root element"},
      {"", "xml: no root element"},
      {"just text", "xml: no root element"},
      {"<a x=1/>", "xml: unquoted attribute value"},
      {"<a x=\"<\"/>", "xml: '<' in attribute value"},
      {"<a><!-- open</a>", "xml: unterminated comment"},
      {"<a><![CDATA[open</a>", "xml: unterminated CDATA section"},
      {deep, "xml: elements nested too deeply"},
      {wide, "xml: too many elements"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.doc.substr(0, 60));
    const auto doc = ParseXml(c.doc);
    ASSERT_FALSE(doc);
    // Comparing the whole message proves that a row fails for its own reason and not for an
    // earlier, unrelated one.
    EXPECT_EQ(doc.error().message(), c.error);
  }
}

TEST(XmlEscape, SurvivesTheReader) {
  const std::string text = "a&b <c> \"d\" 'e'";
  EXPECT_EQ(XmlEscape(text), "a&amp;b &lt;c&gt; &quot;d&quot; &apos;e&apos;");
  const auto doc = ParseXml("<t>" + XmlEscape(text) + "</t>");
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->text, text);
}

}  // namespace
}  // namespace ostrim::p2p::nat
