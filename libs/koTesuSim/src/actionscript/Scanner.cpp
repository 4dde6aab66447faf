// The scanner: a hand-written longest-match automaton over the bytes of the
// parser's stream, read in chunks.
#include "actionscript/ScanState.h"

#include <koTesuSim/actionscript/ActionScript.h>
#include <koTesuSim/core/Error.h>
#include <koTesuSim/core/Type.h>
#include <koTesuSim/expr/TypeRules.h>
#include <koUtil/LocText.h>
#include <koUtil/Progress.h>

#include <algorithm>
#include <istream>
#include <string_view>
#include <vector>

namespace Ko::Tesu::Sim::ActionScript {

namespace {

// Byte classes: ASCII tests of the byte, whatever the locale.
bool isDigit(int c) noexcept { return c >= '0' && c <= '9'; }
// The byte classes take what peek returns: 0 to 255, or -1 at the end of the input. Neither -1 nor
// a byte above 127 belongs to a class, so the loops built on them stop at the end, and such bytes
// cannot be part of an unquoted name.
bool isLetter(int c) noexcept { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isIdStart(int c) noexcept { return isLetter(c) || c == '_'; }
bool isIdChar(int c) noexcept { return isIdStart(c) || isDigit(c); }
bool isHexDigit(int c) noexcept { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool isBlank(int c) noexcept { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The kind of a word: a keyword, a double or float literal written with
// letters, else an identifier.
std::int32_t wordKind(std::string_view word) {
    // Binary search over the keyword kinds from KwAnd to KwWith. It needs their spellings sorted
    // by byte value in the order of the kinds; a keyword added out of order could be missed and
    // read as an identifier.
    std::int32_t lo = Token::KwAnd, hi = Token::KwWith;
    while (lo <= hi) {
        const std::int32_t mid = (lo + hi) / 2;
        const int cmp = word.compare(Token::getSpelling(mid));
        if (cmp == 0) return mid;
        if (cmp < 0)
            hi = mid - 1;
        else
            lo = mid + 1;
    }
    // Long forms of two keywords. They share the kind of the short form, while the token's text
    // keeps what was written.
    if (word == "function") return Token::KwFunc;
    if (word == "variable") return Token::KwVar;
    if (word == "inf" || word == "infinity") return Token::DoubleLit;
    // Each of these ends in the suffix letter that parseLiteral cuts from a FloatLit before
    // converting it.
    if (word == "inff" || word == "infF" || word == "infinityf" || word == "infinityF") return Token::FloatLit;
    return Token::Ident;
}

// A character's index here is its token kind: "!" gives 0 and "#" gives 1. The order therefore has
// to stay in step with the kinds in Token.
constexpr std::string_view singleOps = "!#$%&()*+,-./:;<=>?@[]^{|}~";

} // namespace

RefT<Type> Parser::findPrimTypeWord(std::string_view text) {
    // A negative id means that the word names no primitive type, and the result is empty.
    const int id = primTypeId(wordKind(text));
    return id >= 0 ? getTypePrim(TypeId(id)) : RefT<Type>();
}

int Parser::ScanState::fill(std::istream* in) {
    if (eof || !in) return 0;
    // Moves the current token to the front of the buffer, and the resize below may reallocate it.
    // Offsets from pos stay good across a fill, but pointers and views into buf do not.
    if (pos > 0) {
        buf.erase(0, pos);
        pos = 0;
    }
    // Once the measured bytes are read, one byte more tells the end from a
    // stream that grew meanwhile, which is then read in whole chunks.
    const std::size_t ask = left == 0 ? 1 : std::min(ChunkSize, left);
    const std::size_t old = buf.size();
    buf.resize(old + ask);
    in->read(buf.data() + old, static_cast<std::streamsize>(ask));
    const std::streamsize got = in->gcount();
    const std::size_t read = static_cast<std::size_t>(got > 0 ? got : 0);
    // Cuts off the room that the read did not fill. A short read still counts as success; the end
    // is noted when a read delivers nothing.
    buf.resize(old + read);
    if (left != Unknown) left = left == 0 && read > 0 ? Unknown : left - std::min(left, read);
    if (got <= 0) eof = true;
    return got > 0 ? 1 : 0;
}

RefT<Token> Parser::scan() {
    ScanState& s = *scanner_;
    // Gives the byte at offset i from the current token's start without consuming it, or -1 at the
    // end. It loops because one fill may bring fewer bytes than are needed. The cast keeps bytes
    // above 127 from turning negative and being taken for the end.
    auto peek = [&](std::size_t i) -> int {
        while (s.pos + i >= s.buf.size())
            if (!s.fill(in_)) return -1;
        return static_cast<unsigned char>(s.buf[s.pos + i]);
    };
    for (;;) {
        const int c = peek(0);
        if (c < 0) {
            RefT<Token> end(new Token(srcRef_.line, srcRef_.col, Token::End, std::string()));
            return end;
        }
        if (isBlank(c)) {
            srcRef_.update(static_cast<std::uint32_t>(c));
            ++s.pos;
            continue;
        }
        if (c == '/' && peek(1) == '/') {
            // Stops in front of the newline, which the blank branch then consumes; a comment at
            // the end of the input needs none.
            for (int b = c; b >= 0 && b != '\n'; b = peek(0)) {
                srcRef_.update(static_cast<std::uint32_t>(b));
                ++s.pos;
            }
            continue;
        }
        // A kind still at -1 after the branches below means that nothing matched, and ends in
        // illegalChar.
        std::int32_t kind = -1;
        std::size_t len = 0;
        if (isIdStart(c)) {
            len = 1;
            while (isIdChar(peek(len))) ++len;
            // The view is made after the loop, since a peek inside it may refill the buffer and
            // move the bytes.
            kind = wordKind(std::string_view(s.buf).substr(s.pos, len));
        } else if (isDigit(c)) {
            std::size_t digits = 1;
            while (isDigit(peek(digits))) ++digits;
            std::size_t n = digits;
            if (c == '0') {
                const int x = peek(1);
                std::size_t m = 2;
                if (x == 'b' || x == 'B') {
                    while (peek(m) == '0' || peek(m) == '1') ++m;
                } else if (x == 'x' || x == 'X') {
                    while (isHexDigit(peek(m))) ++m;
                }
                // A prefix without a digit behind it is not taken: "0x" followed by a blank gives
                // the literal "0" and then the identifier "x".
                if (m > 2) n = m;
            }
            kind = Token::IntLit;
            // The suffix letters may come in either order and case, so "7ul" and "7LU" are both
            // IntLitLU.
            const int a = peek(n);
            if (a == 'u' || a == 'U') {
                ++n;
                kind = Token::IntLitU;
                const int b = peek(n);
                if (b == 'l' || b == 'L') ++n, kind = Token::IntLitLU;
            } else if (a == 'l' || a == 'L') {
                ++n;
                kind = Token::IntLitL;
                const int b = peek(n);
                if (b == 'u' || b == 'U') ++n, kind = Token::IntLitLU;
            }
            len = n;
            // The real forms start from the decimal digits.
            std::size_t m = digits;
            bool real = false;
            // For "1.5f" the integer form found length 1; the real form reaches 3, takes the
            // suffix to 4 and wins as a FloatLit. Without a point or an exponent there is no real
            // form, so "1f" is the integer "1" followed by a name.
            if (peek(m) == '.') {
                real = true;
                ++m;
                while (isDigit(peek(m))) ++m;
            }
            const int e = peek(m);
            if (e == 'e' || e == 'E') {
                std::size_t k = m + 1;
                const int sign = peek(k);
                if (sign == '+' || sign == '-') ++k;
                // The exponent is taken along with its sign only if a digit follows, so "2e+"
                // yields the integer "2" and leaves "e" and "+" to the next tokens.
                if (isDigit(peek(k))) {
                    while (isDigit(peek(k))) ++k;
                    m = k;
                    real = true;
                }
            }
            if (real) {
                std::int32_t realKind = Token::DoubleLit;
                const int f = peek(m);
                if (f == 'f' || f == 'F') ++m, realKind = Token::FloatLit;
                if (m > len) len = m, kind = realKind;
            }
        } else if (c == '`' || c == '\'' || c == '"') {
            std::size_t n = 1;
            for (;;) {
                const int b = peek(n);
                // len is set at the closing quote alone. Without one it stays 0, no kind is
                // assigned, and the opening quote is reported as an illegal character.
                if (b < 0) break;
                if (b == c) {
                    // A back-quoted name needs at least one element.
                    if (c != '`' || n > 1) len = n + 1;
                    break;
                }
                // An escape skips the byte behind the backslash, so an escaped quote does not end
                // the token. A backslash before a newline or the end breaks the literal off, while
                // a bare newline inside the quotes is accepted.
                if (b == '\\') {
                    const int next = peek(n + 1);
                    if (next < 0 || next == '\n') break;
                    n += 2;
                } else {
                    ++n;
                }
            }
            if (len) kind = c == '`' ? Token::QuotedName : c == '\'' ? Token::CharLit : Token::StringLit;
        } else {
            // Matches ">>>name<<<" as one token. If the closing part is missing, kind stays -1 and
            // the text is read as ordinary operators below.
            if (c == '>' && peek(1) == '>' && peek(2) == '>' && isIdStart(peek(3))) {
                std::size_t n = 4;
                while (isIdChar(peek(n))) ++n;
                if (peek(n) == '<' && peek(n + 1) == '<' && peek(n + 2) == '<') len = n + 3, kind = Token::NodeRef;
            }
            if (kind < 0) {
                const int d = peek(1);
                // Two-character operators are tried before single ones, or "||" would come out as
                // two tokens. At the last byte of the input d is -1 and the loop does not run.
                for (std::int32_t k = Token::ExclEq; k <= Token::BarBar && d >= 0; ++k) {
                    const char* op = Token::getSpelling(k);
                    if (op[0] == c && op[1] == d) {
                        kind = k, len = 2;
                        break;
                    }
                }
            }
            if (kind < 0) {
                const std::size_t at = singleOps.find(static_cast<char>(c));
                if (at != std::string_view::npos) kind = static_cast<std::int32_t>(at), len = 1;
            }
        }
        // illegalChar throws, so from here on kind and len describe a real match.
        if (kind < 0) illegalChar(c);
        // The token takes the position of its first byte and its own copy of the text, so both
        // steps have to precede the moves of pos and srcRef_ below.
        RefT<Token> token(new Token(srcRef_.line, srcRef_.col, kind, s.buf.substr(s.pos, len)));
        s.pos += len;
        advance(token->text.data(), len);
        return token;
    }
}

void Parser::advance(const char* text, std::size_t len) {
    srcRef_.update(text, len);
    readPos_ += static_cast<std::int64_t>(len);
    // Progress is the share of endPos_ covered by the bytes passed in so far; it goes to steps_ as
    // well if such a list is set.
    const double fraction = static_cast<double>(readPos_) / static_cast<double>(endPos_);
    if (steps_) steps_->push_back(fraction);
    progress_->update(fraction);
}

void Parser::illegalChar(int c) const {
    std::string text;
    if (c >= 32 && c <= 127) {
        text.assign(1, static_cast<char>(c));
    } else {
        static constexpr char hex[] = "0123456789ABCDEF";
        text = "\\x";
        // The high four bits come first, then the low four, so the byte 0xC3 is shown as "\xC3".
        text += hex[(c >> 4) & 15];
        text += hex[c & 15];
    }
    throw ErrorSyntax(srcRef_, compose(getLocText(_ErrorIllegalChar_1), text));
}

} // namespace Ko::Tesu::Sim::ActionScript
