#include <koUtil/FilePos.h>

#include <koUtil/LocText.h>

namespace Ko {

const char* const _FilePosFile_1 = "[Ko::FilePosFile_1]file '%1'";
const char* const _FilePosFile_1_Line_2_Col_3 = "[Ko::FilePosFile_1_Line_2_Col_3]file '%1', line %2, col %3";
const char* const _FilePosLine_1_Col_2 = "[Ko::FilePosLine_1_Col_2]line %1, col %2";

// From column 0, the bytes 'a', tab, newline, 'b' give the columns 1, 2, 0, 1.
inline void FilePos::advance(unsigned char byte, bool utf8) {
    if (byte >= 32) {
        // In UTF-8 only the lead byte of a character takes a column.
        if (!(utf8 && byte >= 0x80 && byte < 0xC0)) ++col;
    } else if (byte == '\n') {
        ++line;
        col = 0;
    } else if (byte == '\t') {
        // A tab counts as one column; there are no tab stops.
        ++col;
    } else if (byte == '\b') {
        // A stray backspace at the line start must not wrap the column.
        if (col > 0) --col;
    }
    // Every other control code (CR, bell, form feed, ...) does not move.
}

void FilePos::update(std::uint32_t ch) {
    // The cast below would cut larger values to a byte, so that 266 would count as a newline (10).
    if (ch >= 128) {
        ++col;
        return;
    }
    advance(static_cast<unsigned char>(ch), false);
}

void FilePos::update(const char* text) {
    if (!text) return;
    for (; *text; ++text) advance(static_cast<unsigned char>(*text), false);
}

// Unlike the overload without len, this one continues past zero bytes.
void FilePos::update(const char* text, std::size_t len) {
    if (!text) return;
    for (std::size_t i = 0; i < len; ++i) advance(static_cast<unsigned char>(text[i]), false);
}

void FilePos::updateUTF8(const char* text) {
    if (!text) return;
    for (; *text; ++text) advance(static_cast<unsigned char>(*text), true);
}

// A character may be split between two calls, since continuation bytes are recognized without
// their lead byte.
void FilePos::updateUTF8(const char* text, std::size_t len) {
    if (!text) return;
    for (std::size_t i = 0; i < len; ++i) advance(static_cast<unsigned char>(text[i]), true);
}

std::string FilePos::getLocText() const {
    const FilePath* path = file.get();
    if (path && !path->path.empty()) {
        if (line != 0) return compose(Ko::getLocText(_FilePosFile_1_Line_2_Col_3), path->path, line, col);
        return compose(Ko::getLocText(_FilePosFile_1), path->path);
    }
    if (line != 0) return compose(Ko::getLocText(_FilePosLine_1_Col_2), line, col);
    return std::string();
}

} // namespace Ko
