#include "xml/WriterOutput.h"

#include <algorithm>
#include <cerrno>

namespace Ko::Kest::Xml::detail {

Output::Output(std::function<bool(std::string_view)> sink, std::size_t maxSize)
    : sink_(std::move(sink)), own_(std::make_unique_for_overwrite<char[]>(FileBuffer)), maxSize_(maxSize) {
    buf_ = own_.get();
    cap_ = FileBuffer;
}

Output::Output(std::string& text, std::size_t maxSize) : text_(&text), maxSize_(maxSize) {
    text.clear();
    text.resize(1 << 16);
    buf_ = text.data();
    cap_ = text.size();
}

void Output::makeRoom(std::size_t want) {
    if (done_ + pos_ > maxSize_) throw OutputStopped{EFBIG};
    if (text_) {
        // Doubling: the copies of the text while it grows add up to less
        // than its final size.
        text_->resize(std::max(2 * cap_, pos_ + want));
        buf_ = text_->data();
        cap_ = text_->size();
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
        text_->resize(pos_);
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
