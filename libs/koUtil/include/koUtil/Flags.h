// A plain word of flag bits that classes inherit beside Ko::Class; each class
// gives the bits their meaning.
#pragma once

#include <cstdint>

namespace Ko {

class Flags {
public:
    Flags(std::uint32_t flags = 0) noexcept : flags_(flags) {}

    std::uint32_t getFlags() const noexcept { return flags_; }
    /// True when any bit of mask is set.
    bool testFlags(std::uint32_t mask) const noexcept { return (flags_ & mask) != 0; }
    /// True when every bit of mask is set.
    bool testAllFlags(std::uint32_t mask) const noexcept { return (flags_ & mask) == mask; }

    void setFlags(std::uint32_t mask) noexcept { flags_ |= mask; }
    void clearFlags(std::uint32_t mask) noexcept { flags_ &= ~mask; }
    void setFlags(std::uint32_t mask, bool on) noexcept { on ? setFlags(mask) : clearFlags(mask); }
    void assignFlags(std::uint32_t flags) noexcept { flags_ = flags; }

    /// Sets the bits of mask for its scope and puts back what they were at the
    /// end, leaving every other bit as it stands then. Used as re-entry guard.
    class Guard {
    public:
        Guard(Flags& flags, std::uint32_t mask) noexcept : flags_(&flags), mask_(mask), saved_(flags.flags_ & mask) {
            flags.flags_ |= mask;
        }
        ~Guard() { flags_->flags_ = saved_ | (flags_->flags_ & ~mask_); }
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;

    private:
        Flags* flags_;
        std::uint32_t mask_;
        std::uint32_t saved_;
    };

private:
    std::uint32_t flags_;
};

} // namespace Ko
