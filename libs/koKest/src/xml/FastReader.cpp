/*
 * Reads an XML document held in memory node by node, covering a plain subset and stopping at
 * whatever it leaves to libxml2. next() chooses a read method by the first bytes and the stack of
 * open elements. The read methods scan ahead with local pointers and counters, and move the shared
 * position and line once the whole construct is accepted. Names and raw values are views into the
 * document, so its bytes must outlive the reader; decoding waits until value() or attrValue()
 * asks. Line numbers are made to agree with the library's.
 */
#include "xml/FastReader.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Ko::Kest::Xml {

namespace {

// Separate bits, so that a byte can belong to several classes and one table lookup tests for any
// of them.
enum : unsigned char {
    NameStart = 1,
    NameChar = 2,
    TextStop = 4,  //!< ends a plain run of text
    AttrPlain = 8, //!< needs nothing in an attribute value
    CharData = 16, //!< libxml2's plain run of character data
    Blank = 32,
};

struct Classes {
    unsigned char of[256] = {};
    constexpr Classes() {
        for (int c = 0; c < 256; ++c) {
            unsigned char k = 0;
            const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
            // A colon and bytes from 0x80 on are in neither name class, so an element called a:b
            // ends its name at the colon and makes the reader stop.
            if (letter) k |= NameStart | NameChar;
            if ((c >= '0' && c <= '9') || c == '-' || c == '.') k |= NameChar;
            // A carriage return counts as a stop too, because readText() must note that the text
            // needs decoding. The SSE2 loop there has to stop at the same bytes as this class.
            if ((c < 0x20 && c != '\t' && c != '\n') || c >= 0x80 || c == '<' || c == '&' || c == ']') k |= TextStop;
            // Both quotes are left out, since the table cannot know which one opened the value;
            // readStartTag() decides.
            if (c >= 0x20 && c < 0x80 && c != '<' && c != '&' && c != '"' && c != '\'') k |= AttrPlain;
            // A newline is not part of this class: textLine() steps over newlines in loops of
            // their own.
            if ((c >= 0x20 && c <= 0x7f && c != '<' && c != '&' && c != ']') || c == '\t') k |= CharData;
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r') k |= Blank;
            of[c] = k;
        }
    }
};

constexpr Classes classes;

// The cast matters where char is signed: byte 0xc3 would otherwise index the table at -61.
inline bool is(char c, unsigned char k) { return (classes.of[static_cast<unsigned char>(c)] & k) != 0; }

// Leaves out most control characters, the surrogates, and 0xfffe and 0xffff. Zero fails as well,
// so a reference to character 0 is refused.
bool isXmlChar(std::uint32_t c) {
    return c == 0x9 || c == 0xa || c == 0xd || (c >= 0x20 && c <= 0xd7ff) || (c >= 0xe000 && c <= 0xfffd) ||
           (c >= 0x10000 && c <= 0x10ffff);
}

/// The end of the UTF-8 sequence of a character of the document at p (a byte
/// from 0x80 on); null when there is none.
const char* utf8End(const char* p, const char* end, std::uint32_t* cp = nullptr) {
    // Reads p[0] at once, so p must be before end. As an example, the bytes c3 a9 give (3 << 6) |
    // 0x29 = 0xe9 and an end two bytes on.
    const auto b = [p](int i) { return static_cast<unsigned char>(p[i]); };
    const auto cont = [&](int i) { return (b(i) & 0xc0) == 0x80; };
    const std::ptrdiff_t avail = end - p;
    std::uint32_t c = b(0);
    int n;
    // Below 0xc2 are ASCII, continuation bytes, and the leads 0xc0 and 0xc1, which could only
    // begin an overlong form.
    if (c < 0xc2) return nullptr;
    if (c < 0xe0) {
        if (avail < 2 || !cont(1)) return nullptr;
        c = ((c & 0x1f) << 6) | (b(1) & 0x3f);
        n = 2;
    } else if (c < 0xf0) {
        if (avail < 3 || !cont(1) || !cont(2)) return nullptr;
        c = ((c & 0x0f) << 12) | ((b(1) & 0x3f) << 6) | (b(2) & 0x3f);
        // Refuses overlong forms: e0 80 80 would decode to 0, which fits in one byte.
        if (c < 0x800) return nullptr;
        n = 3;
    } else if (c < 0xf5) {
        if (avail < 4 || !cont(1) || !cont(2) || !cont(3)) return nullptr;
        c = ((c & 0x07) << 18) | ((b(1) & 0x3f) << 12) | ((b(2) & 0x3f) << 6) | (b(3) & 0x3f);
        if (c < 0x10000) return nullptr;
        n = 4;
    } else {
        return nullptr;
    }
    // Catches what the byte patterns let through: ed a0 80 gives the surrogate 0xd800, and f4 90
    // 80 80 gives 0x110000, which is past the last character.
    if (!isXmlChar(c)) return nullptr;
    if (cp) *cp = c;
    return p + n;
}

/// The end of the reference at p (behind its '&') and its character; null
/// when it is not a character reference or a predefined entity.
const char* referenceEnd(const char* p, const char* end, std::uint32_t& cp) {
    if (p == end) return nullptr;
    if (*p == '#') {
        ++p;
        std::uint32_t v = 0;
        const char* digits;
        if (p < end && *p == 'x') {
            digits = ++p;
            for (; p < end; ++p) {
                const char c = *p;
                std::uint32_t d;
                if (c >= '0' && c <= '9')
                    d = static_cast<std::uint32_t>(c - '0');
                else if (c >= 'a' && c <= 'f')
                    d = static_cast<std::uint32_t>(c - 'a' + 10);
                else if (c >= 'A' && c <= 'F')
                    d = static_cast<std::uint32_t>(c - 'A' + 10);
                else
                    break;
                // The cap keeps long digit strings from wrapping round to a valid character:
                // 0x110000 * 16 + 15 still fits in 32 bits, and the capped value fails
                // isXmlChar(). For "x41;" v goes 4, then 4 * 16 + 1 = 65.
                v = std::min<std::uint32_t>(v * 16 + d, 0x110000);
            }
        } else {
            digits = p;
            for (; p < end && *p >= '0' && *p <= '9'; ++p)
                v = std::min<std::uint32_t>(v * 10 + static_cast<std::uint32_t>(*p - '0'), 0x110000);
        }
        // At least one digit and the closing semicolon are required. A capital X ends up here too,
        // as the decimal branch finds no digit in it.
        if (p == digits || p == end || *p != ';' || !isXmlChar(v)) return nullptr;
        cp = v;
        return p + 1;
    }
    static const struct {
        std::string_view name;
        char c;
    } predefined[] = {{"lt;", '<'}, {"gt;", '>'}, {"amp;", '&'}, {"apos;", '\''}, {"quot;", '"'}};
    // Five bytes suffice for the longest names in the table. The semicolon is part of each name,
    // so "ltx;" does not pass for "lt;".
    const std::string_view rest(p, static_cast<std::size_t>(std::min<std::ptrdiff_t>(end - p, 5)));
    for (const auto& e : predefined)
        if (rest.substr(0, e.name.size()) == e.name) {
            cp = static_cast<unsigned char>(e.c);
            return p + e.name.size();
        }
    return nullptr;
}

// Expects a character that referenceEnd() has accepted, so four bytes are enough. 0xe9 becomes
// 0xc0 | 3 and 0x80 | 0x29, the bytes c3 a9.
void appendUtf8(std::string& out, std::uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xc0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3f));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xe0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (c & 0x3f));
    } else {
        out += static_cast<char>(0xf0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3f));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (c & 0x3f));
    }
}

