// Positions in text files, as readers report them in errors and log messages.
#pragma once

#include <koUtil/Class.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

namespace Ko {

/// Message-key literals of position texts.
extern const char* const _FilePosFile_1;              //!< "file '%1'"
extern const char* const _FilePosFile_1_Line_2_Col_3; //!< "file '%1', line %2, col %3"
extern const char* const _FilePosLine_1_Col_2;        //!< "line %1, col %2"

/// The name of one file, shared by every position, error and log message of
/// that file, so the name is stored once. Create it with new and hold it in a
/// RefT.
class FilePath : public Class {
public:
    std::string path; //!< as the reader was given it (UTF-8)

    FilePath() = default;
    explicit FilePath(std::string aPath) : path(std::move(aPath)) {}
    ~FilePath() override = default;
};

/// File, line and column of a place in a text file.
///
/// A reader keeps one, advances it over what it consumes with update() or
/// updateUTF8() and copies it into the errors it raises. Copies share the
/// FilePath.
struct FilePos {
    RefT<FilePath> file;    //!< may be empty
    std::uint32_t line = 0; //!< 0: no line known; readers count from 1
    std::uint32_t col = 0;  //!< characters consumed since the line start

    FilePos(const RefT<FilePath>& aFile = RefT<FilePath>(), std::uint32_t aLine = 0, std::uint32_t aCol = 0)
        : file(aFile), line(aLine), col(aCol) {}
    FilePos(const FilePos&) = default;
    FilePos& operator=(const FilePos&) = default;
    /// Takes the file reference over without counting; the source is left as
    /// a default position (no file, no line).
    FilePos(FilePos&& other) noexcept : file(std::move(other.file)), line(other.line), col(other.col) {
        other.line = 0;
        other.col = 0;
    }
    FilePos& operator=(FilePos&& other) noexcept {
        if (this != &other) {
            file = std::move(other.file);
            line = other.line;
            col = other.col;
            other.line = 0;
            other.col = 0;
        }
        return *this;
    }
    virtual ~FilePos() = default;

    /// Advances over one character: line feed starts a new line, backspace
    /// steps back (never before the line start), other control codes do not
    /// move, every other code counts one column.
    void update(std::uint32_t ch);
    /// Advances over every byte up to the terminating zero; null changes
    /// nothing.
    void update(const char* text);
    /// Advances over exactly `len` bytes (zero bytes are control codes).
    void update(const char* text, std::size_t len);
    void update(const std::string& text) { update(text.c_str()); }

    /// As update(), counting one column per UTF-8 character: continuation
    /// bytes (0x80..0xBF) do not move.
    void updateUTF8(const char* text);
    void updateUTF8(const char* text, std::size_t len);
    void updateUTF8(const std::string& text) { updateUTF8(text.c_str()); }

    /// The translated position ("file 'a.ini', line 3, col 7", "file 'a.ini'",
    /// "line 3, col 7"), or the empty text when neither a file nor a line is
    /// known. A file with an empty path counts as no file.
    virtual std::string getLocText() const;

private:
    void advance(unsigned char byte, bool utf8);
};

} // namespace Ko
