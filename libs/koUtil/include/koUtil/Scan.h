// Text scanning tools.
//
// Ko::ScanString is a cursor over a text with extractors for the tokens of
// the system's text formats. Every extractor returns the scanner's state; once
// it is EOT or Fail it stays so (extractors then only clear their string
// output), so a reader can chain extractions and check the state once:
//
//   Ko::ScanString s(text);
//   double x, y;
//   s.extractDouble(x); s.extractSpaces(); s.extractDouble(y);
//   if (s.getState() == Ko::ScanString::Fail) ...
//
// Extractors never read beyond the scanner's length, whether or not a zero
// byte follows the text. They never raise (except std::bad_alloc for string
// outputs).
//
// Ko::scanTable and Ko::scanTableRows split a delimited table text into rows
// and cells.
#pragma once

#include <koUtil/String.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace Ko {

class ScanString {
public:
    enum State : uint32_t {
        Ok = 0,   // the last extraction succeeded
        EOT = 1,  // an extraction found the end of the text
        Fail = 2, // an extraction found text that did not match
    };

    /// No text; state Ok, so the first extractor returns EOT.
    ScanString() = default;
    /// The text is not copied: it must stay alive and unchanged while scanned.
    explicit ScanString(const char* aText) { set(aText); }
    ScanString(const char* aText, size_t aLength) { set(aText, aLength); }
    explicit ScanString(const std::string& aText) { set(aText); }
    ScanString(const ScanString&) = default;
    ScanString& operator=(const ScanString&) = default;
    virtual ~ScanString() = default;

    /// A new text from its start; state EOT for an empty text, else Ok.
    void set(const char* text);
    void set(const char* text, size_t length);
    void set(const std::string& aText) { set(aText.data(), aText.size()); }

    const char* get() const { return text; }
    size_t getReadIndex() const { return readIndex; }
    State getState() const { return state; }
    /// The byte at the cursor, 0 at the end; whatever the state.
    char lookup() const { return readIndex < length ? text[readIndex] : '\0'; }
    /// Whether the cursor is at the end; whatever the state.
    bool isEOT() const { return readIndex >= length; }

    State extract(char& c);
    State extract(unsigned char& c);
    /// n bytes; EOT and nothing read when fewer are left.
    State extract(size_t n, std::string& out);
    /// A run of ASCII white space; Ok also when it reaches the end.
    State extractSpaces();
    /// A number as Ko::strToF / Ko::strToD read it, within the text's length.
    /// The value is stored in any case; Fail (cursor unmoved) when no number.
    State extractFloat(float& value);
    State extractDouble(double& value);
    /// 'c' with C escapes; the last character between the quotes is the result.
    State extractQuotedChar(char& c);
    /// "text" with C escapes. On Fail the cursor stays on the opening quote.
    State extractQuotedString(std::string& out);
    /// [_A-Za-z][_A-Za-z0-9]*
    State extractIdentifier(std::string& out);
    /// One byte of firstSet, then the longest run of bytes of nextSet.
    State extractIdentifier(std::string& out, const char* firstSet, const char* nextSet);
    /// The bytes up to the first delimiter (not consumed) or the end.
    State extractDelim(std::string& out, const std::string& delimiters);
    /// Appends every remaining field; the delimiter after each is consumed. A
    /// delimiter at the end adds no empty field. Returns EOT at the end.
    State extractDelim(std::vector<std::string>& fields, const std::string& delimiters);

private:
    /// Checks common to every extractor: the state, then the end of the text.
    bool ready();
    /// Reads the escape after a backslash at readIndex + offset; returns the
    /// bytes it takes (0 when invalid) and its value.
    size_t readEscape(size_t at, char& value) const;
    template <class T, T (*Convert)(const char*, const char**)>
    State extractNumber(T& value);

    const char* text = nullptr;
    uint64_t length = 0;
    uint64_t readIndex = 0;
    State state = Ok;
};

/// Callbacks of the table scanners. They may move the cell or row out.
using ScanTableCell = std::function<void(uint32_t row, uint32_t column, std::string& cell)>;
using ScanTableRow = std::function<void(uint32_t row, std::vector<std::string>& cells)>;

/// Splits text (converted from its encoding into UTF-8 first) into rows ended
/// by CR, LF or CR LF, and cells divided by separator. A cell that starts and
/// ends with quote (0 for none) loses these two; inside such a cell
/// separators and line ends belong to the cell. Calls cell for every cell
/// (may be empty). Returns the counted rows and the largest number of cells of
/// a counted row. A separator above U+10FFFF gives (0, 0).
std::pair<uint32_t, uint32_t> scanTable(const char* text, uint32_t separator, uint32_t quote, Encode encode,
                                        const ScanTableCell& cell);

/// The same, handing over each row's cells at once. A text ending with a
/// separator reports its last row without the empty cell after it.
std::pair<uint32_t, uint32_t> scanTableRows(const char* text, uint32_t separator, uint32_t quote, Encode encode,
                                            const ScanTableRow& row);
std::pair<uint32_t, uint32_t> scanTableRows(const std::string& utf8Text, uint32_t separator, uint32_t quote,
                                            const ScanTableRow& row);

} // namespace Ko