/// The set bits of a 16-bit mask (no popcount instruction on the baseline
/// target).
inline std::uint32_t bitCount16(unsigned x) {
    // Counts are added up in place, first in pairs of bits, then in groups of four and eight. For
    // 1011 the pairs hold 1 and 2, and the next step makes 3. The last mask leaves room for 16.
    x = x - ((x >> 1) & 0x5555u);
    x = (x & 0x3333u) + ((x >> 2) & 0x3333u);
    x = (x + (x >> 4)) & 0x0f0fu;
    return (x + (x >> 8)) & 0x1fu;
}

// Takes a whole character rather than a byte, because it judges the results of references, which
// may be beyond the table.
bool isBlankChar(std::uint32_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// How libxml2's reader feeds its parser: the first 4 bytes, then blocks of
// 512; a block that ends with a carriage return keeps it for the next one.
constexpr std::size_t FirstBlock = 4;
constexpr std::size_t Block = 512;
// The parser hands text on in pieces of at least this many bytes, and waits
// for more than this before it starts on a text whose end it has not seen.
constexpr std::size_t Piece = 300;
// The library limits values and comments (to a little more than this); such
// giants are left to it.
constexpr std::ptrdiff_t LongestValue = 100'000'000;
// The last line an element of the library's keeps.
constexpr std::uint32_t ShortLines = 65535;

} // namespace

