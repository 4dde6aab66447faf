// ASCII character classes for the parsers. They give the classic "C"
// locale's answers whatever locale the program runs under (the <cctype>
// functions follow setlocale, which Qt sets from the environment).
#pragma once

namespace Ko::Ascii {

/// Space, TAB, LF, VT, FF and CR.
constexpr bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
constexpr bool isDigit(char c) { return c >= '0' && c <= '9'; }
constexpr bool isOctal(char c) { return c >= '0' && c <= '7'; }
constexpr bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr char toLower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }
constexpr char toUpper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

/// The value of a hexadecimal digit of either case, -1 for any other byte.
constexpr int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

} // namespace Ko::Ascii
