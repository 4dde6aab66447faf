/*
 * Reads tokens from a counted text through a moving index, and cuts delimited tables into cells.
 * The extract methods share text, readIndex and state: once state is Fail or EOT, later calls
 * return it without reading until set starts over. A token that fails leaves readIndex at its
 * start. The table functions work on UTF-8 and share walkTable, which passes cells and row ends to
 * a sink; the sink counts rows and columns and calls the callback.
 */
#include <koUtil/Scan.h>

#include <koUtil/Unicode.h>

#include "Ascii.h"

#include <cstring>

namespace Ko {

namespace {

using Ascii::hexValue;
using Ascii::isDigit;
using Ascii::isOctal;
using Ascii::isSpace;

// Membership in a C-string set. Unlike strchr, a zero byte of the scanned
// text is never a member: it would otherwise let identifiers swallow it.
bool inSet(const char* set, char c) { return c != '\0' && std::strchr(set, c) != nullptr; }

// An upper bound of the bytes a real-number reader can take from p (n bytes
// left): white space, a sign, then "infinity"/"nan" or digits and points, an
// exponent letter, white space, a sign and digits. Copying just these bytes
// keeps the reader inside the text and the work linear in what it reads.
size_t numberExtent(const char* p, size_t n) {
    // For "-12.5e3;" the index passes the sign (1), the digits and point (5), the exponent letter
    // (6) and its digit (7), so 7 bytes are copied.
    size_t i = 0;
    while (i < n && isSpace(p[i])) ++i;
    if (i < n && (p[i] == '+' || p[i] == '-')) ++i;
    if (i < n && !isDigit(p[i]) && p[i] != '.') return std::min(n, i + 8); // "infinity" is the longest word
    while (i < n && (isDigit(p[i]) || p[i] == '.')) ++i;
    if (i < n && (p[i] == 'e' || p[i] == 'E')) {
        ++i;
        while (i < n && isSpace(p[i])) ++i;
        if (i < n && (p[i] == '+' || p[i] == '-')) ++i;
        while (i < n && isDigit(p[i])) ++i;
    }
    return i;
}

} // namespace

// ---- ScanString --------------------------------------------------------------------

void ScanString::set(const char* t) { set(t, t ? std::strlen(t) : 0); }

// Only the pointer is kept, so the text must outlive the scanning. It needs no terminating zero,
// and null counts as empty whatever n says.
void ScanString::set(const char* t, size_t n) {
    text = t;
    length = t ? n : 0;
    readIndex = 0;
    state = length == 0 ? EOT : Ok;
}

bool ScanString::ready() {
    if (state != Ok) return false;
    // The end is noticed by the read after the last byte; the read that takes the last byte still
    // returns Ok.
    if (readIndex >= length) {
        state = EOT;
        return false;
    }
    return true;
}

ScanString::State ScanString::extract(char& c) {
    if (!ready()) return state;
    c = text[readIndex++];
    return state;
}

ScanString::State ScanString::extract(unsigned char& c) {
    if (!ready()) return state;
    c = static_cast<unsigned char>(text[readIndex++]);
    return state;
}

ScanString::State ScanString::extract(size_t n, std::string& out) {
    out.clear();
    if (!ready()) return state;
    // All or nothing: when fewer than n bytes are left, none is consumed and out stays empty.
    if (length - readIndex < n) return state = EOT;
    out.assign(text + readIndex, n);
    readIndex += n;
    return state;
}

// Finding no white space is still Ok; only standing at the end of the text gives EOT.
ScanString::State ScanString::extractSpaces() {
    if (!ready()) return state;
    while (readIndex < length && isSpace(text[readIndex])) ++readIndex;
    return state;
}

template <class T, T (*Convert)(const char*, const char**)>
ScanString::State ScanString::extractNumber(T& value) {
    if (!ready()) return state;
    const char* start = text + readIndex;
    // The copy gives the converter the terminating zero that text may lack.
    const std::string token(start, numberExtent(start, size_t(length - readIndex)));
    const char* end = token.c_str();
    value = Convert(token.c_str(), &end);
    // The converter's end pointer lies in the copy, so its distance from the copy's start is what
    // readIndex advances by. Zero means no number was found, though value has been overwritten by
    // then.
    const size_t taken = size_t(end - token.c_str());
    if (taken == 0) return state = Fail;
    readIndex += taken;
    return state;
}

ScanString::State ScanString::extractFloat(float& value) { return extractNumber<float, strToF>(value); }

ScanString::State ScanString::extractDouble(double& value) { return extractNumber<double, strToD>(value); }

// Decodes one escape without moving readIndex. Returns the bytes it spans, backslash included, or
// 0 when it is unknown or cut short.
size_t ScanString::readEscape(size_t at, char& value) const {
    // text[at] is the backslash.
    if (at + 1 >= length) return 0;
    const char c = text[at + 1];
    switch (c) {
        case '"':
        case '\'':
        case '\\': value = c; return 2;
        case 'a': value = '\a'; return 2;
        case 'b': value = '\b'; return 2;
        case 'f': value = '\f'; return 2;
        case 'n': value = '\n'; return 2;
        case 'r': value = '\r'; return 2;
        case 't': value = '\t'; return 2;
        case 'v': value = '\v'; return 2;
        case 'x': {
            if (at + 2 >= length || hexValue(text[at + 2]) < 0) return 0;
            int v = hexValue(text[at + 2]);
            size_t n = 3;
            // Takes at most two hex digits: "\x414" yields 'A' and leaves the "4" as ordinary
            // text.
            if (at + 3 < length && hexValue(text[at + 3]) >= 0) {
                v = v * 16 + hexValue(text[at + 3]);
                n = 4;
            }
            value = static_cast<char>(v);
            return n;
        }
        default:
            if (!isOctal(c)) return 0;
            unsigned v = 0;
            size_t n = 1;
            // Takes one to three octal digits. "\101" gives 1 * 64 + 0 * 8 + 1 = 65, with n ending
            // at 4 for the backslash and three digits.
            while (n <= 3 && at + n < length && isOctal(text[at + n])) {
                v = v * 8 + unsigned(text[at + n] - '0');
                ++n;
            }
            // Three octal digits can exceed a byte: "\777" is 511 and is cut to 255.
            value = static_cast<char>(v & 0xFF);
            return n;
    }
}

ScanString::State ScanString::extractQuotedChar(char& c) {
    if (!ready()) return state;
    if (text[readIndex] != '\'') return state = Fail;
    size_t i = readIndex + 1;
    while (i < length) {
        const char b = text[i];
        if (b == '\'') {
            readIndex = i + 1;
            return state;
        }
        if (b == '\\') {
            const size_t n = readEscape(i, c);
            if (n == 0) return state = Fail;
            i += n;
        } else if (static_cast<unsigned char>(b) < 0x20) {
            return state = Fail;
        } else {
            c = b;
            ++i;
        }
    }
    return state = Fail;
}

// Without a closing quote the result is Fail and readIndex stays on the opening quote, but out
// keeps what was decoded so far.
ScanString::State ScanString::extractQuotedString(std::string& out) {
    out.clear();
    if (!ready()) return state;
    if (text[readIndex] != '"') return state = Fail;
    size_t i = readIndex + 1;
    while (i < length) {
        const char b = text[i];
        if (b == '"') {
            readIndex = i + 1;
            return state;
        }
        if (b == '\\') {
            char value = 0;
            const size_t n = readEscape(i, value);
            if (n == 0) return state = Fail;
            out += value;
            i += n;
        } else if (static_cast<unsigned char>(b) < 0x20) {
            // Raw control bytes, line breaks included, must be written as escapes. The unsigned
            // comparison lets UTF-8 bytes from 0x80 up through where char is signed.
            return state = Fail;
        } else {
            out += b;
            ++i;
        }
    }
    return state = Fail;
}

ScanString::State ScanString::extractIdentifier(std::string& out) {
    static const char first[] = "_abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    static const char next[] = "_abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    return extractIdentifier(out, first, next);
}

// The first byte must be in firstSet and the following ones in nextSet; a null set counts as Fail.
ScanString::State ScanString::extractIdentifier(std::string& out, const char* firstSet, const char* nextSet) {
    out.clear();
    if (!ready()) return state;
    if (!firstSet || !nextSet || !inSet(firstSet, text[readIndex])) return state = Fail;
    size_t i = readIndex + 1;
    while (i < length && inSet(nextSet, text[i])) ++i;
    out.assign(text + readIndex, i - readIndex);
    readIndex = i;
    return state;
}

// Stops in front of the delimiter and leaves it unread. At a delimiter the result is an empty
// string and Ok, so a caller that loops must step over it.
ScanString::State ScanString::extractDelim(std::string& out, const std::string& delimiters) {
    out.clear();
    if (!ready()) return state;
    size_t i = readIndex;
    while (i < length && delimiters.find(text[i]) == std::string::npos) ++i;
    out.assign(text + readIndex, i - readIndex);
    readIndex = i;
    return state;
}

// Appends to fields without clearing them and runs to the end of the text, so it finishes with
// EOT. "a,,b" yields "a", "" and "b", while "a," yields only "a".
ScanString::State ScanString::extractDelim(std::vector<std::string>& fields, const std::string& delimiters) {
    while (state == Ok) {
        if (readIndex >= length) return state = EOT;
        size_t i = readIndex;
        while (i < length && delimiters.find(text[i]) == std::string::npos) ++i;
        fields.emplace_back(text + readIndex, i - readIndex);
        readIndex = i < length ? i + 1 : i;
    }
    return state;
}

// ---- tables --------------------------------------------------------------------------

namespace {

// The walk shared by both table scanners; Sink receives cells and row ends.
template <class Sink>
void walkTable(const char* p, size_t n, uint32_t separator, uint32_t quote, Sink& sink) {
    const std::string sep = unicodeToUtf8(separator);
    // A quote of 0 turns quoting off: with q empty, startsWithQuote is false for every cell.
    const std::string q = quote ? unicodeToUtf8(quote) : std::string();
    std::string cell;

    const auto startsWithQuote = [&] {
        // Asking for room for two quotes keeps a single one from serving as both the opening and
        // the closing quote.
        return !q.empty() && cell.size() >= 2 * q.size() && cell.compare(0, q.size(), q) == 0;
    };
    // Call only after startsWithQuote has held: on a cell shorter than the quote the subtraction
    // would wrap around.
    const auto endsWithQuote = [&] { return cell.compare(cell.size() - q.size(), q.size(), q) == 0; };
    // An opening quote whose closing one has not come yet.
    const auto isOpen = [&] { return startsWithQuote() && !endsWithQuote(); };
    const auto unquote = [&] {
        // Strips the outer pair only; quotes inside the cell stay as written.
        if (startsWithQuote() && endsWithQuote()) cell = cell.substr(q.size(), cell.size() - 2 * q.size());
    };

    size_t i = 0;
    while (i < n) {
        size_t len = 0;
        const uint32_t cp = utf8ToUnicode(p + i, n - i, len);
        if (len == 0) break; // the terminating zero or bytes that are not UTF-8
        i += len;
        if (cp == separator) {
            // Inside an open quote the separator is data. In the row "a,b",c the first comma finds
            // the cell "a still open and is kept; the second finds it closed and ends it.
            if (isOpen()) {
                cell += sep;
                continue;
            }
            unquote();
            sink.cell(cell);
            cell.clear();
        } else if (cp == '\r' || cp == '\n') {
            if (isOpen()) {
                cell += char(cp);
                continue;
            }
            unquote();
            sink.rowEnd(cell);
            cell.clear();
            // Takes the line feed of a CR LF pair along, or it would end a second, empty row.
            if (cp == '\r' && i < n && p[i] == '\n') ++i;
        } else {
            // i is already past the character, so its bytes start at i - len.
            cell.append(p + i - len, len);
        }
    }
    // Text without a final line break still ends its last row here. A cell whose quote never
    // closed keeps its opening quote.
    if (!cell.empty()) {
        unquote();
        sink.last(cell);
    } else {
        sink.lastEmpty();
    }
}

struct CellSink {
    const ScanTableCell& callback;
    uint32_t rows = 0, columns = 0, column = 0;

