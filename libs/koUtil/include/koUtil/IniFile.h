// The text format of INI configuration files, byte by byte.
//
// The format only knows bytes: names, keys and comments are taken as they
// stand, values carry any byte through escape sequences. Ko::Config (Config.h)
// builds its node tree from these pieces and writes it back with them.
//
//   # comment            every byte after "#", trailing blanks included
//   [name] ignored       section: every byte up to the first "]"
//   key=a;b\;c;\x41      entry: key up to the first "=", then the values
//
// Leading white space of a line is skipped; blank lines are not stored. In a
// value an unescaped ";" ends one value; a backslash as the last byte of a
// line continues the value on the next line, whose first byte is dropped.
#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

namespace Ko {

/// Reads the next line of `in` into `line`, without its line feed. A carriage
/// return right before the line feed is dropped, so files written on Windows
/// read alike; a zero byte ends the line's content. The last line of a stream
/// counts even without a final line feed. `consumed` grows by every byte taken
/// from the stream, line feed included. False at the end of the stream and on
/// a read failure (tell them apart with `in.bad()`).
bool readIniLine(std::istream& in, std::string& line, std::uint64_t& consumed);

/// What one line of an INI file is.
enum class IniLineKind {
    Blank,      //!< nothing but white space
    Comment,    //!< `name` is the text after "#"
    Section,    //!< `name` is the section name
    NoRBracket, //!< "[" without "]"
    Entry,      //!< `name` is the key, `value` the raw value text
    NoAssign,   //!< neither comment nor section and without "="
};

struct IniLine {
    IniLineKind kind = IniLineKind::Blank;
    std::string_view name;  //!< comment text, section name or key
    std::string_view value; //!< value text of an entry line, escapes not yet resolved
};

/// Classifies one line as readIniLine() gives it. The views point into `line`.
IniLine parseIniLine(std::string_view line);

/// Turns the value text of an entry line, and of its continuation lines,
/// into the entry's list of values.
///
///     IniValueReader r;
///     bool more = r.start(line.value);
///     while (more && readIniLine(in, text, n)) more = r.next(text);
///     values = r.finish();
class IniValueReader {
public:
    /// Reads the value text after the "="; true when it ends in a
    /// continuation and next() wants the following line.
    bool start(std::string_view text);

    /// Reads one continuation line: its first byte is dropped and the value
    /// goes on with the second. A line of fewer than two bytes ends the
    /// value (false). True when this line continues again.
    bool next(std::string_view line);

    /// Ends the value and hands out the list. A value ended by ";" counts
    /// even when empty; the one the text ends with only when it is not.
    std::vector<std::string> finish();

private:
    bool read(std::string_view text);

    std::vector<std::string> values_;
    std::string current_;
};

/// Appends one value as a file writes it: control bytes, "#", ";", "=" and
/// the backslash as escape sequences, other bytes outside printable ASCII as
/// a backslash and three octal digits.
void appendIniEscaped(std::string& out, std::string_view value);

/// Appends the values of an entry as they stand after its "=": nothing for no
/// value, one value alone, two or more each followed by ";". With `escaped`
/// false the values are written unchanged.
void appendIniValues(std::string& out, const std::vector<std::string>& values, bool escaped);

} // namespace Ko
