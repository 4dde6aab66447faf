/*
 * Splits a geometry script into tokens and finds the kind of each keyword. scan() skips blanks and
 * comments, picks a rule by the next character and passes the matched length to deliver(), which
 * makes the lexeme and moves the position and the progress on. The match functions only measure:
 * they return a length, or 0 for no match, and change nothing. Text that fits no rule raises a
 * syntax error at the current position.
 */
#include "geometry/GeoScriptScanner.h"

#include <koUtil/Error.h>
#include <koUtil/LocText.h>
#include <koUtil/Progress.h>
#include <koUtil/String.h>

#include <algorithm>
#include <array>
#include <utility>

namespace Ko::Tesu::Kest {

// The %1 is filled in by compose() with the offending word or character.
const char* const _ErrorUnknownId_1 = "[Ko::Tesu::Kest::ErrorUnknownId_1]Unknown identifier '%1'!";
const char* const _ErrorIllegalChar_1 = "[Ko::Tesu::Kest::ErrorIllegalChar_1]Illegal character '%1'!";

namespace GeoScript {

Token::~Token() = default;

namespace {

// The keyword spellings in the order of their kinds, from Ambient to
// vertexType.
constexpr std::array<const char*, Token::Number - Token::Ambient> keywordTexts = {
    "Ambient",
    "AmbientDiffuse",
    "ClampToBorder",
    "ClampToEdge",
    "color",
    "Diffuse",
    "Emission",
    "False",
    "gsBack",
    "gsBackMaterial",
    "gsFront",
    "gsFrontMaterial",
    "gsLighting",
    "gsTexture",
    "gState",
    "Linear",
    "LinearMipMapLinear",
    "LinearMipMapNearest",
    "Lines",
    "material",
    "MirrorClampToEdge",
    "MirroredRepeat",
    "mtlAlpha",
    "mtlAmbientColor",
    "mtlColorMode",
    "mtlDiffuseColor",
    "mtlEmissionColor",
    "mtlShininess",
    "mtlSpecularColor",
    "Nearest",
    "NearestMipMapLinear",
    "NearestMipMapNearest",
    "normal",
    "Off",
    "Points",
    "primType",
    "Repeat",
    "Specular",
    "texCoord",
    "texFilePath",
    "texMagFilter",
    "texMinFilter",
    "texWrapR",
    "texWrapS",
    "texWrapT",
    "texture",
    "Triangles",
    "True",
    "useGState",
    "vertex",
    "vertexType",
};

using KeywordEntry = std::pair<std::string_view, Token::Kind>;

// The keywords in byte order, for a binary search.
const std::array<KeywordEntry, keywordTexts.size()>& sortedKeywords() {
    // Built once, on first use. The spelling list follows the kinds and ignores case, while the
    // search needs byte order, where capitals come first: "Diffuse" sorts before "color".
    static const auto table = [] {
        std::array<KeywordEntry, keywordTexts.size()> t;
        // The index gives the kind: "color" at index 4 becomes Ambient + 4. Spellings and enum
        // must therefore keep the same order.
        for (std::size_t i = 0; i < keywordTexts.size(); ++i)
            t[i] = {keywordTexts[i], Token::Kind(Token::Ambient + int(i))};
        std::sort(t.begin(), t.end());
        return t;
    }();
    return table;
}

bool findKeyword(std::string_view word, Token::Kind& kind) {
    const auto& table = sortedKeywords();
    const auto it = std::lower_bound(table.begin(), table.end(), word,
                                     [](const KeywordEntry& e, std::string_view w) { return e.first < w; });
    // The search finds the first entry not less than the word, which may be a different one:
    // "vert" lands on "vertex" and must be refused.
    if (it == table.end() || it->first != word) return false;
    kind = it->second;
    return true;
}

// Plain ASCII comparisons, which unlike the C library's character tests depend on no locale and
// accept negative char values.
constexpr bool isDigit(char c) { return c >= '0' && c <= '9'; }
constexpr bool isIdStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
constexpr bool isIdChar(char c) { return isIdStart(c) || isDigit(c); }
constexpr bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

} // namespace

// Gives nullptr for kinds without a fixed keyword, such as Number.
const char* getKeyword(Token::Kind kind) {
    if (kind < Token::Ambient || kind >= Token::Number) return nullptr;
    return keywordTexts[std::size_t(kind - Token::Ambient)];
}

namespace detail {

// The total is 1 for an empty text, so the progress division in deliver() never divides by zero.
Scanner::Scanner(std::string_view text, const FilePos& pos, Progress& progress)
    : text_(text), pos_(pos), progress_(progress), end_(text.empty() ? 1.0 : double(text.size())) {}

std::size_t Scanner::matchNumber(std::size_t at) const {
    const std::size_t n = text_.size();
    std::size_t i = at;
    if (i < n && (text_[i] == '+' || text_[i] == '-')) ++i;
    const std::size_t mantissa = i;
    while (i < n && isDigit(text_[i])) ++i;
    // With digits before the point, those after it are optional, so "3." matches with length 2.
    // Without them a digit must follow the point: ".5" matches, "+." does not.
    if (i > mantissa) {
        if (i < n && text_[i] == '.') {
            ++i;
            while (i < n && isDigit(text_[i])) ++i;
        }
    } else {
        if (i + 1 >= n || text_[i] != '.' || !isDigit(text_[i + 1])) return 0;
        i += 2;
        while (i < n && isDigit(text_[i])) ++i;
    }
    // An exponent marker without digits is not part of the number.
    if (i < n && (text_[i] == 'e' || text_[i] == 'E')) {
        // Looks ahead with a separate index and accepts the exponent only once a digit is found.
        // "2e+" gives length 1, and the "e" is then scanned as an identifier.
        std::size_t j = i + 1;
        if (j < n && (text_[j] == '+' || text_[j] == '-')) ++j;
        if (j < n && isDigit(text_[j])) {
            while (j < n && isDigit(text_[j])) ++j;
            i = j;
        }
    }
    return i - at;
}

// `at` is the opening quote, and the length counts both quotes: "a\"b" gives 6. A string that is
// never closed gives 0.
std::size_t Scanner::matchString(std::size_t at) const {
    const std::size_t n = text_.size();
    for (std::size_t i = at + 1; i < n; ++i) {
        const char c = text_[i];
        if (c == '"') return i + 1 - at;
        if (c == '\\') {
            // A backslash escapes any character but a line feed.
            if (i + 1 >= n || text_[i + 1] == '\n') return 0;
            ++i;
        }
    }
    return 0;
}

Lexeme Scanner::deliver(Token::Kind kind, std::size_t len) {
    // Made before the position moves, so the lexeme carries the start of the token.
    const Lexeme l{kind, at_, len, pos_.line, pos_.col};
    pos_.update(text_.data() + at_, len);
    at_ += len;
    delivered_ += len;
    progress_.update(double(delivered_) / end_);
    return l;
}

// For callers that want a Token object with its own copy of the text; the parser uses scan()
// directly.
RefT<Token> Scanner::next() {
    const Lexeme l = scan();
    return RefT<Token>(new Token(getPos(l), l.kind, std::string(getText(l))));
}

void Scanner::illegalChar(unsigned char c) const {
    // Bytes outside the ASCII range from the space up are shown in hexadecimal, so byte 7 appears
    // as \x07.
    const std::string shown = c >= 0x20 && c < 0x80 ? std::string(1, char(c)) : "\\x" + uintToStr(c, 16, 2, '0');
    throw ErrorFileSyntax(pos_, compose(getLocText(_ErrorIllegalChar_1), shown));
}

Lexeme Scanner::scan() {
    const std::size_t n = text_.size();
    while (at_ < n) {
        const char c = text_[at_];
        std::size_t len = 0;
        // Blanks and comments are skipped without a token.
        if (isBlank(c)) {
            while (at_ + len < n && isBlank(text_[at_ + len])) ++len;
        } else if (c == '#' || (c == '/' && at_ + 1 < n && text_[at_ + 1] == '/')) {
            const std::size_t lf = text_.find('\n', at_);
            // Stops before the line feed, which the next round skips as a blank; a comment on the
            // last line runs to the end of the text.
            len = (lf == std::string_view::npos ? n : lf) - at_;
        } else {
            break;
        }
        // Skipped text must be counted too, or later tokens would report wrong lines and columns.
        pos_.update(text_.data() + at_, len);
        at_ += len;
    }
    // The empty token leaves at_ unchanged, so a further call gives End again.
    if (at_ >= n) return deliver(Token::End, 0);

    const char c = text_[at_];
    switch (c) {
        case '(': return deliver(Token::LParen, 1);
        case ')': return deliver(Token::RParen, 1);
        case ',': return deliver(Token::Comma, 1);
        case ';': return deliver(Token::Semicolon, 1);
        case '"':
            if (const std::size_t len = matchString(at_)) return deliver(Token::String, len);
            // Always throws, so control does not fall into the default. An unclosed string is
            // reported at its opening quote.
            illegalChar(static_cast<unsigned char>(c));
        default: break;
    }
    if (isIdStart(c)) {
        // Takes the longest run, so "vertexType" is not split after "vertex".
        std::size_t len = 1;
        while (at_ + len < n && isIdChar(text_[at_ + len])) ++len;
        const std::string_view word = text_.substr(at_, len);
        Token::Kind kind;
        if (findKeyword(word, kind)) return deliver(kind, len);
        throw ErrorFileSyntax(pos_, compose(getLocText(_ErrorUnknownId_1), std::string(word)));
    }
    // A sign belongs to the number; a lone "-" or "." matches nothing and is illegal.
    if (const std::size_t len = matchNumber(at_)) return deliver(Token::Number, len);
    illegalChar(static_cast<unsigned char>(c));
}

} // namespace detail
} // namespace GeoScript
} // namespace Ko::Tesu::Kest
