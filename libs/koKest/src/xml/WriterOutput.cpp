// The output buffer and the object table of the object-file writer.
#include "xml/WriterOutput.h"

#include <koUtil/Memory.h>

#include <algorithm>
#include <cerrno>
#include <new>

namespace Ko::Kest::Xml::detail {

namespace {

/// Large pages: blocks of this size and more are aligned to them.
constexpr std::size_t LargePage = std::size_t(1) << 21;
/// The first block of a string's text, and the largest.
constexpr std::size_t FirstBlock = std::size_t(1) << 16;
constexpr std::size_t MaxBlock = std::size_t(1) << 25;

} // namespace

Output::Output(std::function<bool(std::string_view)> sink, std::size_t maxSize)
    : sink_(std::move(sink)), own_(std::make_unique_for_overwrite<char[]>(FileBuffer)), maxSize_(maxSize) {
    buf_ = own_.get();
    cap_ = FileBuffer;
}

Output::Output(std::string& text, std::size_t maxSize) : text_(&text), maxSize_(maxSize) {}

Output::~Output() {
    for (const Block& block : blocks_) freeBlock(block);
}

void Output::freeBlock(const Block& block) {
    if (block.size >= LargePage)
        ::operator delete[](block.data, std::align_val_t(LargePage));
    else
        ::operator delete[](block.data);
}

void Output::newBlock(std::size_t want) {
    if (!blocks_.empty()) blocks_.back().used = pos_;
    // Room for the entry first: the block is not lost when that fails.
    if (blocks_.size() == blocks_.capacity()) blocks_.reserve(2 * blocks_.size() + 8);
    std::size_t size = blocks_.empty() ? FirstBlock : std::min(2 * blocks_.back().size, MaxBlock);
    size = std::max(size, want);
    char* data = nullptr;
    if (size >= LargePage) {
        size = (size + LargePage - 1) & ~(LargePage - 1);
        data = static_cast<char*>(::operator new[](size, std::align_val_t(LargePage)));
        adviseLargePages(data, size);
    } else {
        data = static_cast<char*>(::operator new[](size));
    }
    blocks_.push_back(Block{data, size, 0});
    buf_ = data;
    cap_ = size;
    pos_ = 0;
}

void Output::makeRoom(std::size_t want) {
    if (done_ + pos_ > maxSize_) throw OutputStopped{EFBIG};
    if (text_) {
        done_ += pos_;
        newBlock(want);
        return;
    }
    if (pos_ != 0 && !sink_(std::string_view(buf_, pos_))) throw OutputStopped{errno != 0 ? errno : EIO};
    done_ += pos_;
    pos_ = 0;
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

void Output::finish() {
    if (done_ + pos_ > maxSize_) throw OutputStopped{EFBIG};
    if (text_) {
        if (!blocks_.empty()) blocks_.back().used = pos_;
        std::string text;
        text.reserve(done_ + pos_);
        adviseLargePages(text.data(), done_ + pos_);
        for (const Block& block : blocks_) text.append(block.data, block.used);
        text_->swap(text);
        return;
    }
    if (pos_ != 0 && !sink_(std::string_view(buf_, pos_))) throw OutputStopped{errno != 0 ? errno : EIO};
    done_ += pos_;
    pos_ = 0;
}

std::size_t ObjTable::locate(const Object* obj) const {
    if (!obj || slots_.empty()) return NoSlot;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = slotOf(obj);; i = (i + 1) & mask) {
        if (slots_[i].obj == obj) return i;
        if (!slots_[i].obj) return NoSlot;
    }
}

ObjEntry& ObjTable::insert(const ObjEntry& entry) {
    // At most half full, so probe runs stay short.
    if (2 * (size_ + 1) > slots_.size()) grow();
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = slotOf(entry.obj);
    while (slots_[i].obj) i = (i + 1) & mask;
    slots_[i] = entry;
    ++size_;
    return slots_[i];
}

std::pair<ObjEntry*, bool> ObjTable::findOrInsert(Object* obj) {
    if (2 * (size_ + 1) > slots_.size()) grow();
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = slotOf(obj);
    for (; slots_[i].obj; i = (i + 1) & mask)
        if (slots_[i].obj == obj) return {&slots_[i], false};
    slots_[i].obj = obj;
    ++size_;
    return {&slots_[i], true};
}

void ObjTable::grow() {
    std::vector<ObjEntry> old(slots_.empty() ? 64 : 2 * slots_.size());
    old.swap(slots_);
    const std::size_t mask = slots_.size() - 1;
    for (const ObjEntry& slot : old) {
        if (!slot.obj) continue;
        std::size_t i = slotOf(slot.obj);
        while (slots_[i].obj) i = (i + 1) & mask;
        slots_[i] = slot;
    }
}

} // namespace Ko::Kest::Xml::detail
