// Tuple and struct values: small value objects that share one
// reference-counted block of packed members.
#pragma once

#include <koTesuSim/core/Packed.h>
#include <koTesuSim/core/TypeTuple.h>

#include <cstdint>

namespace Ko::Tesu::Sim {

namespace detail {
/// The shared block of a tuple: its header, then the members' packed
/// storage, zero-filled at creation.
struct TupleBlock {
    RefT<TypeTuple> type;
    std::int32_t refs = 1; //!< the values sharing the block; one thread at a time

    char* storage() noexcept { return reinterpret_cast<char*>(this + 1); }
};

/// The plain field of a tuple value, which packed storage holds as bytes.
struct TupleRep {
    TupleBlock* block = nullptr;
};
} // namespace detail

/// A tuple or struct value. The default value has no block.
class Tuple {
public:
    Tuple() noexcept = default;
    /// A new block holding the zero value of each member; every member type
    /// must be set. The creator then writes member i at getData() +
    /// type->getOffset(i).
    explicit Tuple(const RefT<TypeTuple>& type);
    Tuple(const Tuple& other) noexcept;
    Tuple(Tuple&& other) noexcept;
    ~Tuple() { clear(); }

    Tuple& operator=(const Tuple& other) noexcept;
    Tuple& operator=(Tuple&& other) noexcept;

    /// False when either has no block; else the members compared pairwise
    /// by this value's member types.
    bool operator==(const Tuple& other) const;

    /// The members' storage; null for the default value.
    char* getData() const noexcept { return rep_.block ? rep_.block->storage() : nullptr; }
    /// The type; empty for the default value.
    const RefT<TypeTuple>& getType() const noexcept;
    /// The values sharing the block (this one among them); 0 without one.
    std::int32_t getNumShares() const noexcept { return rep_.block ? rep_.block->refs : 0; }

    /// The plain field, as packed storage holds it.
    using Rep = detail::TupleRep;

private:
    friend struct detail::PackedShared<Tuple>;

    void clear() noexcept {
        if (rep_.block) release();
    }
    void release() noexcept;

    detail::TupleRep rep_;
};

/// Tuple values in packed storage are their plain fields.
template <>
struct Packed<Tuple> : detail::PackedShared<Tuple> {};

} // namespace Ko::Tesu::Sim
