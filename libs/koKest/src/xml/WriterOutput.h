// The buffer and the object table of the object-file writer.
#pragma once

#include <koKest/Object.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Ko::Kest::Xml::detail {

/// Raw memory for a block that may be large: from 2 MiB on, aligned to large
/// pages and asked to lie on them (Ko::adviseLargePages). The writer's large
/// blocks are fresh memory on every save, whose first writes cost a page
/// fault every 4 KiB otherwise.
class LargeBlock {
public:
    LargeBlock() = default;
    /// Uninitialised.
    explicit LargeBlock(std::size_t size);
    LargeBlock(LargeBlock&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}
    LargeBlock& operator=(LargeBlock&& other) noexcept {
        LargeBlock(std::move(other)).swap(*this);
        return *this;
    }
    ~LargeBlock();

    char* data() const { return data_; }
    std::size_t size() const { return size_; }
    void swap(LargeBlock& other) noexcept {
        std::swap(data_, other.data_);
        std::swap(size_, other.size_);
    }

private:
    char* data_ = nullptr;
    std::size_t size_ = 0;
};

/// Copies n bytes. Most texts of a save are names, tags and numbers of a few
/// bytes, of sizes known only at run time: these are copied by two
/// overlapping moves of a fixed size, inline, instead of a call into the C
/// library for each.
[[gnu::always_inline]] inline void copyText(char* to, const char* from, std::size_t n) {
    if (n >= 16) {
        if (n > 32) {
            std::memcpy(to, from, n);
            return;
        }
        std::memcpy(to, from, 16);
        std::memcpy(to + n - 16, from + n - 16, 16);
    } else if (n >= 8) {
        std::memcpy(to, from, 8);
        std::memcpy(to + n - 8, from + n - 8, 8);
    } else if (n >= 4) {
        std::memcpy(to, from, 4);
        std::memcpy(to + n - 4, from + n - 4, 4);
    } else if (n != 0) {
        to[0] = from[0];
        to[n / 2] = from[n / 2];
        to[n - 1] = from[n - 1];
    }
}

/// Thrown by Output when the text cannot go on: the sink failed, or the text
/// grew past what the reader accepts. `errNo` tells why.
struct OutputStopped {
    int errNo;
};

/// Collects the text of a save. Into a file it fills a fixed buffer and hands
/// it to a sink in pieces of one size, which lie at file offsets that are
/// multiples of it: the kernel then keeps the file in large folios, as for a
/// text written whole, instead of page by page. Into a string it fills blocks
/// that double in size up to a limit and copies them into the string once, at
/// the end, when the size is known: a string that grows by doubling copies its
/// text again at each step and takes fresh memory each time, whose first writes
/// (page faults) cost more than making the text. When the writer can tell the
/// size early (expectSize), a large text goes straight into a string of that
/// size instead, and only what does not fit goes on in blocks. Blocks and
/// string of tens of MiB are asked to lie on large pages
/// (Ko::adviseLargePages).
class Output {
public:
    /// Text over `maxSize` bytes stops the save with EFBIG.
    Output(std::function<bool(std::string_view)> sink, std::size_t maxSize);
    /// The text replaces that of `text` at finish.
    Output(std::string& text, std::size_t maxSize);
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    // The writer calls these for nearly every byte: always inline.
    [[gnu::always_inline]] void put(char c) {
        if (pos_ == cap_) makeRoom(1);
        buf_[pos_++] = c;
    }
    [[gnu::always_inline]] void put(std::string_view text) {
        if (text.size() > cap_ - pos_) {
            putLarge(text);
            return;
        }
        copyText(buf_ + pos_, text.data(), text.size());
        pos_ += text.size();
    }
    void blanks(std::uint64_t n) {
        // Indentation is mostly short: one copy of a fixed size.
        if (n <= ShortBlanks && cap_ - pos_ >= ShortBlanks) {
            blanksAt(buf_ + pos_);
            pos_ += static_cast<std::size_t>(n);
            return;
        }
        blanksLarge(n);
    }
    /// The indentation that blanksAt writes at once.
    static constexpr std::size_t ShortBlanks = 64;
    /// ShortBlanks blanks at `at`, in room asked for: the first n of them
    /// stand for an indentation of n up to ShortBlanks, what follows it
    /// overwrites the others.
    static void blanksAt(char* at) {
        static constexpr char Blanks[] = "                                                                ";
        static_assert(sizeof Blanks == ShortBlanks + 1);
        std::memcpy(at, Blanks, ShortBlanks);
    }
    /// The most that room may be asked for: a few lines of a field element.
    static constexpr std::size_t MaxRoom = 512;
    /// At least n bytes to write at, for a text that is made in place; each
    /// call is followed by advance with the bytes made. n is at most MaxRoom.
    char* room(std::size_t n) {
        if (cap_ - pos_ < n) makeRoom(n);
        return buf_ + pos_;
    }
    void advance(std::size_t n) { pos_ += n; }
    /// advance up to `end`, in the room that the last call of room gave.
    void advanceTo(const char* end) { pos_ = static_cast<std::size_t>(end - buf_); }
    /// The bytes written so far.
    std::size_t size() const { return done_ + pos_; }
    /// The text will be about `total` bytes: into a string, a large text
    /// goes on in a string of that size from here. Only the first call
    /// counts.
    void expectSize(std::size_t total);
    /// Hands the rest to the sink, or puts the text into the string.
    void finish();

private:
    /// The size of a piece handed to the sink.
    static constexpr std::size_t FileBuffer = 1 << 18;
    /// Room past a piece for what is made in place (room) before the piece
    /// is handed over; it starts the next piece.
    static constexpr std::size_t FileSlack = MaxRoom;
    /// A block of the text going into a string.
    struct Block {
        LargeBlock memory;
        std::size_t used;
    };
    /// Makes room for at least one more byte (at most `want`).
    void makeRoom(std::size_t want);
    void putLarge(std::string_view text);
    void blanksLarge(std::uint64_t n);
    /// Starts a new block of the string's text, the first of at least
    /// `want` bytes.
    void newBlock(std::size_t want);