FastReader::FastReader(const char* bytes, std::size_t size) : begin_(bytes), p_(bytes), end_(bytes + size) {}

// True means that reading can go on, also when there is no declaration at all; false means that
// there is one this reader does not take. A first instruction whose target merely begins with
// "xml", such as "xml-stylesheet", gives false as well, for want of a blank behind the five bytes.
bool FastReader::readDeclaration() {
    // Only the plain declaration of version 1.0 in UTF-8 is read here.
    const char* p = p_;
    if (end_ - p < 6 || std::memcmp(p, "<?xml", 5) != 0) return true;
    if (!is(p[5], Blank)) return false;
    p += 5;
    std::uint32_t line = line_;
    const auto blanks = [&] {
        const char* from = p;
        for (; p < end_ && is(*p, Blank); ++p) line += *p == '\n';
        return p > from;
    };
    // Reads one name, equals sign and quoted value, with blanks allowed around the sign. The value
    // is a view without its quotes, and a name that does not match leaves p where it was.
    const auto pseudo = [&](std::string_view name, std::string_view& value) {
        if (static_cast<std::size_t>(end_ - p) < name.size() || std::string_view(p, name.size()) != name) return false;
        p += name.size();
        blanks();
        if (p == end_ || *p != '=') return false;
        ++p;
        blanks();
        if (p == end_ || (*p != '"' && *p != '\'')) return false;
        const char quote = *p++;
        const char* from = p;
        while (p < end_ && *p != quote && is(*p, AttrPlain)) ++p;
        if (p == end_ || *p != quote) return false;
        value = std::string_view(from, static_cast<std::size_t>(p - from));
        ++p;
        return true;
    };
    const auto startsWith = [&](std::string_view s) {
        return static_cast<std::size_t>(end_ - p) >= s.size() && std::string_view(p, s.size()) == s;
    };
    std::string_view value;
    if (!blanks() || !pseudo("version", value) || value != "1.0") return false;
    // The blank in front is remembered, because encoding and standalone must be set off by one.
    // Without it neither is tried, and the test for the closing "?>" then fails.
    bool blank = blanks();
    if (blank && startsWith("encoding")) {
        if (!pseudo("encoding", value)) return false;
        std::string upper(value);
        // Encoding names are compared without regard to case, so "utf-8" passes.
        for (char& c : upper)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (upper != "UTF-8" && upper != "UTF8") return false;
        blank = blanks();
    }
    if (blank && startsWith("standalone")) {
        if (!pseudo("standalone", value) || (value != "yes" && value != "no")) return false;
        blanks();
    }
    if (!startsWith("?>")) return false;
    p_ = p + 2;
    line_ = line;
    return true;
}

void FastReader::skipBlanks() {
    for (; p_ < end_ && is(*p_, Blank); ++p_) line_ += *p_ == '\n';
}

// Once stopped, the reader stays stopped. Attributes and the decoded value of the node before are
// given up here, so callers must have used them by then.
FastReader::Step FastReader::next() {
    if (stopped_) return Step::Stop;
    valueDecoded_ = false;
    attrs_.clear();
    if (!started_) {
        started_ = true;
        if (!readDeclaration()) return stop();
    }
    if (open_.empty()) {
        // Before or after the root element: blanks, comments, instructions.
        skipBlanks();
        // The end of the data is a proper end only behind a finished root element; an empty
        // document stops.
        if (p_ == end_) return rootDone_ ? Step::End : stop();
        if (*p_ != '<') return stop();
        return readMarkup(0);
    }
    // The data ran out with an element still open.
    if (p_ == end_) return stop();
    if (*p_ != '<') return readText();
    return readMarkup(static_cast<int>(open_.size()));
}

