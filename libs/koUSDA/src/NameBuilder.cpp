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

NameBuilder::NameBuilder(std::string base, Case nameCase) : base_(std::move(base)), case_(nameCase) {
    counts_.emplace(key(base_), 0u);
}

NameBuilder::NameBuilder(NameBuilder&& other) noexcept
    : base_(other.base_), case_(other.case_), counts_(std::move(other.counts_)) {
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

std::string NameBuilder::key(const std::string& name) const {
    if (case_ == Case::Sensitive) return name;
    std::string lowered = name;
    for (char& c : lowered)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return lowered;
}

std::string NameBuilder::make(const std::string& name) {
    std::string stem;
    std::string candidate;
    if (name.empty()) {
        stem = base_;
        std::uint32_t& count = counts_[key(base_)];
        ++count;
        candidate = base_ + "_" + uintToStr(count);
    } else {
        stem = makeValid(name);
        candidate = stem;
    }
    if (counts_.emplace(key(candidate), 0u).second) return candidate;
    const std::string stemKey = key(stem);
    for (;;) {
        std::uint32_t& count = counts_[stemKey];
        ++count;
        candidate = stem + "_" + uintToStr(count);
        if (counts_.emplace(key(candidate), 1u).second) return candidate;
    }
}

} // namespace Ko::USD::A
