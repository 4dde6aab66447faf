#pragma once
// A plain word of flag bits that classes inherit beside Ko::Class; each class
// gives the bits their meaning.

#include <cstdint>

namespace Ko {

class Flags {
public:
    Flags(std::uint32_t flags = 0) noexcept : m_flags(flags) {}

    std::uint32_t getFlags() const noexcept { return m_flags; }
    // True when any bit of mask is set.
    bool testFlags(std::uint32_t mask) const noexcept { return (m_flags & mask) != 0; }
    // True when every bit of mask is set.
    bool testAllFlags(std::uint32_t mask) const noexcept { return (m_flags & mask) == mask; }

    void setFlags(std::uint32_t mask) noexcept { m_flags |= mask; }
    void clearFlags(std::uint32_t mask) noexcept { m_flags &= ~mask; }
    void setFlags(std::uint32_t mask, bool on) noexcept { on ? setFlags(mask) : clearFlags(mask); }
    void assignFlags(std::uint32_t flags) noexcept { m_flags = flags; }

    // Sets the bits of mask for its scope and puts back what they were at the
    // end, leaving every other bit as it stands then. Used as re-entry guard.
    class Guard {
    public:
        Guard(Flags& flags, std::uint32_t mask) noexcept
            : m_flags(&flags), m_mask(mask), m_saved(flags.m_flags & mask)
        {
            flags.m_flags |= mask;
        }
        ~Guard() { m_flags->m_flags = m_saved | (m_flags->m_flags & ~m_mask); }
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;

    private:
        Flags* m_flags;
        std::uint32_t m_mask;
        std::uint32_t m_saved;
    };

private:
    std::uint32_t m_flags;
};

} // namespace Ko