FastReader::Step FastReader::readMarkup(int depth) {
    if (end_ - p_ < 2) return stop();
    switch (p_[1]) {
        // End tags need an open element, which readEndTag() relies on when it takes the top of the
        // stack. The default case likewise refuses a second root.
        case '/': return open_.empty() ? stop() : readEndTag();
        case '?': return readPI(depth);
        case '!':
            if (end_ - p_ >= 4 && p_[2] == '-' && p_[3] == '-') return readComment(depth);
            if (!open_.empty() && startsCData(p_)) return readCData(depth);
            return stop(); // a document type, a section outside the root
        default: return rootDone_ ? stop() : readStartTag();
    }
}

// Each round of the loop either finds the end of the tag or takes blanks and one attribute. The
// first byte of the name can be read without a test, as readMarkup() has made sure of two bytes.
FastReader::Step FastReader::readStartTag() {
    const char* p = p_ + 1;
    if (!is(*p, NameStart)) return stop();
    const char* name = p++;
    while (p < end_ && is(*p, NameChar)) ++p;
    const std::size_t nameSize = static_cast<std::size_t>(p - name);
    std::uint32_t line = line_;
    bool empty = false;
    for (;;) {
        if (p == end_) return stop();
        if (*p == '>') {
            ++p;
            break;
        }
        if (*p == '/') {
            if (end_ - p < 2 || p[1] != '>') return stop();
            empty = true;
            p += 2;
            break;
        }
        // A blank before each attribute.
        if (!is(*p, Blank)) return stop();
        do line += *p++ == '\n';
        while (p < end_ && is(*p, Blank));
        if (p == end_) return stop();
        // Blanks before the end of the tag are no attribute; the top of the loop handles the end.
        if (*p == '>' || *p == '/') continue;
        if (!is(*p, NameStart)) return stop();
        const char* attr = p++;
        while (p < end_ && is(*p, NameChar)) ++p;
        const std::string_view attrName(attr, static_cast<std::size_t>(p - attr));
        for (; p < end_ && is(*p, Blank); ++p) line += *p == '\n';
        if (p == end_ || *p != '=') return stop();
        ++p;
        for (; p < end_ && is(*p, Blank); ++p) line += *p == '\n';
        if (p == end_ || (*p != '"' && *p != '\'')) return stop();
        const char quote = *p++;
        const char* value = p;
        bool decode = false;
        // Checks the value to its closing quote and notes whether it must be decoded, but leaves
        // the view raw. The other kind of quote is ordinary content, as in "it's".
        for (;;) {
            while (p < end_ && is(*p, AttrPlain)) ++p;
            if (p == end_) return stop();
            const auto c = static_cast<unsigned char>(*p);
            if (c == static_cast<unsigned char>(quote)) break;
            if (c == '"' || c == '\'') {
                ++p;
            } else if (c == '&') {
                // Entities beyond the five predefined ones come back as null and stop the reader.
                std::uint32_t cp;
                p = referenceEnd(p + 1, end_, cp);
                if (!p) return stop();
                decode = true;
            } else if (c == '\t' || c == '\n' || c == '\r') {
                line += c == '\n';
                // Literal tabs and line ends turn into spaces in decodeAttr(), so the raw view
                // cannot be handed out.
                decode = true;
                ++p;
            } else if (c < 0x80) {
                return stop(); // '<' or a control character
            } else {
                p = utf8End(p, end_);
                if (!p) return stop();
            }
        }
        // Namespace declarations are the library's.
        if (attrName == "xmlns" || p - value > LongestValue) return stop();
        attrs_.push_back(Attr{attrName, std::string_view(value, static_cast<std::size_t>(p - value)), decode});
        ++p;
    }
    if (attrs_.size() > 1 && !checkDuplicates()) return stop();
    // From here on the tag is accepted, and position, name and line are set together.
    p_ = p;
    line_ = line;
    name_ = name;
    nameSize_ = nameSize;
    empty_ = empty;
    nodeLine_ = line;
    const int depth = static_cast<int>(open_.size());
    // An empty element is not put on the stack, so no end node follows it, and as the root it ends
    // the root at once. The depth was taken before the push, so it counts the ancestors alone.
    if (!empty)
        open_.push_back(Open{name, static_cast<std::uint32_t>(nameSize), line});
    else if (open_.empty())
        rootDone_ = true;
    return deliver(NodeElement, depth);
}

