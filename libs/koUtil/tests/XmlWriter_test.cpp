/*
 * Checks the text that the XML writer produces, first literally for the layout and then by reading
 * it back with libxml2. The round-trip helper writes one value as two attributes and as element
 * text, parses the document and demands the same value three times. It is fed with chosen awkward
 * values, with random byte strings that pass the validity check, and with unusual element names. A
 * separate test makes sure that the parser does refuse malformed input, since the round trips
 * depend on that.
 */
#include <koUtil/Xml.h>
#include <koUtil/XmlWriter.h>

#include <gtest/gtest.h>

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

TEST(XmlWriter, LayoutOfNestedElements) {
    std::ostringstream out;
    Ko::XmlWriter w(out, "  ");
    EXPECT_TRUE(w.isInBOL());
    w.openElement("a");
    w.makeAttr("x", "1");
    // The start tag stays open after an attribute; it is the following child, text, line break or
    // close that ends it.
    EXPECT_TRUE(w.isInStartTag());
    w.openElement("b");
    // With false an element without content is closed in the short form, here "<b/>"; with true it
    // gets a full end tag, as the next test shows with "<a></a>".
    w.closeElement("b", false);
    w.openElement(std::string("c"));
    w.makeText("t", true);
    w.closeElement("c", false);
    w.closeElement("a", false);
    EXPECT_EQ(out.str(),
              "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>\n"
              "<a x=\"1\">\n"
              "  <b/>\n"
              "  <c>t</c>\n"
              "</a>\n");
}

TEST(XmlWriter, HeaderFullCloseAndNewLine) {
    std::ostringstream out;
    Ko::XmlWriter w(out, "\t");
    // An explicit header replaces the one that openElement writes by itself in the test above, and
    // false leaves out the standalone part.
    w.header(false);
    w.openElement("a");
    w.closeElement("a", true);
    w.openElement("b");
    w.makeAttr("e", "");
    // The line break ends the start tag and puts the text on a line of its own, indented by one
    // level.
    w.makeNewLine();
    w.makeText("x", true);
    w.makeNewLine();
    w.closeElement("b", false);
    EXPECT_EQ(out.str(),
              "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
              "<a></a>\n"
              "<b e=\"\">\n"
              "\tx\n"
              "</b>\n");
}

// ---- well-formedness, checked by libxml2 --------------------------------------

struct DocFree {
    void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};
using Doc = std::unique_ptr<xmlDoc, DocFree>;

// Takes ownership of a string allocated by libxml2, which has to be released with xmlFree. Null,
// as xmlGetProp returns for a missing attribute, becomes an empty string.
std::string xmlString(xmlChar* s) {
    std::string out = s ? reinterpret_cast<const char*>(s) : "";
    xmlFree(s);
    return out;
}

void silent(void*, const char*, ...) {}

