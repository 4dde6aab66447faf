// The output buffer and the object table of the object-file writer.
#include "xml/WriterOutput.h"

#include <koUtil/Memory.h>

#include <algorithm>
#include <cerrno>
#include <new>
#include <type_traits>

namespace Ko::Kest::Xml::detail {

namespace {

/// Large pages: blocks of this size and more are aligned to them.
constexpr std::size_t LargePage = std::size_t(1) << 21;
/// The first block of a string's text, and the largest.
constexpr std::size_t FirstBlock = std::size_t(1) << 16;
constexpr std::size_t MaxBlock = std::size_t(1) << 25;
/// The smallest text that expectSize writes straight into a string: smaller
/// blocks come back from the heap's free memory and cost little.
constexpr std::size_t MinExpected = std::size_t(1) << 23;
/// The string is opened for writing in steps of this size: room reserved
/// beyond the text is never touched, so a size told too large costs address
/// space only.
constexpr std::size_t DirectStep = std::size_t(1) << 22;

} // namespace

Output::Output(std::function<bool(std::string_view)> sink, std::size_t maxSize)
    : sink_(std::move(sink)), own_(std::make_unique_for_overwrite<char[]>(FileBuffer + FileSlack)), maxSize_(maxSize) {
    buf_ = own_.get();
    cap_ = FileBuffer + FileSlack;
}

Output::Output(std::string& text, std::size_t maxSize) : text_(&text), maxSize_(maxSize) {}

LargeBlock::LargeBlock(std::size_t size) : size_(size) {
    if (size >= LargePage) {
        size_ = (size + LargePage - 1) & ~(LargePage - 1);
        data_ = static_cast<char*>(::operator new[](size_, std::align_val_t(LargePage)));
        adviseLargePages(data_, size_);
    } else {
        data_ = static_cast<char*>(::operator new[](size));
    }
}

LargeBlock::~LargeBlock() {
    if (!data_) return;
    if (size_ >= LargePage)
        ::operator delete[](data_, std::align_val_t(LargePage));
    else
        ::operator delete[](data_);
}

void Output::newBlock(std::size_t want) {
    if (!blocks_.empty()) blocks_.back().used = pos_;
    const std::size_t size =
        std::max(blocks_.empty() ? FirstBlock : std::min(2 * blocks_.back().memory.size(), MaxBlock), want);
    blocks_.push_back(Block{LargeBlock(size), 0});
    buf_ = blocks_.back().memory.data();
    cap_ = blocks_.back().memory.size();
    pos_ = 0;
}

void Output::makeRoom(std::size_t want) {
    if (done_ + pos_ > maxSize_) throw OutputStopped{EFBIG};
    if (text_) {
        if (direct_) {
            if (want <= head_.capacity() - pos_) {
                // Within the reserved room: the string does not move.
                head_.resize(std::min(head_.capacity(), pos_ + std::max(want, DirectStep)));
                buf_ = head_.data();
                cap_ = head_.size();
                return;
            }
            // The text outgrew the expected size: the rest goes on in blocks.
            headUsed_ = pos_;
            direct_ = false;
        }
        done_ += pos_;
        newBlock(want);
        return;
    }
    // One whole piece, and what was made past it moves to the front; a
    // larger room than the slack (never asked for) takes a shorter piece.
    const std::size_t piece = pos_ >= FileBuffer ? FileBuffer : pos_;
    if (piece != 0 && !sink_(std::string_view(buf_, piece))) throw OutputStopped{errno != 0 ? errno : EIO};
    done_ += piece;
    pos_ -= piece;
    std::memmove(buf_, buf_ + piece, pos_);
}

void Output::putLarge(std::string_view text) {
    while (!text.empty()) {
        if (pos_ == cap_) makeRoom(text.size());
        const std::size_t n = std::min(text.size(), cap_ - pos_);
        std::memcpy(buf_ + pos_, text.data(), n);
        pos_ += n;
        text.remove_prefix(n);
    }
}

void Output::blanksLarge(std::uint64_t n) {
    while (n != 0) {
        if (pos_ == cap_) makeRoom(static_cast<std::size_t>(std::min<std::uint64_t>(n, FileBuffer)));
        const std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(n, cap_ - pos_));
        std::memset(buf_ + pos_, ' ', k);
        pos_ += k;
        n -= k;
    }
}

