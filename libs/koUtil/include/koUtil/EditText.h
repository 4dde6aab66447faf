// Ko::Text: a byte string that edits like std::string and keeps marked
// positions up to date. Insertions move the positions behind them, removals
// move them back and drop the positions whose bytes were removed.
//
//   Ko::Text t("hello");
//   Ko::PtrT<Ko::Text::Pos> p = t.newPos(5, false);
//   t.insert(0, ">> ");          // p->offset is now 8
//   t.remove(2, 5);              // p->offset is now 3
//
// The text owns its positions; callers keep weak pointers, which read null
// once a removal swallowed the position or deletePos took it out. Indexes and
// counts beyond the text are clamped to it. A text and its positions are used
// by one thread at a time.
#pragma once

#include <koUtil/Check.h>
#include <koUtil/Class.h>

#include <cstddef>
#include <istream>
#include <limits>
#include <string>
#include <vector>

namespace Ko {

class Text {
public:
    /// A marked position.
    class Pos : public Class {
    public:
        static constexpr size_t Invalid = std::numeric_limits<size_t>::max();

        Pos(size_t aOffset, bool aMoveOnInsert) : offset(aOffset), moveOnInsert(aMoveOnInsert) {}

        size_t offset;     // byte index marked; Invalid once a removal took it out
        bool moveOnInsert; // moves when text is inserted exactly at offset
    };

    Text(const char* text = "");
    Text(const char* text, size_t length);
    /// The substring; a start beyond source's length raises std::out_of_range.
    Text(const std::string& source, size_t start, size_t count);
    Text(const Text&) = delete;
    Text& operator=(const Text&) = delete;
    ~Text();

    const std::string& get() const { return text; }
    const char* c_str() const { return text.c_str(); }
    size_t length() const { return text.length(); }
    /// index must be below length().
    const char& operator[](size_t index) const {
        KO_CHECK(index < text.length());
        return text[index];
    }

    Text& operator=(char c);
    Text& operator=(const char* s);
    Text& operator=(const std::string& s);
    void assign(char c);
    void assign(const char* s);
    void assign(const char* s, size_t length);
    void assign(const std::string& s, size_t start, size_t count);

    Text& operator+=(char c);
    Text& operator+=(const char* s);
    Text& operator+=(const std::string& s);
    void append(char c);
    void append(const char* s);
    void append(const char* s, size_t length);
    void append(const std::string& s, size_t start, size_t count);

    void insert(size_t at, char c);
    void insert(size_t at, const char* s);
    void insert(size_t at, const char* s, size_t length);
    void insert(size_t at, const std::string& s, size_t start, size_t count);

    void replace(size_t at, size_t count, char c);
    void replace(size_t at, size_t count, const char* s);
    void replace(size_t at, size_t count, const char* s, size_t length);
    void replace(size_t at, size_t count, const std::string& s, size_t start, size_t count2);

    void remove(size_t at, size_t count);

    /// Replaces the text with the rest of the stream, read unformatted.
    void read(std::istream& in);

    /// Marks offset (clamped to the length).
    PtrT<Pos> newPos(size_t offset, bool moveOnInsert);
    /// Takes the position out of the text; a null pointer or a position no
    /// longer in the text is ignored.
    void deletePos(const PtrT<Pos>& pos);

    /// The positions in order (offset, then unflagged before flagged).
    size_t getNumPos() const { return positions.size(); }

private:
    void moved(size_t at, size_t oldCount, size_t newCount);
    void inserted(size_t at, size_t count);
    void removed(size_t at, size_t count);
    void sort();

    std::string text;
    std::vector<RefT<Pos>> positions;
};

} // namespace Ko