// Returns null for a document that is not well formed, because the recover option is not set. The
// generic error handler is global to libxml2 and is replaced to keep expected errors out of the
// test output.
Doc parse(const std::string& xml) {
    xmlSetGenericErrorFunc(nullptr, &silent);
    return Doc(xmlReadMemory(xml.data(), int(xml.size()), "test.xml", nullptr,
                             XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
}

// Writes value as an attribute (both forms) and as text, parses the result
// and checks that it is well formed and gives value back.
void expectRoundTrip(const std::string& value, const std::string& name = "root") {
    std::ostringstream out;
    Ko::XmlWriter w(out, " ");
    w.openElement(name);
    w.makeAttr("a", value);
    // This form ends at the first NUL, so it equals the one above only for values without NUL;
    // isValidXmlValue refuses the others.
    w.makeAttr("b", value.c_str());
    w.openElement("t");
    w.makeText(value, false);
    w.closeElement("t", true);
    w.closeElement(name, false);
    const std::string xml = out.str();

    Doc doc = parse(xml);
    ASSERT_TRUE(doc) << "not well formed: " << xml;
    xmlNode* root = xmlDocGetRootElement(doc.get());
    ASSERT_TRUE(root);
    EXPECT_EQ(reinterpret_cast<const char*>(root->name), name);
    EXPECT_EQ(xmlString(xmlGetProp(root, BAD_CAST "a")), value) << xml;
    EXPECT_EQ(xmlString(xmlGetProp(root, BAD_CAST "b")), value) << xml;
    // Skips the line break and indentation that the writer puts before the child, which the parser
    // keeps as a text node.
    xmlNode* t = xmlFirstElementChild(root);
    ASSERT_TRUE(t);
    EXPECT_EQ(xmlString(xmlNodeGetContent(t)), value) << xml;
}

TEST(XmlWriter, CheckerRefusesMalformedDocuments) {
    EXPECT_TRUE(parse("<a>x</a>"));
    EXPECT_FALSE(parse("<a>&#x1;</a>"));
    EXPECT_FALSE(parse("<a b=\"<\"/>"));
    EXPECT_FALSE(parse("<a>\xC0\x80</a>"));
    EXPECT_FALSE(parse("<a>]]></a>"));
}

TEST(XmlWriter, AwkwardValuesStayWellFormed) {
    // Line ends and tabs are delicate: a parser turns a literal CR into LF, and literal tabs and
    // line breaks in attributes into spaces. They come back unchanged only if the writer escapes
    // them.
    const std::vector<std::string> values = {
        "",
        "]]>",
        "a]]>b]]",
        "<&>",
        "\"quotes\" and 'apostrophes'",
        "&amp; &lt; &#65; &nosuch;",
        "tab\there\r\nCR LF\rCR",
        "  leading and trailing  ",
        "\xC2\x85 next line, \xE2\x80\xA8 line separator",
        "\xF0\x9F\x98\x80 \xF4\x8F\xBF\xBD non-BMP",
        "\xEF\xBF\xBD replacement, \xC2\xA0 nbsp",
        "\x7F delete",
        "<?pi?><!-- c --><![CDATA[x]]>",
    };
    for (const auto& v : values) {
        ASSERT_TRUE(Ko::isValidXmlValue(v)) << v;
        expectRoundTrip(v);
    }
}

TEST(XmlWriter, RefusedValuesAreRefused) {
    // What the checks refuse never reaches the writer from a careful caller.
    for (const std::string& v : {std::string("\x01"), std::string("a\0b", 3), std::string("\xC0\x80"),
                                 std::string("\xED\xA0\x80"), std::string("\xFF"), std::string("\xEF\xBF\xBF")})
        EXPECT_FALSE(Ko::isValidXmlValue(v)) << v;
}

TEST(XmlWriter, EveryAcceptedRandomValueRoundTrips) {
    // Bytes that begin, continue or break UTF-8 sequences, and markup.
    const unsigned char alphabet[] = {'a',  '<',  '&',  '>',  '"',  '\'', ']',  '\t', '\r', '\n', 0x01,
                                      0x7F, 0xC2, 0x85, 0xA0, 0xC0, 0x80, 0xE2, 0x82, 0xAC, 0xED, 0xA0,
                                      0xEF, 0xBF, 0xBE, 0xF0, 0x9F, 0x98, 0xF4, 0x90, 0x8F, 0x00};
    // The fixed seed gives the same sequence in every run, so a failing value can be reproduced.
    std::mt19937 random(12345);
    int accepted = 0;
    for (int i = 0; i < 20000; ++i) {
        // Lengths run from 0 to 8 bytes, enough for two four-byte characters or a broken sequence
        // between markup.
        std::string v(random() % 9, '\0');
        for (char& c : v) c = static_cast<char>(alphabet[random() % sizeof alphabet]);
        if (!Ko::isValidXmlValue(v)) continue;
        ++accepted;
        expectRoundTrip(v);
        // A fatal assertion leaves only the helper, not this loop, so the test stops itself at the
        // first bad value.
        if (HasFailure()) return;
    }
    // Guards against a validity check that refuses nearly everything, which would leave the loop
    // with little to test.
    EXPECT_GT(accepted, 500);
}

TEST(XmlWriter, AcceptedNamesStayWellFormed) {
    // The fourth name is written as two literals because the hex escape would otherwise take the
    // following "b" as another digit.
    for (const std::string name : {"a", "_x.y-z", "\xC3\xA9l\xC3\xA9ment",
                                   "a\xC2\xB7"
                                   "b",
                                   "\xF0\x90\x80\x80"}) {
        ASSERT_TRUE(Ko::isXmlTag(name, false)) << name;
        expectRoundTrip("v", name);
    }
}

} // namespace
