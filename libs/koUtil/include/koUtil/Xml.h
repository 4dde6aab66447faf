// Character-level XML support: names, escaping of UTF-8 text, checks that
// characters and values may stand in an XML 1.0 document, HTML named entities
// and numeric character references, and unescaping of attribute values.
//
// None of these functions throws. Converters report how far they got through
// their `end` argument; the caller compares it with the end of its input.
#pragma once

#include <cstddef>
#include <string>

namespace Ko {

/// Whether text may serve as an element or attribute name: an XML 1.0 Name in
/// well-formed UTF-8 that does not start with "xml" in any case. The colon
/// counts as a name character only when colonAllowed is set.
bool isXmlTag(const char* text, bool colonAllowed);
inline bool isXmlTag(const std::string& text, bool colonAllowed) { return isXmlTag(text.c_str(), colonAllowed); }

/// Escapes UTF-8 text for element content and attribute values. The result is
/// pure ASCII: the five markup characters become their predefined entities,
/// every character outside U+0020..U+007E becomes "&#x<hex>;". Conversion stops
/// at the first byte that does not begin a well-formed character, with end on
/// it (at the terminating NUL after a complete conversion). The counted form
/// writes a NUL byte as "&#0;" and treats a character cut by the count as
/// malformed. Text accepted by isValidXmlValue converts completely into
/// well-formed XML.
std::string utf8ToXml(const char* text, const char*& end);
std::string utf8ToXml(const char* text, size_t length, const char*& end);

/// The XML 1.0 Char production.
bool isValidXmlChar(unsigned int codePoint);
/// A valid character that XML 1.0 does not discourage (no C1 controls except
/// U+0085, no non-characters).
bool isGoodXmlChar(unsigned int codePoint);

/// Whether length bytes of text are well-formed UTF-8 (shortest forms only)
/// made of characters that pass isValidXmlChar (respectively isGoodXmlChar).
/// An empty text passes.
bool isValidXmlValue(const char* text, size_t length);
bool isGoodXmlValue(const char* text, size_t length);
inline bool isValidXmlValue(const std::string& text) { return isValidXmlValue(text.data(), text.size()); }
inline bool isGoodXmlValue(const std::string& text) { return isGoodXmlValue(text.data(), text.size()); }

/// Reads a named reference ("&AElig;", HTML 4.01 and "&apos;") or a numeric
/// one ("&#65;", "&#x41;") at the start of text. Returns its code point and
/// moves end behind it; returns 0 with end at text when there is none. The
/// terminated form refuses the number 0, the counted form accepts it (it reads
/// back the "&#0;" of the counted utf8ToXml).
unsigned int htmlEntityToUnicode(const char* text, const char*& end);
unsigned int htmlEntityToUnicode(const char* text, size_t length, const char*& end);

/// The XML form of an entity name ("&AElig;" gives "&#198;", the five entities
/// that XML predefines give themselves), or null when the name is no entry.
/// The first form looks up the whole text; the second the reference at the
/// start of text, moving end behind it on success.
const char* htmlEntityToXml(const char* name);
const char* htmlEntityToXml(const char* text, const char*& end);

/// The entity name of the numeric reference at the start of text ("&#160;"
/// gives "&nbsp;"), end behind it; null with end at text when there is none.
const char* xmlEntityToHtml(const char* text, const char*& end);

/// The entity name of a code point, or null.
const char* unicodeToHtmlEntity(unsigned int codePoint);

/// Copies text, replacing each reference read by htmlEntityToUnicode with the
/// UTF-8 form of its code point. Stops at the first '&' that does not begin a
/// valid reference, with end on it.
std::string unescapeXmlAttr(const char* text, const char*& end);
std::string unescapeXmlAttr(const char* text, size_t length, const char*& end);

} // namespace Ko