bool FastReader::checkDuplicates() const {
    const std::size_t n = attrs_.size();
    // For up to 16 attributes, at most 120 comparisons without an allocation. Beyond that the
    // names are sorted in a copy, which leaves attrs_ in document order.
    if (n <= 16) {
        for (std::size_t i = 1; i < n; ++i)
            for (std::size_t j = 0; j < i; ++j)
                if (attrs_[i].name == attrs_[j].name) return false;
        return true;
    }
    std::vector<std::string_view> names;
    names.reserve(n);
    for (const Attr& a : attrs_) names.push_back(a.name);
    std::sort(names.begin(), names.end());
    return std::adjacent_find(names.begin(), names.end()) == names.end();
}

FastReader::Step FastReader::readEndTag() {
    // Copied, because pop_back() below ends the life of the entry.
    const Open top = open_.back();
    const char* p = p_ + 2;
    if (static_cast<std::size_t>(end_ - p) < top.nameSize || std::memcmp(p, top.name, top.nameSize) != 0) return stop();
    p += top.nameSize;
    std::uint32_t line = line_;
    // Only blanks may follow the name. With an element called a open, an end tag for ab passes the
    // comparison of names but stops here at the b.
    for (; p < end_ && is(*p, Blank); ++p) line += *p == '\n';
    if (p == end_ || *p != '>') return stop();
    p_ = p + 1;
    line_ = line;
    name_ = top.name;
    nameSize_ = top.nameSize;
    empty_ = false;
    // An end node carries the line kept from its start tag, and since the pop comes before the
    // depth is taken, the same depth as well.
    nodeLine_ = top.line;
    open_.pop_back();
    if (open_.empty()) rootDone_ = true;
    return deliver(NodeEndElement, static_cast<int>(open_.size()));
}

// Steps over one character of a comment, section or instruction, adding to lines and setting cr on
// the way. After a false from a bad sequence p is null, so callers must stop without using it.
bool FastReader::passChar(const char*& p, std::uint32_t& lines, bool& cr) const {
    const auto c = static_cast<unsigned char>(*p);
    if (c >= 0x80) {
        p = utf8End(p, end_);
        return p != nullptr;
    }
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') return false;
    lines += c == '\n';
    cr |= c == '\r';
    ++p;
    return true;
}

FastReader::Step FastReader::deliverMarkup(int type, int depth, std::string_view content, std::size_t closeSize,
                                           std::uint32_t lines, bool cr) {
    if (content.size() > static_cast<std::size_t>(LongestValue)) return stop();
    // The content is a view into the document, so its end plus the length of the closing mark is
    // the next position. The node's line is taken before the content's line breaks are added, and
    // is thus the line where it starts.
    raw_ = content;
    decode_ = cr;
    nodeLine_ = line_;
    p_ = content.data() + content.size() + closeSize;
    line_ += lines;
    return deliver(type, depth);
}

FastReader::Step FastReader::readComment(int depth) {
    const char* p = p_ + 4;
    const char* from = p;
    std::uint32_t lines = 0;
    bool cr = false;
    for (;;) {
        if (p == end_) return stop();
        // Two hyphens may stand only as part of the closing mark; anywhere else inside the comment
        // they stop the reader.
        if (*p == '-' && end_ - p >= 2 && p[1] == '-') {
            if (end_ - p >= 3 && p[2] == '>') break;
            return stop();
        }
        if (!passChar(p, lines, cr)) return stop();
    }
    name_ = "#comment";
    nameSize_ = 8;
    return deliverMarkup(NodeComment, depth, std::string_view(from, static_cast<std::size_t>(p - from)), 3, lines, cr);
}

bool FastReader::startsCData(const char* p) const { return end_ - p >= 9 && std::memcmp(p, "<![CDATA[", 9) == 0; }

FastReader::Step FastReader::readCData(int depth) {
    // The library hands a section on as it stands, carriage returns
    // included. It joins a section to one right behind it, or not, as its
    // blocks fall: that is left to it.
    const char* p = p_ + 9;
    const char* from = p;
    std::uint32_t lines = 0;
    bool cr = false;
    for (;;) {
        if (p == end_) return stop();
        if (*p == ']' && end_ - p >= 3 && p[1] == ']' && p[2] == '>') break;
        if (!passChar(p, lines, cr)) return stop();
    }
    if (startsCData(p + 3)) return stop();
    name_ = "#cdata-section";
    nameSize_ = 14;
    // Passes false for cr although passChar() may have set it, so value() returns the raw section.
    const Step step =
        deliverMarkup(NodeCData, depth, std::string_view(from, static_cast<std::size_t>(p - from)), 3, lines, false);
    // The library asks the enclosing element, which keeps no line from 65535
    // on.
    if (step == Step::Node) nodeLine_ = std::min<std::uint32_t>(open_.back().line, ShortLines);
    return step;
}