    std::function<bool(std::string_view)> sink_;
    std::unique_ptr<char[]> own_;
    std::string* text_ = nullptr;
    std::vector<Block> blocks_; //!< the string's text, the last block being filled
    /// The string's text from expectSize on; the one being filled while
    /// `direct_`, else the start of the text (`headUsed_` bytes).
    std::string head_;
    std::size_t headUsed_ = 0;
    bool direct_ = false;
    bool expected_ = false;
    char* buf_ = nullptr;
    std::size_t cap_ = 0;
    std::size_t pos_ = 0;
    std::size_t done_ = 0; //!< bytes handed to the sink or in full blocks
    std::size_t maxSize_;
};

/// What the writer knows of an object of the graph, in 16 bytes: the table
/// of a large graph is larger than the cache.
struct ObjEntry {
    Object* obj;
    std::uint32_t id;
    /// The writer's number of the object's class and field layout, found
    /// once: the walk is bound by memory latency.
    std::uint32_t kind : 31;
    std::uint32_t written : 1;
};

/// Entries by object address, in one array probed linearly: a lookup mostly
/// touches one cache line, which matters on graphs larger than the cache.
/// The graph does not change during a save, so the table holds no references.
class ObjTable {
public:
    /// Null when the object has no entry. Entries move when the table grows.
    ObjEntry* find(const Object* obj) {
        const std::size_t i = locate(obj);
        return i == NoSlot ? nullptr : &slots()[i];
    }
    /// `entry.obj` must have no entry yet.
    ObjEntry& insert(const ObjEntry& entry);
    /// obj's entry, or a new one holding only obj; true when it is new.
    std::pair<ObjEntry*, bool> findOrInsert(Object* obj);
    /// The number of entries.
    std::size_t size() const { return size_; }
    /// Room for `count` entries in all without growing on the way.
    void reserve(std::size_t count) {
        if (2 * count > capacity_) grow(2 * count);
    }
    /// Asks for the line where obj's entry is or would go, ahead of a find.
    void prefetch(const Object* obj) const {
        if (capacity_ != 0) __builtin_prefetch(&slots()[slotOf(obj)]);
    }

    template <class F>
    void forEach(F&& f) const {
        for (std::size_t i = 0; i < capacity_; ++i)
            if (slots()[i].obj) f(slots()[i]);
    }
    template <class F>
    void forEachMutable(F&& f) {
        for (std::size_t i = 0; i < capacity_; ++i)
            if (slots()[i].obj) f(slots()[i]);
    }

private:
    static constexpr std::size_t NoSlot = ~std::size_t(0);
    std::size_t slotOf(const Object* obj) const {
        // Fibonacci hashing of the address; the low bits are alignment.
        const auto key = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(obj) >> 4);
        return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> 32) & (capacity_ - 1);
    }
    ObjEntry* slots() const { return reinterpret_cast<ObjEntry*>(memory_.data()); }
    std::size_t locate(const Object* obj) const;
    /// To the smallest power of two from 64 on that is at least twice the
    /// capacity and at least `least`.
    void grow(std::size_t least = 0);

    LargeBlock memory_; //!< capacity_ entries, null objects in the free ones
    std::size_t capacity_ = 0;
    std::size_t size_ = 0;
};

} // namespace Ko::Kest::Xml::detail
