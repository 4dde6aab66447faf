/*
 * Edits a byte string and keeps a collection of tracked offsets in step with it. The editing calls
 * funnel into replace, insert, remove or read, which change the text first and then have inserted,
 * removed or moved shift or drop the positions. The collection stays ordered by posLess, because
 * newPos and deletePos use binary search on it; code that changes offsets must therefore end with
 * sort. The collection holds the positions by RefT, while callers get a PtrT from newPos.
 */
#include <koUtil/EditText.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <stdexcept>

namespace Ko {

namespace {

// At equal offsets, positions that stay on insertion come before those that move, so an insertion
// there splits them without disturbing the order.
bool posLess(const RefT<Text::Pos>& a, const RefT<Text::Pos>& b) {
    if (a->offset != b->offset) return a->offset < b->offset;
    return !a->moveOnInsert && b->moveOnInsert;
}

size_t safeLength(const char* s) { return s ? std::strlen(s) : 0; }

// The part of source from start (clamped) of at most count bytes.
std::string_view clampedPart(const std::string& source, size_t start, size_t count) {
    start = std::min(start, source.size());
    return std::string_view(source).substr(start, count);
}

} // namespace

Text::Text(const char* s) : text(s ? s : "") {}

Text::Text(const char* s, size_t n) : text(s ? std::string(s, n) : std::string()) {}

// Unlike clampedPart, a start beyond the end throws here; a start equal to the size gives an empty
// text.
Text::Text(const std::string& source, size_t start, size_t count) {
    if (start > source.size()) throw std::out_of_range("invalid string position");
    text.assign(source, start, count);
}

Text::~Text() = default;

// ---- position rules --------------------------------------------------------------

void Text::sort() {
    if (!std::is_sorted(positions.begin(), positions.end(), posLess))
        std::stable_sort(positions.begin(), positions.end(), posLess);
}

// Inserting 3 bytes at 4 takes a position at 5 to 8; one at 4 goes to 7 if it moves on insertion
// and otherwise stays.
void Text::inserted(size_t at, size_t count) {
    if (count == 0) return;
    for (auto& pos : positions)
        if (pos->offset > at || (pos->offset == at && pos->moveOnInsert)) pos->offset += count;
    sort();
}

// Only positions strictly inside the range are dropped. Removing 3 bytes at 2 invalidates offsets
// 3 and 4, leaves 2 alone and brings 5 to 2.
void Text::removed(size_t at, size_t count) {
    if (count == 0) return;
    const size_t stop = at + count;
    std::vector<RefT<Pos>> dropped;
    auto out = positions.begin();
    for (auto& pos : positions) {
        if (pos->offset > at && pos->offset < stop) {
            pos->offset = Pos::Invalid;
            dropped.push_back(std::move(pos));
            continue;
        }
        if (pos->offset >= stop) pos->offset -= count;
        if (&*out != &pos) *out = std::move(pos);
        ++out;
    }
    positions.erase(out, positions.end());
    // Positions from both ends of the range can now share an offset, with a moving one ahead of a
    // staying one, which breaks the order.
    sort();
    // The dropped positions are released last, when the text is consistent.
}

// Only the difference in length counts, taken at the start of the range. Replacing 5 bytes at 10
// by 3 drops a position at 11 and brings 12 to 10; equal lengths change no position.
void Text::moved(size_t at, size_t oldCount, size_t newCount) {
    if (newCount > oldCount)
        inserted(at, newCount - oldCount);
    else if (oldCount > newCount)
        removed(at, oldCount - newCount);
}

// ---- edits -----------------------------------------------------------------------

void Text::replace(size_t at, size_t count, const char* s, size_t n) {
    // The offset is clamped first, so that the subtraction for the count cannot wrap. A null s
    // makes the call a plain removal.
    at = std::min(at, text.size());
    count = std::min(count, text.size() - at);
    if (!s) n = 0;
    text.replace(at, count, s ? s : "", n);
    moved(at, count, n);
}

void Text::replace(size_t at, size_t count, char c) { replace(at, count, &c, 1); }

void Text::replace(size_t at, size_t count, const char* s) { replace(at, count, s, safeLength(s)); }

void Text::replace(size_t at, size_t count, const std::string& s, size_t start, size_t count2) {
    const std::string part(clampedPart(s, start, count2)); // s may be this text
    replace(at, count, part.data(), part.size());
}

void Text::insert(size_t at, const char* s, size_t n) {
    at = std::min(at, text.size());
    if (!s || n == 0) return;
    text.insert(at, s, n);
    inserted(at, n);
}

void Text::insert(size_t at, char c) { insert(at, &c, 1); }

void Text::insert(size_t at, const char* s) { insert(at, s, safeLength(s)); }

void Text::insert(size_t at, const std::string& s, size_t start, size_t count) {
    const std::string part(clampedPart(s, start, count));
    insert(at, part.data(), part.size());
}

void Text::append(const char* s, size_t n) { insert(text.size(), s, n); }
void Text::append(char c) { append(&c, 1); }
void Text::append(const char* s) { append(s, safeLength(s)); }
void Text::append(const std::string& s, size_t start, size_t count) { insert(text.size(), s, start, count); }

Text& Text::operator+=(char c) {
    append(c);
    return *this;
}
Text& Text::operator+=(const char* s) {
    append(s);
    return *this;
}
Text& Text::operator+=(const std::string& s) {
    append(s.data(), s.size());
    return *this;
}

// Positions are adjusted by the change in length, not reset: growing from 4 to 6 bytes takes a
// position at 1 to 3.
void Text::assign(const char* s, size_t n) { replace(0, text.size(), s, n); }
void Text::assign(char c) { assign(&c, 1); }
void Text::assign(const char* s) { assign(s, safeLength(s)); }
void Text::assign(const std::string& s, size_t start, size_t count) { replace(0, text.size(), s, start, count); }

Text& Text::operator=(char c) {
    assign(c);
    return *this;
}
Text& Text::operator=(const char* s) {
    assign(s);
    return *this;
}
Text& Text::operator=(const std::string& s) {
    assign(s.data(), s.size());
    return *this;
}

void Text::remove(size_t at, size_t count) {
    at = std::min(at, text.size());
    count = std::min(count, text.size() - at);
    text.erase(at, count);
    removed(at, count);
}

void Text::read(std::istream& in) {
    // The stream is read to its end before the text is touched. Then, unlike assign, all old
    // content counts as removed: inner positions are dropped, and the survivors meet at 0, from
    // where the moving ones go to the new end.
    std::string fresh{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const size_t old = text.size();
    text.clear();
    removed(0, old);
    text = std::move(fresh);
    inserted(0, text.size());
}

// ---- positions -------------------------------------------------------------------

PtrT<Text::Pos> Text::newPos(size_t offset, bool moveOnInsert) {
    RefT<Pos> pos(new Pos(std::min(offset, text.size()), moveOnInsert));
    // Taken before the RefT is moved into the collection, which leaves pos unusable.
    PtrT<Pos> weak(pos);
    auto where = std::upper_bound(positions.begin(), positions.end(), pos, posLess);
    positions.insert(where, std::move(pos));
    return weak;
}

void Text::deletePos(const PtrT<Pos>& pos) {
    const Pos* target = pos.get();
    if (!target) return;
    RefT<Pos> key(const_cast<Pos*>(target));
    // Several positions can share offset and flag, so the search only narrows the candidates and
    // the pointer decides. One already dropped by removed is no longer in the collection, and
    // nothing happens.
    auto range = std::equal_range(positions.begin(), positions.end(), key, posLess);
    for (auto it = range.first; it != range.second; ++it) {
        if (it->get() == target) {
            RefT<Pos> taken = std::move(*it);
            positions.erase(it);
            return; // taken is released here, after the collection is consistent
        }
    }
}

} // namespace Ko
