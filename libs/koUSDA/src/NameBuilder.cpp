/*
 * Hands out unique names by keeping the key of each one in counts_, with the last counter tried
 * for it as a stem. make cleans the request, cuts it to maxSize_ and tries to insert it; on a
 * collision it raises the stem's counter until an insertion succeeds. key decides which names are
 * equal, while the returned text keeps the request's own case.
 */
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

// Room for "_" and the decimal digits of any counter.
constexpr std::size_t nameCounterRoom = 11;

// Appended rather than "_" + text: GCC 12 at -O3 warns wrongly of an
// overlapping copy in that operator.
std::string counterSuffix(std::uint32_t count) {
    std::string suffix(1, '_');
    suffix += uintToStr(count);
    return suffix;
}

} // namespace

// maxSize_ is computed from base_, so base_ must stay declared before it. The floor keeps the base
// and its counter whole: "image" has 5 bytes, so a maximum of 3 becomes 5 + 11 = 16.
NameBuilder::NameBuilder(std::string base, Case nameCase, std::size_t maxSize)
    : base_(std::move(base)),
      case_(nameCase),
      maxSize_(maxSize < base_.size() + nameCounterRoom ? base_.size() + nameCounterRoom : maxSize) {
    counts_.emplace(key(base_), 0u);
}

NameBuilder::NameBuilder(NameBuilder&& other) noexcept
    : base_(other.base_), case_(other.case_), maxSize_(other.maxSize_), counts_(std::move(other.counts_)) {
    // A moved-from map has unspecified contents; clearing it makes size() 0.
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

std::string NameBuilder::fitted(const std::string& stem, const std::string& suffix) const {
    if (stem.size() + suffix.size() <= maxSize_) return stem + suffix;
    // Only the stem is cut, as a cut counter could repeat a name: with a maximum of 14,
    // "abcdefghijklmn" and "_1" give "abcdefghijkl_1".
    return stem.substr(0, maxSize_ - suffix.size()) + suffix;
}

std::string NameBuilder::make(const std::string& name) {
    std::string stem;
    std::string candidate;
    if (name.empty()) {
        stem = base_;
        std::uint32_t& count = counts_[key(base_)];
        ++count;
        candidate = fitted(base_, counterSuffix(count));
    } else {
        stem = fitted(makeValid(name), std::string());
        candidate = stem;
    }
    // This can fail for an empty request too, when "Body_1" was requested by that name before; the
    // loop then goes on with the base's counter.
    if (counts_.emplace(key(candidate), 0u).second) return candidate;
    const std::string stemKey = key(stem);
    for (;;) {
        std::uint32_t& count = counts_[stemKey];
        ++count;
        candidate = fitted(stem, counterSuffix(count));
        // Starting at 1 instead of 0 makes a later request for "a_b_1" itself go on with
        // "a_b_1_2".
        if (counts_.emplace(key(candidate), 1u).second) return candidate;
    }
}

} // namespace Ko::USD::A
