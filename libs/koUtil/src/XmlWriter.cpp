/*
 * Writes XML straight to a stream, keeping only the current indentation and a few flag bits
 * between calls. openElement leaves its start tag open so that makeAttr can add to it; the next
 * text, newline, child or closeElement ends the tag. Element names are not remembered, so the
 * caller must close elements in order with matching names.
 */
#include <koUtil/XmlWriter.h>

#include <koUtil/Xml.h>

#include <cstring>

namespace Ko {

XmlWriter::XmlWriter(std::ostream& aOut, const char* indentUnit) : out(aOut), unit(indentUnit ? indentUnit : "") {}

void XmlWriter::header(bool standalone) {
    out << "<?xml version=\"1.0\" encoding=\"utf-8\"";
    if (standalone) out << " standalone=\"yes\"";
    out << "?>\n";
    flags |= HeaderWritten;
}

void XmlWriter::closeStartTag() {
    if (flags & InStartTag) {
        out << '>';
        flags &= ~InStartTag;
    }
}

void XmlWriter::writeEscaped(const char* text, std::size_t length, bool counted) {
    const char* end = nullptr;
    // length is ignored unless counted is set.
    out << (counted ? utf8ToXml(text, length, end) : utf8ToXml(text, end));
}

void XmlWriter::openElement(const char* name) {
    // Call header(false) first to avoid standalone="yes".
    if (!(flags & HeaderWritten)) header(true);
    if (flags & InStartTag) {
        out << ">\n";
        flags &= ~InStartTag;
        flags |= InBOL;
    }
    // After text InBOL is clear, so a child stays inline and adds no whitespace to mixed content.
    if (flags & InBOL) out << indentation;
    out << '<' << (name ? name : "");
    flags &= ~InBOL;
    flags |= InStartTag;
    indentation += unit;
}

void XmlWriter::makeAttr(const char* name, const char* value) {
    out << ' ' << (name ? name : "") << "=\"";
    if (value && *value) writeEscaped(value, 0, false);
    out << '"';
}

void XmlWriter::makeAttr(const char* name, const char* value, std::size_t length) {
    out << ' ' << (name ? name : "") << "=\"";
    if (value && length) writeEscaped(value, length, true);
    out << '"';
}

void XmlWriter::closeElement(const char* name, bool full) {
    // Shrinks before writing, so the end tag lines up with its start tag; a surplus close stops at
    // zero.
    indentation.resize(indentation.size() >= unit.size() ? indentation.size() - unit.size() : 0);
    if (flags & InStartTag) {
        flags &= ~InStartTag;
        // Without content, full chooses <a></a> over <a/>.
        if (!full) {
            out << "/>\n";
            flags |= InBOL;
            return;
        }
        out << '>';
    }
    if (flags & InBOL) out << indentation;
    out << "</" << (name ? name : "") << ">\n";
    flags |= InBOL;
}

void XmlWriter::makeText(const char* text, bool indent) {
    // Runs even for empty text, so a later closeElement writes <a></a>, not <a/>.
    closeStartTag();
    if (!text || !*text) return;
    if ((flags & InBOL) && indent) out << indentation;
    writeEscaped(text, 0, false);
    flags &= ~InBOL;
}

void XmlWriter::makeText(const std::string& text, bool indent) {
    closeStartTag();
    if (text.empty()) return;
    if ((flags & InBOL) && indent) out << indentation;
    writeEscaped(text.data(), text.size(), true);
    flags &= ~InBOL;
}

void XmlWriter::makeNewLine() {
    closeStartTag();
    out << '\n';
    flags |= InBOL;
}

} // namespace Ko