FastReader::Step FastReader::readPI(int depth) {
    const char* p = p_ + 2;
    if (p == end_ || !is(*p, NameStart)) return stop();
    const char* target = p++;
    while (p < end_ && is(*p, NameChar)) ++p;
    const std::size_t targetSize = static_cast<std::size_t>(p - target);
    // Targets from "xml" on are reserved; the library judges them.
    if (targetSize >= 3 && (target[0] | 0x20) == 'x' && (target[1] | 0x20) == 'm' && (target[2] | 0x20) == 'l')
        return stop();
    std::uint32_t lines = 0;
    bool cr = false;
    const char* from = p;
    // A target closed at once has empty content. Otherwise a blank must follow, and the blanks
    // behind the target are skipped rather than kept, though their line breaks still count.
    if (p < end_ && *p == '?') {
        if (end_ - p < 2 || p[1] != '>') return stop();
    } else {
        if (p == end_ || !is(*p, Blank)) return stop();
        for (; p < end_ && is(*p, Blank); ++p) lines += *p == '\n';
        from = p;
        for (;;) {
            if (p == end_) return stop();
            if (*p == '?' && end_ - p >= 2 && p[1] == '>') break;
            if (!passChar(p, lines, cr)) return stop();
        }
    }
    name_ = target;
    nameSize_ = targetSize;
    return deliverMarkup(NodeProcessingInstruction, depth, std::string_view(from, static_cast<std::size_t>(p - from)),
                         2, lines, cr);
}

// Runs up to the next '<', working out in one pass the line breaks, whether the text is blank, and
// whether it needs decoding. Each byte that interrupts a plain run is judged below, and then the
// scan goes on.
FastReader::Step FastReader::readText() {
    const char* p = p_;
    std::uint32_t lines = 0;
    bool blank = true, refs = false, cr = false;
    for (;;) {
#if defined(__SSE2__)
        while (end_ - p >= 16) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            const __m128i nl = _mm_cmpeq_epi8(x, _mm_set1_epi8('\n'));
            const __m128i tab = _mm_cmpeq_epi8(x, _mm_set1_epi8('\t'));
            // Signed: the control characters and every byte from 0x80 on.
            const __m128i low = _mm_cmplt_epi8(x, _mm_set1_epi8(0x20));
            const __m128i marks =
                _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8('<')), _mm_cmpeq_epi8(x, _mm_set1_epi8('&'))),
                             _mm_cmpeq_epi8(x, _mm_set1_epi8(']')));
            const unsigned stops = static_cast<unsigned>(
                _mm_movemask_epi8(_mm_or_si128(_mm_andnot_si128(_mm_or_si128(nl, tab), low), marks)));
            // Covers the bytes in front of the first stop: with a stop at byte 5 the mask is 0x1f.
            // Bytes behind it are looked at again in a later round, and would otherwise have their
            // line breaks counted twice.
            const unsigned before = stops ? (1u << __builtin_ctz(stops)) - 1 : 0xffffu;
            lines += bitCount16(static_cast<unsigned>(_mm_movemask_epi8(nl)) & before);
            if (blank) {
                const __m128i blanks = _mm_or_si128(_mm_or_si128(nl, tab), _mm_cmpeq_epi8(x, _mm_set1_epi8(' ')));
                if (~static_cast<unsigned>(_mm_movemask_epi8(blanks)) & before) blank = false;
            }
            if (stops) {
                p += __builtin_ctz(stops);
                // The byte is already known to be a stop, so the loop for single bytes is passed
                // over.
                goto special;
            }
            p += 16;
        }
#endif
        // Takes the last bytes when fewer than 16 remain, or the whole run where SSE2 is not
        // available.
        while (p < end_ && !is(*p, TextStop)) {
            lines += *p == '\n';
            if (!is(*p, Blank)) blank = false;
            ++p;
        }
        if (p == end_) return stop();
