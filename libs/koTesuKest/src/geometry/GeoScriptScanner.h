// The scanner of the geometry script: splits the text into tokens with their
// positions and reports the progress of the token characters delivered.
#pragma once

#include <koTesuKest/geometry/GeoScript.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace Ko::Tesu::Kest::GeoScript::detail {

/// One token as the parser sees it: its kind, where its characters stand in
/// the text and the line and column of the first one.
struct Lexeme {
    Token::Kind kind = Token::End;
    std::size_t offset = 0;
    std::size_t length = 0;
    std::uint32_t line = 0;
    std::uint32_t col = 0;
};

/// Hand-written longest-match scanner over a text that outlives it. Keeps no
/// state outside the object.
class Scanner {
public:
    /// `pos` is the position of the text's first character.
    Scanner(std::string_view text, const FilePos& pos, Progress& progress);

    /// Skips blanks and comments and returns the next token; End at the end
    /// of the text, and again on every later call. Ko::ErrorFileSyntax with
    /// the position of the offending word or character for an unknown word
    /// or an illegal character.
    RefT<Token> next();
    /// As next(), without making a Token object.
    Lexeme scan();

    const FilePos& getPos() const { return pos_; }
    std::string_view getText(const Lexeme& l) const { return text_.substr(l.offset, l.length); }
    /// The position of the lexeme's first character.
    FilePos getPos(const Lexeme& l) const { return FilePos(pos_.file, l.line, l.col); }

private:
    /// Length of a number literal at `at`; 0 when none starts there.
    std::size_t matchNumber(std::size_t at) const;
    /// Length of a complete string literal at `at` (a quote); 0 when the
    /// string does not close.
    std::size_t matchString(std::size_t at) const;
    Lexeme deliver(Token::Kind kind, std::size_t len);
    [[noreturn]] void illegalChar(unsigned char c) const;

    std::string_view text_;
    std::size_t at_ = 0;
    FilePos pos_;
    Progress& progress_;
    double end_;
    std::size_t delivered_ = 0;
};

} // namespace Ko::Tesu::Kest::GeoScript::detail
