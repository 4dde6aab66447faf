// Ko::USD::A::NameBuilder: turns arbitrary model names into prim names that
// are valid in USD and unique within one builder.
//
//     NameBuilder names("Body");
//     names.make("");       // "Body_1"
//     names.make("a b");    // "a_b"
//     names.make("a b");    // "a_b_1"
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

namespace Ko::USD::A {

class NameBuilder {
public:
    /// Whether names that differ only in the case of ASCII letters count as
    /// one: they do for names of files, which a file system that ignores
    /// case (Windows) would make one file.
    enum class Case { Sensitive, Insensitive };

    /// The most bytes of a file name that the file systems take (a name is
    /// ASCII, so bytes and UTF-16 units are one).
    static constexpr std::size_t FileNameMax = 255;
    /// No bound on the size of a name.
    static constexpr std::size_t NoMaxSize = std::size_t(-1);

    /// The base answers empty requests and is reserved: no request receives
    /// the bare base. No name handed out is longer than `maxSize` bytes (at
    /// least the base's size and room for a counter): a name that becomes
    /// part of a file name must leave that file name short enough to make.
    explicit NameBuilder(std::string base, Case nameCase = Case::Sensitive, std::size_t maxSize = NoMaxSize);
    /// Copies the base and takes over the names; `other` is left with no
    /// names at all.
    NameBuilder(NameBuilder&& other) noexcept;
    NameBuilder(const NameBuilder&) = delete;
    NameBuilder& operator=(const NameBuilder&) = delete;
    NameBuilder& operator=(NameBuilder&&) = delete;
    ~NameBuilder();

    /// A name made of "_" and ASCII letters and digits, not starting with a
    /// digit, that this builder has not handed out before. Each other byte
    /// of `name` becomes "_" (one per byte of a UTF-8 character); an empty
    /// name gives the base, "_" and a counter. Collisions get "_" and the
    /// next counter of their stem; with Case::Insensitive a name collides
    /// also with one that differs only in case ("Wood" after "wood" gives
    /// "Wood_1"). The result keeps the case of the request. A name longer
    /// than the builder's maximum keeps its first bytes, and its counter
    /// takes the place of the last ones.
    std::string make(const std::string& name);

    const std::string& getBase() const { return base_; }
    /// The number of names handed out or reserved (the base counts).
    std::size_t size() const { return counts_.size(); }

    /// `name` with every byte other than "_", an ASCII letter or digit
    /// replaced by "_", and a leading digit replaced by "_".
    static std::string makeValid(const std::string& name);

private:
    /// The key of `name` in counts_: the name itself, or with
    /// Case::Insensitive its ASCII letters lowered.
    std::string key(const std::string& name) const;

    /// The first bytes of `stem` and `suffix`, at most maxSize_ bytes.
    std::string fitted(const std::string& stem, const std::string& suffix) const;

    std::string base_;
    Case case_;
    std::size_t maxSize_;
    std::map<std::string, std::uint32_t> counts_;
};

} // namespace Ko::USD::A
