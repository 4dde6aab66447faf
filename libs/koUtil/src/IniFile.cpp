/*
 * Splits INI text into lines, classifies them, and converts values between their escaped form and
 * plain bytes. A line from readIniLine() goes to parseIniLine(), which separates name and value
 * but decodes no escapes. The value text then goes to IniValueReader: start() takes the first
 * piece, next() is called with a further line as long as the last call returned true, and finish()
 * hands over the list. appendIniValues() and appendIniEscaped() do the reverse for writing.
 */
#include <koUtil/IniFile.h>

#include <koUtil/Unicode.h>

#include "Ascii.h"

namespace Ko {

namespace {

using Ascii::hexValue;
using Ascii::isOctal;

} // namespace

// consumed is added to, not reset, and counts the bytes as they stand in the input, before
// anything is trimmed: "ab\r\n" adds 4 although line becomes "ab". At the end of input it stays as
// it was.
bool readIniLine(std::istream& in, std::string& line, std::uint64_t& consumed) {
    line.clear();
    // getline() fails only when it took nothing at all; a last line without
    // line feed leaves just eof set and is a line like any other.
    if (!std::getline(in, line)) return false;
    const bool endedByLF = !in.eof();
    consumed += line.size() + (endedByLF ? 1 : 0);
    // Only a carriage return directly before a line feed belongs to the line end; one at the end
    // of an unterminated last line is kept.
    if (endedByLF && !line.empty() && line.back() == '\r') line.pop_back();
    if (const auto zero = line.find('\0'); zero != std::string::npos) line.resize(zero);
    return true;
}

// Only white space at the start of the line is dropped: " key = v" gives the name "key " and the
// value " v". An empty or blank line returns the default IniLine.
IniLine parseIniLine(std::string_view line) {
    std::size_t i = 0;
    while (i < line.size() && Ascii::isSpace(line[i])) ++i;
    const std::string_view rest = line.substr(i);
    IniLine result;
    if (rest.empty()) return result;
    switch (rest.front()) {
        case '#':
            result.kind = IniLineKind::Comment;
            result.name = rest.substr(1);
            return result;
        case '[': {
            // The first "]" ends the name and whatever follows is ignored, so "[a]b" is section
            // "a".
            const auto close = rest.find(']', 1);
            if (close == std::string_view::npos) {
                result.kind = IniLineKind::NoRBracket;
            } else {
                result.kind = IniLineKind::Section;
                result.name = rest.substr(1, close - 1);
            }
            return result;
        }
        default: {
            // The first "=" splits the line: "a=b=c" has the name "a" and the value "b=c".
            const auto assign = rest.find('=');
            if (assign == std::string_view::npos) {
                result.kind = IniLineKind::NoAssign;
            } else {
                result.kind = IniLineKind::Entry;
                result.name = rest.substr(0, assign);
                result.value = rest.substr(assign + 1);
            }
            return result;
        }
    }
}

bool IniValueReader::start(std::string_view text) {
    values_.clear();
    current_.clear();
    return read(text);
}

// The first character of a continuation line is dropped, whatever it is. A line of fewer than two
// characters adds nothing and ends the value.
bool IniValueReader::next(std::string_view line) {
    if (line.size() < 2) return false;
    return read(line.substr(1));
}

// Text after the last ";" becomes a value only if it is not empty, so "a;b" and "a;b;" both give
// two values, while "a;;" gives "a" and an empty one. The reader is empty afterwards.
std::vector<std::string> IniValueReader::finish() {
    if (!current_.empty()) values_.push_back(std::move(current_));
    current_.clear();
    std::vector<std::string> result = std::move(values_);
    values_.clear();
    return result;
}

// Returns true when the text ends in a lone backslash, meaning that the value goes on in the next
// line. current_ is left unfinished then, so the next piece is joined to it directly.
bool IniValueReader::read(std::string_view text) {
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n; ++i) {
        const char c = text[i];
        if (c == ';') {
            values_.push_back(std::move(current_));
            current_.clear();
            continue;
        }
        if (c != '\\') {
            current_ += c;
            continue;
        }
        if (i + 1 == n) return true; // continuation
        const char e = text[++i];
        switch (e) {
            case 'a': current_ += '\a'; break;
            case 'b': current_ += '\b'; break;
            case 't': current_ += '\t'; break;
            case 'n': current_ += '\n'; break;
            case 'v': current_ += '\v'; break;
            case 'r': current_ += '\r'; break;
            case 'x': {
                std::uint32_t cp = 0;
                std::size_t digits = 0;
                // Takes up to four hex digits as one code point, so "\x41" gives "A", but "\x41BC"
                // is the single character U+41BC.
                while (digits < 4 && i + 1 < n && hexValue(text[i + 1]) >= 0) {
                    cp = cp * 16 + static_cast<std::uint32_t>(hexValue(text[++i]));
                    ++digits;
                }
                if (digits == 0)
                    current_ += 'x';
                else
                    current_ += unicodeToUtf8(cp);
                break;
            }
            default:
                if (isOctal(e)) {
                    unsigned value = static_cast<unsigned>(e - '0');
                    // Up to three octal digits make one byte: "\101" is 65, and "\777" is 511, cut
                    // to 255.
                    for (int digits = 1; digits < 3 && i + 1 < n && isOctal(text[i + 1]); ++digits)
                        value = value * 8 + static_cast<unsigned>(text[++i] - '0');
                    current_ += static_cast<char>(value & 0xFFu);
                } else {
                    // "\#", "\;", "\=", "\\" and every unknown escape: the byte alone.
                    current_ += e;
                }
                break;
        }
    }
    return false;
}

// Octal escapes are written with three digits throughout, so a digit that follows in the value
// cannot be read as part of them: byte 1 before "2" becomes "\0012". Byte 233 becomes "\351".
void appendIniEscaped(std::string& out, std::string_view value) {
    for (const char c : value) {
        const auto b = static_cast<unsigned char>(c);
        switch (b) {
            case 7: out += "\\a"; break;
            case 8: out += "\\b"; break;
            case 9: out += "\\t"; break;
            case 10: out += "\\n"; break;
            case 11: out += "\\v"; break;
            case 13: out += "\\r"; break;
            case '#':
            case ';':
            case '=':
            case '\\':
                out += '\\';
                out += c;
                break;
            default:
                if (b < 0x20 || b > 0x7E) {
                    out += '\\';
                    out += static_cast<char>('0' + (b >> 6));
                    out += static_cast<char>('0' + ((b >> 3) & 7));
                    out += static_cast<char>('0' + (b & 7));
                } else {
                    out += c;
                }
                break;
        }
    }
}

// A lone value gets no ";", while in a list each value is followed by one: "a", but "a;b;".
// Without escaping, a ";" inside a value would be read back as a separator.
void appendIniValues(std::string& out, const std::vector<std::string>& values, bool escaped) {
    const auto put = [&](const std::string& v) {
        if (escaped)
            appendIniEscaped(out, v);
        else
            out += v;
    };
    if (values.size() == 1) {
        put(values.front());
        return;
    }
    for (const auto& v : values) {
        put(v);
        out += ';';
    }
}

} // namespace Ko
