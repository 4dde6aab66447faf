// Message catalogue files: GNU gettext MO files and the start-up search for
// the catalogues of the user's locale.
//
// A catalogue is read as plain pairs of source text and translation. Hash
// tables, plural forms and contexts are not interpreted: an entry with plural
// forms is stored under singular, zero byte and plural, an entry with a
// context under context, byte 4 and source, so a lookup with a C string never
// finds either. The header entry is stored under the empty text.
//
// Reading one file into the catalogue database is `Ko::LocTextDB::readMOFile`
// (declared in LocText.h, defined with this reader).
#pragma once

#include <string_view>
#include <vector>

namespace Ko {

/// One pair of an MO catalogue. Both views point into the bytes parsed.
struct MOEntry {
    std::string_view source;
    std::string_view translation;
};

/// Parses the bytes of an MO catalogue in either byte order. Every count,
/// offset and length is checked against the size of `bytes`: a file that is
/// too short, has another magic number or names anything outside its bytes
/// is rejected as a whole. Returns false then and leaves `entries` empty;
/// otherwise `entries` holds the pairs in the order of the file.
bool parseMOFile(std::string_view bytes, std::vector<MOEntry>& entries);

/// Finds and reads the catalogues of the user's locale, once at start-up and
/// before any text is composed.
///
/// The catalogue is named after the program file with the extension ".mo"
/// and searched below `locDir`, taken relative to the program's directory:
/// for the locale de_AT it is <dir>/<locDir>/de_AT/LC_MESSAGES/<name>.mo,
/// then the same with de. A directory named like that catalogue without
/// ".mo" may hold further catalogues, which are all read. Texts read earlier
/// win over later ones.
void initAppLocTexts(const char* appPath, const char* locDir);

} // namespace Ko