    void report(std::string& cell) {
        // The callback may be empty; then the scan only counts.
        if (callback) callback(rows, column, cell);
    }
    void cell(std::string& c) {
        report(c);
        ++column;
    }
    void rowEnd(std::string& c) {
        report(c);
        // column is the index of the row's last cell, hence the added one.
        columns = std::max(columns, column + 1);
        ++rows;
        column = 0;
    }
    void last(std::string& c) { rowEnd(c); }
    // A row whose last cell is empty is not counted, although its earlier
    // cells were reported.
    void lastEmpty() {}
};

struct RowSink {
    const ScanTableRow& callback;
    uint32_t rows = 0, columns = 0;
    std::vector<std::string> cells;

    // Moving from the cell is fine because walkTable clears or drops it after each of these calls.
    void cell(std::string& c) { cells.push_back(std::move(c)); }
    void endRow() {
        columns = std::max(columns, static_cast<uint32_t>(cells.size()));
        if (callback) callback(rows, cells);
        ++rows;
        cells.clear();
    }
    void rowEnd(std::string& c) {
        cells.push_back(std::move(c));
        endRow();
    }
    void last(std::string& c) { rowEnd(c); }
    // For "a,b" followed by a line with "c,", this reports a second row holding just "c", whereas
    // CellSink counts one row. After a final line break cells is empty and no row is added.
    void lastEmpty() {
        if (!cells.empty()) endRow();
    }
};

// 0x10FFFF is the highest Unicode code point. The callers give up on a separator beyond it, but
// treat such a quote as no quoting.
bool hasUtf8Form(uint32_t codePoint) { return codePoint <= 0x10FFFF; }

} // namespace

std::pair<uint32_t, uint32_t> scanTable(const char* text, uint32_t separator, uint32_t quote, Encode encode,
                                        const ScanTableCell& cell) {
    if (!text || !*text || !hasUtf8Form(separator)) return {0, 0};
    std::string utf8;
    strToUTF8(text, encode, utf8);
    CellSink sink{cell};
    walkTable(utf8.data(), utf8.size(), separator, hasUtf8Form(quote) ? quote : 0, sink);
    return {sink.rows, sink.columns};
}

std::pair<uint32_t, uint32_t> scanTableRows(const std::string& utf8Text, uint32_t separator, uint32_t quote,
                                            const ScanTableRow& row) {
    if (utf8Text.empty() || !hasUtf8Form(separator)) return {0, 0};
    RowSink sink{row, 0, 0, {}};
    walkTable(utf8Text.data(), utf8Text.size(), separator, hasUtf8Form(quote) ? quote : 0, sink);
    return {sink.rows, sink.columns};
}

std::pair<uint32_t, uint32_t> scanTableRows(const char* text, uint32_t separator, uint32_t quote, Encode encode,
                                            const ScanTableRow& row) {
    if (!text || !*text || !hasUtf8Form(separator)) return {0, 0};
    std::string utf8;
    strToUTF8(text, encode, utf8);
    return scanTableRows(utf8, separator, quote, row);
}

} // namespace Ko
