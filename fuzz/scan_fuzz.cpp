// Runs the table scanners and every extractor of Ko::ScanString over any
// bytes. The scanner's text lies in a block of exactly its size, so reading
// one byte past its length is caught by the address sanitizer.
#include <koUtil/Scan.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

// The extractor follows from the selector plus the read index, so an input replays the same calls
// while different positions meet different extractors. With selector 34, index 0 takes case 4; if
// that stops at index 5, 39 % 10 leads to the default case.
void scanAll(const char* text, size_t length, uint8_t selector) {
    Ko::ScanString s(text, length);
    while (s.getState() == Ko::ScanString::Ok) {
        const size_t before = s.getReadIndex();
        std::string out;
        char c;
        double d;
        float f;
        std::vector<std::string> fields;
        switch ((selector + before) % 10) {
            case 0: s.extractSpaces(); break;
            case 1: s.extractDouble(d); break;
            case 2: s.extractFloat(f); break;
            case 3: s.extractQuotedChar(c); break;
            case 4: s.extractQuotedString(out); break;
            case 5: s.extractIdentifier(out); break;
            case 6: s.extractDelim(out, ",; "); break;
            case 7: s.extract(3, out); break;
            case 8: s.extractDelim(fields, ","); break;
            default: s.extract(c); break;
        }
        // An index equal to the length is legal, as it means that the text is used up.
        if (s.getReadIndex() > length) std::abort();
        // Nothing consumed: move on by one byte, or stop when failed.
        if (s.getState() == Ko::ScanString::Ok && s.getReadIndex() == before) {
            // Without this step the unchanged index would choose the same extractor again and the
            // loop could go on forever.
            if (s.extract(c) != Ko::ScanString::Ok) break;
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const uint32_t separators[] = {',', ';', '\t', ' ', '"', '\n', 0xA7, 0x20AC, 0x1F600, 0x110000};
    const uint32_t quotes[] = {0, '"', '\'', ',', 0xA7, 0x110000};
    const uint32_t separator = separators[data[0] % std::size(separators)];
    const uint32_t quote = quotes[data[1] % std::size(quotes)];
    const auto encode = static_cast<Ko::Encode>(data[2] % 4);
    // The three bytes that chose separator, quote and encoding are not part of the text, which is
    // empty for an input of exactly three bytes.
    data += 3;
    size -= 3;

    // Exactly the bytes, no terminator.
    std::unique_ptr<char[]> exact(new char[size ? size : 1]);
    std::copy(data, data + size, exact.get());
    scanAll(exact.get(), size, quote & 0xFF);

    const std::string text(reinterpret_cast<const char*>(data), size);
    uint32_t maxRow = 0, maxColumn = 0;
    bool any = false;
    const auto cells = Ko::scanTable(text.c_str(), separator, quote, encode, [&](uint32_t r, uint32_t c, std::string&) {
        any = true;
        maxRow = std::max(maxRow, r);
        maxColumn = std::max(maxColumn, c);
    });
    // Holds the returned pair against the cells seen: with a highest row of 4 the first number
    // must be at least 4, and with a highest column of 2 the second may be at most 3.
    if (any && (maxRow > cells.first || (cells.first > 0 && maxColumn + 1 < cells.second))) std::abort();

    uint32_t rows = 0;
    size_t widest = 0;
    const auto byRow = Ko::scanTableRows(text, separator, quote, [&](uint32_t r, std::vector<std::string>& row) {
        // Rows must arrive as 0, 1, 2 without gap or repeat; the increment also leaves the number
        // of calls in `rows` for the check below.
        if (r != rows++) std::abort();
        widest = std::max(widest, row.size());
    });
    if (byRow.first != rows || byRow.second != widest) std::abort();
    // Runs the overload for encoded text without a callback; the result is not checked.
    Ko::scanTableRows(text.c_str(), separator, quote, encode, nullptr);
    return 0;
}