void Output::expectSize(std::size_t total) {
    if (!text_ || expected_) return;
    expected_ = true;
    const std::size_t used = done_ + pos_;
    if (total < MinExpected || total > maxSize_ || total <= used) return;
    if (!blocks_.empty()) blocks_.back().used = pos_;
    std::string head;
    head.reserve(total);
    adviseLargePages(head.data(), head.capacity());
    for (const Block& block : blocks_) head.append(block.memory.data(), block.used);
    // Room to write in; the zeros are overwritten.
    head.resize(std::min(head.capacity(), used + DirectStep));
    blocks_.clear();
    head_ = std::move(head);
    direct_ = true;
    buf_ = head_.data();
    cap_ = head_.size();
    pos_ = used;
    done_ = 0;
}

void Output::finish() {
    if (done_ + pos_ > maxSize_) throw OutputStopped{EFBIG};
    if (text_) {
        if (direct_) {
            head_.resize(pos_);
            // A size told far too large leaves no room that the text does
            // not use.
            if (head_.capacity() / 2 > head_.size()) head_.shrink_to_fit();
            text_->swap(head_);
            return;
        }
        if (!blocks_.empty()) blocks_.back().used = pos_;
        std::string text;
        text.reserve(done_ + pos_);
        adviseLargePages(text.data(), done_ + pos_);
        text.append(head_.data(), headUsed_);
        for (const Block& block : blocks_) text.append(block.memory.data(), block.used);
        text_->swap(text);
        return;
    }
    if (pos_ != 0 && !sink_(std::string_view(buf_, pos_))) throw OutputStopped{errno != 0 ? errno : EIO};
    done_ += pos_;
    pos_ = 0;
}

std::size_t ObjTable::locate(const Object* obj) const {
    if (!obj || capacity_ == 0) return NoSlot;
    const ObjEntry* slots = this->slots();
    const std::size_t mask = capacity_ - 1;
    for (std::size_t i = slotOf(obj);; i = (i + 1) & mask) {
        if (slots[i].obj == obj) return i;
        if (!slots[i].obj) return NoSlot;
    }
}

ObjEntry& ObjTable::insert(const ObjEntry& entry) {
    // At most half full, so probe runs stay short.
    if (2 * (size_ + 1) > capacity_) grow();
    ObjEntry* slots = this->slots();
    const std::size_t mask = capacity_ - 1;
    std::size_t i = slotOf(entry.obj);
    while (slots[i].obj) i = (i + 1) & mask;
    slots[i] = entry;
    ++size_;
    return slots[i];
}

std::pair<ObjEntry*, bool> ObjTable::findOrInsert(Object* obj) {
    if (2 * (size_ + 1) > capacity_) grow();
    ObjEntry* slots = this->slots();
    const std::size_t mask = capacity_ - 1;
    std::size_t i = slotOf(obj);
    for (; slots[i].obj; i = (i + 1) & mask)
        if (slots[i].obj == obj) return {&slots[i], false};
    slots[i] = ObjEntry{obj, 0, 0, 0};
    ++size_;
    return {&slots[i], true};
}

void ObjTable::grow(std::size_t least) {
    static_assert(std::is_trivially_copyable_v<ObjEntry> && sizeof(ObjEntry) == 16);
    const std::size_t oldCapacity = capacity_;
    std::size_t capacity = oldCapacity == 0 ? 64 : 2 * oldCapacity;
    while (capacity < least) capacity *= 2;
    LargeBlock old = std::exchange(memory_, LargeBlock(capacity * sizeof(ObjEntry)));
    capacity_ = capacity;
    std::memset(memory_.data(), 0, capacity_ * sizeof(ObjEntry));
    ObjEntry* slots = this->slots();
    const std::size_t mask = capacity_ - 1;
    const ObjEntry* oldSlots = reinterpret_cast<const ObjEntry*>(old.data());
    for (std::size_t k = 0; k < oldCapacity; ++k) {
        if (!oldSlots[k].obj) continue;
        std::size_t i = slotOf(oldSlots[k].obj);
        while (slots[i].obj) i = (i + 1) & mask;
        slots[i] = oldSlots[k];
    }
}

} // namespace Ko::Kest::Xml::detail