#if defined(__SSE2__)
    special:
#endif
        const auto c = static_cast<unsigned char>(*p);
        if (c == '<') break;
        if (c == '&') {
            std::uint32_t cp = 0;
            p = referenceEnd(p + 1, end_, cp);
            if (!p) return stop();
            refs = true;
            // A reference to a blank leaves the text blank. One to a newline adds nothing to
            // lines, which counts line breaks of the document itself.
            if (!isBlankChar(cp)) blank = false;
        } else if (c == '\r') {
            cr = true;
            ++p;
        } else if (c == ']') {
            // The closing mark of a section may not appear in plain text, while a bracket by
            // itself is ordinary content.
            if (end_ - p >= 3 && p[1] == ']' && p[2] == '>') return stop();
            blank = false;
            ++p;
        } else if (c < 0x80) {
            return stop();
        } else {
            p = utf8End(p, end_);
            if (!p) return stop();
            blank = false;
        }
    }
    raw_ = std::string_view(p_, static_cast<std::size_t>(p - p_));
    decode_ = refs || cr;
    textStartLine_ = line_;
    // Zero marks the line as not yet worked out. line() does that on request, which spares callers
    // who do not ask the scan in textLine().
    nodeLine_ = 0;
    p_ = p;
    line_ += lines;
    name_ = "#text";
    nameSize_ = 5;
    return deliver(blank ? NodeSignificantWhitespace : NodeText, static_cast<int>(open_.size()));
}

// Decodes at most once per node and keeps the result in decoded_, so a decoded view is good until
// the next text is decoded. Elements have no value.
std::string_view FastReader::value() {
    if (type_ == NodeElement || type_ == NodeEndElement) return std::string_view();
    if (!decode_) return raw_;
    if (!valueDecoded_) {
        decoded_.clear();
        decodeText(raw_, decoded_);
        valueDecoded_ = true;
    }
    return decoded_;
}

// The index must be below the number of attributes. All decoded values share one buffer, so a view
// from here may be overwritten by the next call that has to decode.
std::string_view FastReader::attrValue(std::size_t i) {
    const Attr& attr = attrs_[i];
    if (!attr.decode) return attr.raw;
    attrDecoded_.clear();
    decodeAttr(attr.raw, attrDecoded_);
    return attrDecoded_;
}

void FastReader::decodeText(std::string_view raw, std::string& out) const {
    // References only in texts; line ends as the library reads them.
    const bool refs = type_ == NodeText || type_ == NodeSignificantWhitespace;
    const char* p = raw.data();
    const char* end = p + raw.size();
    // Enough for the whole result, as a reference is longer than the character it stands for and
    // line ends do not grow.
    out.reserve(raw.size());
    while (p < end) {
        const char c = *p;
        if (c == '&' && refs) {
            std::uint32_t cp = 0;
            // Cannot give null, since readText() accepted the same reference before the text was
            // delivered.
            p = referenceEnd(p + 1, end, cp);
            appendUtf8(out, cp);
        } else if (c == '\r') {
            out += '\n';
            // A carriage return and the newline behind it make one line end: of "a\r\nb" the
            // result is "a\nb".
            p += (p + 1 < end && p[1] == '\n') ? 2 : 1;
        } else {
            out += c;
            ++p;
        }
    }
}

void FastReader::decodeAttr(std::string_view raw, std::string& out) const {
    const char* p = raw.data();
    const char* end = p + raw.size();
    out.reserve(raw.size());
    while (p < end) {
        const char c = *p;
        if (c == '&') {
            std::uint32_t cp = 0;
            p = referenceEnd(p + 1, end, cp);
            // A character from a reference is added as it is, so "&#10;" stays a newline while a
            // literal one becomes a space.
            appendUtf8(out, cp);
        } else if (c == '\r') {
            out += ' ';
            p += (p + 1 < end && p[1] == '\n') ? 2 : 1;
        } else {
            out += (c == '\t' || c == '\n') ? ' ' : c;
            ++p;
        }
    }
}

// The result replaces the zero set by readText(), so the scan is done once per text.
std::uint32_t FastReader::line() {
    if ((type_ == NodeText || type_ == NodeSignificantWhitespace) && nodeLine_ == 0) nodeLine_ = textLine();
    return nodeLine_;
}

