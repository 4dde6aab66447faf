#include <koUSDA/NameBuilder.h>

#include <koUtil/String.h>

#include <utility>

namespace Ko::USD::A {

namespace {

// ASCII only: prim names are identifiers in USD's grammar, whatever locale
// the process runs under.
bool isNameByte(char c) {
    return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

} // namespace

NameBuilder::NameBuilder(std::string base) : base_(std::move(base)) { counts_.emplace(base_, 0u); }

NameBuilder::NameBuilder(NameBuilder&& other) noexcept : base_(other.base_), counts_(std::move(other.counts_)) {
    other.counts_.clear();
}

NameBuilder::~NameBuilder() = default;

std::string NameBuilder::makeValid(const std::string& name) {
    std::string valid = name;
    for (char& c : valid)
        if (!isNameByte(c)) c = '_';
    if (!valid.empty() && valid[0] >= '0' && valid[0] <= '9') valid[0] = '_';
    return valid;
}

std::string NameBuilder::make(const std::string& name) {
    std::string stem;
    std::string candidate;
    if (name.empty()) {
        stem = base_;
        std::uint32_t& count = counts_[base_];
        ++count;
        candidate = base_ + "_" + uintToStr(count);
    } else {
        stem = makeValid(name);
        candidate = stem;
    }
    if (counts_.emplace(candidate, 0u).second) return candidate;
    for (;;) {
        std::uint32_t& count = counts_[stem];
        ++count;
        candidate = stem + "_" + uintToStr(count);
        if (counts_.emplace(candidate, 1u).second) return candidate;
    }
}

} // namespace Ko::USD::A
