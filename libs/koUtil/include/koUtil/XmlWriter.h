// A small writer that streams indented XML to an output stream.
//
//   Ko::XmlWriter w(out, "  ");
//   w.openElement("a"); w.makeAttr("x", "1");
//   w.openElement("b"); w.closeElement("b", false);
//   w.closeElement("a", false);
//
// Values and texts are escaped with utf8ToXml, so any text that passes
// isValidXmlValue comes out as well-formed XML and reads back unchanged.
// Names are written as given: they must pass isXmlTag. The writer keeps no
// stack of names; the caller balances openElement and closeElement with the
// same names. Stream errors are left in the stream's state.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>

namespace Ko {

class XmlWriter {
public:
    XmlWriter(std::ostream& out, const char* indentUnit);
    XmlWriter(std::ostream& aOut, const std::string& indentUnit) : XmlWriter(aOut, indentUnit.c_str()) {}
    XmlWriter(const XmlWriter&) = delete;
    XmlWriter& operator=(const XmlWriter&) = delete;

    /// Writes the XML declaration, with standalone="yes" when asked.
    void header(bool standalone);

    /// Starts an element; writes the declaration first when none was written.
    void openElement(const char* name);
    void openElement(const std::string& name) { openElement(name.c_str()); }

    /// An attribute of the open start tag.
    void makeAttr(const char* name, const char* value);
    void makeAttr(const char* name, const char* value, std::size_t length);
    void makeAttr(const std::string& name, const char* value) { makeAttr(name.c_str(), value); }
    void makeAttr(const char* name, const std::string& value) { makeAttr(name, value.data(), value.size()); }
    void makeAttr(const std::string& name, const std::string& value) {
        makeAttr(name.c_str(), value.data(), value.size());
    }

    /// Ends the element. An element without content is written as "<name/>"
    /// unless full is set, which writes "<name></name>".
    void closeElement(const char* name, bool full);
    void closeElement(const std::string& name, bool full) { closeElement(name.c_str(), full); }

    /// Character content; indented when it starts a line and indent is set.
    void makeText(const char* text, bool indent);
    void makeText(const std::string& text, bool indent);

    void makeNewLine();

    bool isInBOL() const { return flags & InBOL; }
    bool isInStartTag() const { return flags & InStartTag; }

private:
    enum : unsigned { HeaderWritten = 1, InBOL = 2, InStartTag = 4 };

    void closeStartTag();
    void writeEscaped(const char* text, std::size_t length, bool counted);

    std::ostream& out;
    std::string unit;
    std::string indentation;
    unsigned flags = InBOL;
};

} // namespace Ko
