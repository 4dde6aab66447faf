/*
 * Checks how URI text is split into its parts, how URIs are ordered, how file paths convert to URI
 * text and back, and what form new UUIDs have. Splitting is tested twice: against a table of fixed
 * results, and against a regular expression that serves as reference for all short texts over a
 * small alphabet. Both routes deliver the same struct, so one comparison covers the five strings
 * and the flags. The path conversions are tested singly and then as a round trip.
 */
#include <koUtil/Uri.h>
#include <koUtil/Uuid.h>

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

namespace {

// The result of one split. The bits in found are 1 scheme, 2 authority, 4 path, 8 query, 16
// fragment and 32 for text that could be split at all, so "mailto:x" gives 1 + 4 + 32 = 37.
struct Parts {
    std::string scheme, authority, path, query, fragment;
    uint32_t found;
    bool operator==(const Parts&) const = default;
};

// GoogleTest finds this operator through the argument's namespace and prints readable parts when a
// comparison fails.
std::ostream& operator<<(std::ostream& out, const Parts& p) {
    return out << "[" << p.scheme << "|" << p.authority << "|" << p.path << "|" << p.query << "|" << p.fragment << "] "
               << p.found;
}

Parts split(const std::string& text) {
    Parts p;
    p.found = Ko::URI::parse(text, p.scheme, p.authority, p.path, p.query, p.fragment);
    return p;
}

// The expression of RFC 3986, appendix B, as the reference for short texts.
Parts splitByExpression(const std::string& text) {
    Parts p{};
    // The expression would match an empty text and set FoundURI, while the parser reports 0 for
    // it, so this case is settled beforehand.
    if (text.empty()) return p;
    // Static, so that the expression is compiled once and not for each of the many thousand texts.
    static std::regex const expression("^(([^:/?#]+):)?(//([^/?#]*))?([^?#]*)(\\?([^#]*))?(#(.*))?$");
    std::smatch m;
    // '.' must not match a line feed only; keep CR in the reference's reach.
    std::string probe = text;
    for (char& c : probe)
        if (c == '\r') c = '\x01';
    // A line feed in the fragment makes the match fail and leaves everything empty, as for
    // "a#b\nc". In path and query the negated classes accept it.
    if (!std::regex_match(probe, m, expression)) return p;
    // Cuts from text and not from probe, which brings the original CR back. The positions fit both
    // because one character was replaced by one.
    auto part = [&](int g) { return text.substr(size_t(m.position(g)), size_t(m.length(g))); };
    p = Parts{m[2].matched ? part(2) : "", m[4].matched ? part(4) : "", part(5),
              m[7].matched ? part(7) : "", m[9].matched ? part(9) : "", Ko::URI::FoundURI};
    // A part counts as found only when it is not empty: "s:?#" has both delimiters but yields just
    // the scheme bit and FoundURI.
    if (!p.scheme.empty()) p.found |= Ko::URI::FoundScheme;
    if (!p.authority.empty()) p.found |= Ko::URI::FoundAuthority;
    if (!p.path.empty()) p.found |= Ko::URI::FoundPath;
    if (!p.query.empty()) p.found |= Ko::URI::FoundQuery;
    if (!p.fragment.empty()) p.found |= Ko::URI::FoundFragment;
    return p;
}

TEST(URI, Parse) {
    struct Case {
        std::string text;
        Parts parts;
    };
    // A colon with nothing before it belongs to the path, as in ":x", and a drive letter reads as
    // a scheme, as in "C:/x".
    const Case cases[] = {
        {"", {"", "", "", "", "", 0}},
        {"x://a.b/c?d#e", {"x", "a.b", "/c", "d", "e", 63}},
        {"mailto:x", {"mailto", "", "x", "", "", 1 | 4 | 32}},
        {"C:/x", {"C", "", "/x", "", "", 1 | 4 | 32}},
        {"a/b.xml", {"", "", "a/b.xml", "", "", 4 | 32}},
        {"//host", {"", "host", "", "", "", 2 | 32}},
        {":x", {"", "", ":x", "", "", 4 | 32}},
        {"a#b\nc", {"", "", "", "", "", 0}},
        {"a\n?q\n#f", {"", "", "a\n", "q\n", "f", 4 | 8 | 16 | 32}},
        {"#", {"", "", "", "", "", 32}},
        {"s:?#", {"s", "", "", "", "", 1 | 32}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(split(c.text), c.parts) << c.text;
        // The constructor has to arrive at the same parts and flags as the static parse function.
        Ko::URI const uri(c.text);
        EXPECT_EQ(uri.getFound(), c.parts.found);
        EXPECT_EQ(uri.getScheme(), c.parts.scheme);
        EXPECT_EQ(uri.getAuthority(), c.parts.authority);
        EXPECT_EQ(uri.getPath(), c.parts.path);
        EXPECT_EQ(uri.getQuery(), c.parts.query);
        EXPECT_EQ(uri.getFragment(), c.parts.fragment);
    }
}

// Every short text over the delimiter alphabet splits as the expression does.
TEST(URI, ScannerAgreesWithExpression) {
    const char alphabet[] = {'a', ':', '/', '?', '#', '\n'};
    std::string text;
    size_t checked = 0;
    for (int len = 0; len <= 6; ++len) {
        size_t total = 1;
        for (int i = 0; i < len; ++i) total *= sizeof alphabet;
        for (size_t code = 0; code < total; ++code) {
            text.clear();
            // Reads code as a number in base 6, lowest digit first. For length 2, code 8 has the
            // digits 2 and 1 and gives "/:".
            for (size_t c = code, i = 0; i < size_t(len); ++i, c /= sizeof alphabet)
                text += alphabet[c % sizeof alphabet];
            ASSERT_EQ(split(text), splitByExpression(text)) << "'" << text << "'";
            ++checked;
        }
    }
    // Lengths 0 to 6 give 1 + 6 + 36 + 216 + 1296 + 7776 + 46656 = 55987 texts; the bound catches
    // a loop that silently covers less.
    EXPECT_GT(checked, 50000u);
}

TEST(URI, LongTextIsSplitWithoutRecursion) {
    // A splitter that recursed for each character would exhaust the stack at this length, so the
    // reference expression is not consulted here.
    const std::string text = "s://h/" + std::string(4'000'000, 'p') + "?q#" + std::string(1000, 'f');
    const Parts p = split(text);
    EXPECT_EQ(p.path.size(), 4'000'001u);
    EXPECT_EQ(p.fragment.size(), 1000u);
}

TEST(URI, Ordering) {
    // Equal parts, different flags: neither orders before the other.
    Ko::URI a("x:y");
    Ko::URI b("x:y");
    EXPECT_FALSE(a < b);
    EXPECT_FALSE(b < a);
    std::set<Ko::URI> set{Ko::URI("b:x"), Ko::URI("a:z"), Ko::URI("a:y"), Ko::URI("a:y#f"), Ko::URI("a://h/y")};
    std::vector<std::string> order;
    for (const auto& u : set)
        order.push_back(u.getScheme() + "|" + u.getAuthority() + "|" + u.getPath() + "|" + u.getFragment());
    EXPECT_EQ(order, (std::vector<std::string>{"a||y|", "a||y|f", "a||z|", "a|h|/y|", "b||x|"}));
    EXPECT_TRUE(Ko::URI("a:y") < Ko::URI("a:y#f"));
    EXPECT_TRUE(Ko::URI("a:y") < Ko::URI("b:a"));
    EXPECT_TRUE(Ko::URI("a:y") < Ko::URI("a://h/a"));
}

TEST(URI, FilePathToURI) {
    struct Case {
        std::string path;
        std::string uri;
    };
    // Backslashes turn into slashes, and escapes are written byte by byte with upper-case hex
    // digits, so a two-byte UTF-8 character becomes two escapes.
    const Case cases[] = {
        {"C:\\a b;c", "C:/a%20b%3Bc"},
        {"\xC3\xA4", "%C3%A4"},
        {"/home/u/x-1_2.~@!$&'()*+,=:", "/home/u/x-1_2.~@!$&'()*+,=:"},
        {"100%#?\"<>", "100%25%23%3F%22%3C%3E"},
        {"\x01\x7F", "%01%7F"},
    };
    for (const auto& c : cases) {
        // The prefix shows that the function appends and does not overwrite.
        std::string out = "keep:";
        Ko::filePathToURI(c.path.c_str(), out);
        EXPECT_EQ(out, "keep:" + c.uri) << c.path;
    }
}

TEST(URI, UriToFilePath) {
    struct Case {
        std::string uri;
        std::string path;
    };
    // Incomplete or non-hex escapes stay as they are, hex digits may have either case, and the
    // slash before a drive letter is dropped.
    const Case cases[] = {
        {"%41%42", "AB"},
        {"100%", "100%"},
        {"%4x", "%4x"},
        {"%", "%"},
        {"%2", "%2"},
        {"%e4%C3", "\xe4\xc3"},
        {"/C:/My%20Files/a.txt", "C:/My Files/a.txt"},
        {"/home/u/a%20b.xml", "/home/u/a b.xml"},
        {"/", "/"},
        {"a%00b", "a%00b"}, // no NUL byte ever enters a file path
        {"%2500", "%00"},   // each escape is decoded by itself
    };
    for (const auto& c : cases) {
        std::string out;
        Ko::uriToFilePath(c.uri, out);
        EXPECT_EQ(out, c.path) << c.uri;
        EXPECT_EQ(out.find('\0'), std::string::npos) << c.uri;
    }
}

TEST(URI, FilePathRoundTrip) {
    // These paths contain no backslash, because the way to the URI turns it into a slash and the
    // way back does not restore it.
    for (const std::string path : {"/home/u/My Files/ä;1.xml", "rel/a%b.txt", "C:/x/y z"}) {
        std::string uri, back;
        Ko::filePathToURI(path.c_str(), uri);
        Ko::uriToFilePath(uri, back);
        EXPECT_EQ(back, path);
    }
}

TEST(UUID, FormAndVersion) {
    std::set<std::string> seen;
    for (int i = 0; i < 100; ++i) {
        const std::string u = Ko::newUUID();
        ASSERT_EQ(u.size(), 36u);
        for (size_t k = 0; k < u.size(); ++k) {
            if (k == 8 || k == 13 || k == 18 || k == 23)
                EXPECT_EQ(u[k], '-') << u;
            else
                EXPECT_TRUE((u[k] >= '0' && u[k] <= '9') || (u[k] >= 'a' && u[k] <= 'f')) << u;
        }
        EXPECT_EQ(u[14], '4') << u;
        // The two top bits of this digit are the variant bits 10, which leaves 8, 9, a and b.
        EXPECT_NE(std::string("89ab").find(u[19]), std::string::npos) << u;
        EXPECT_TRUE(seen.insert(u).second) << u;
    }
}

} // namespace