std::size_t FastReader::dataEndFrom(std::size_t offset) const {
    const std::size_t size = static_cast<std::size_t>(end_ - begin_);
    // Blocks end at 516, 1028, 1540 and so on. Offset 600 starts with k = 1, whose end 516 is too
    // low, and so gets 1028. Starting near the offset avoids a walk from the front of a long
    // document.
    std::size_t k = offset <= FirstBlock + Block ? 1 : (offset - FirstBlock) / Block;
    for (;; ++k) {
        const std::size_t at = FirstBlock + Block * k;
        if (at > size) return size;
        // With the carriage return held back, the end may fall just short of the offset; the loop
        // then goes on to the next block.
        const std::size_t end = begin_[at - 1] == '\r' ? at - 1 : at;
        if (end >= offset) return end;
    }
}

std::uint32_t FastReader::textLine() const {
    // libxml2 makes a text node, and gives it its line, when its parser first
    // hands on characters of the text: at the first reference, carriage
    // return or character outside ASCII, at the end of the text, or where the
    // data it has been given ends. It is given the document in blocks, and
    // starts on a text whose end it has not seen only when it holds at least
    // a piece's worth of it.
    const std::size_t s = static_cast<std::size_t>(raw_.data() - begin_);
    const std::size_t t = s + raw_.size();
    std::size_t e = dataEndFrom(s);
    // A text from 400 on has 116 bytes before the block end at 516. That is less than a piece, so
    // if it reaches that end, the next one, 1028, counts.
    if (e - s < Piece && t >= e) e = dataEndFrom(e + 1);
    const std::size_t limit = std::min(t, e);
    const char* b = begin_;
    // The text before cur is dealt with, in is the scanning position, and at becomes the point up
    // to which line breaks are counted.
    std::size_t cur = s, in = s, at = limit;
    for (;;) {
        while (in < limit && b[in] == ' ') ++in;
        if (in < limit && b[in] == '\n') {
            while (in < limit && b[in] == '\n') ++in;
            continue;
        }
        if (in >= limit) break;
        bool more = true;
        while (more) {
            while (in < limit && is(b[in], CharData)) ++in;
            more = false;
            if (in < limit && b[in] == '\n') {
                while (in < limit && b[in] == '\n') ++in;
                more = true;
            } else if (in < limit && b[in] == ']') {
                ++in;
                more = true;
            }
        }
        // Something plain was passed, or the scan met the limit or a reference: the characters are
        // handed on here.
        if (in > cur || in >= limit || b[in] == '&') {
            at = std::min(in, limit);
            goto found;
        }
        if (b[in] == '\r' && in + 1 < limit && b[in + 1] == '\n') {
            // The carriage return is dropped and the newline behind it becomes the start of the
            // pending run. If something plain follows, the quick scan resumes; if not, the slow
            // road starts from that newline.
            cur = in + 1;
            in += 2;
            if (in < limit && (is(b[in], CharData) || b[in] == '\n' || b[in] == '<' || b[in] == '&' || b[in] == ']'))
                continue;
        }
        // The slow road: pieces of decoded characters.
        {
            std::size_t q = cur, n = 0;
            at = limit;
            while (q < limit) {
                const auto c = static_cast<unsigned char>(b[q]);
                if (c == '<' || c == '&') {
                    at = q;
                    break;
                }
                std::size_t adv = 1;
                if (c == '\r')
                    adv = q + 1 < limit && b[q + 1] == '\n' ? 2 : 1;
                else if (c >= 0x80)
                    adv = static_cast<std::size_t>(utf8End(b + q, end_) - (b + q));
                // Counts the bytes after decoding: a carriage return with its newline counts as
                // one, and a character outside ASCII counts with its full length, so 150
                // characters of two bytes fill a piece.
                n += c == '\r' ? 1 : adv;
                q += adv;
                // The piece is handed on with the line behind its last character.
                if (n >= Piece) {
                    at = q;
                    break;
                }
            }
        }
        goto found;
    }
    // Reached when nothing but spaces and newlines lay before the limit.
    at = std::min(in, limit);
found:
    return textStartLine_ + static_cast<std::uint32_t>(std::count(b + s, b + at, '\n'));
}

} // namespace Ko::Kest::Xml
