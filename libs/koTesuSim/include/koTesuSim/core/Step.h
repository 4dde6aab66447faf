// The step stamp: the simulation counts its steps, and nodes and states
// remember in which step they last changed.
#pragma once

#include <cstdint>

namespace Ko::Tesu::Sim {

/// A step number. Numbers wrap around after the largest 32-bit value, and
/// comparisons are plain unsigned comparisons of the numbers.
class Step {
public:
    Step() noexcept = default;
    /// The stamp of step `num` (a trace that resumes at a recorded step).
    explicit Step(std::uint32_t num) noexcept : num_(num) {}
    Step(const Step&) noexcept = default;
    Step& operator=(const Step&) noexcept = default;
    ~Step() = default;

    /// The next step (after 2^32 - 1 comes 0).
    Step& operator++() noexcept {
        ++num_;
        return *this;
    }
    std::uint32_t get() const noexcept { return num_; }
    /// This number is lower than the other's.
    bool isOlderThan(const Step& other) const noexcept { return num_ < other.num_; }
    /// This number is higher than the other's.
    bool isNewerThan(const Step& other) const noexcept { return other.num_ < num_; }

private:
    std::uint32_t num_ = 0;
};

} // namespace Ko::Tesu::Sim
