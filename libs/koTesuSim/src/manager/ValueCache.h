// The expressions of declared states' value texts that one compile keeps, so
// that a text met again for a state of the same kind is not parsed again.
#pragma once

#include <koTesuSim/expr/Expr.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Ko::Tesu::Sim::detail {

/// Expressions whose values their texts alone give, by text and by the kind
/// of state that was set from them without an error. The trees are shared
/// by the states set from them: a state takes the value, never the tree.
/// Holds at most MaxEntries, so that a compile whose texts all differ keeps
/// no more trees alive than that. Used by the compiler's thread only.
class ValueCache {
public:
    /// The kind of values of a state as the assignment of a value reads it:
    /// a primitive type id, or that of the elements plus NumTypeIds for an
    /// array; NoKind for anything else, whose values are not kept.
    using Kind = std::uint32_t;
    static constexpr Kind NoKind = ~Kind(0);
    static constexpr std::size_t MaxEntries = 256;

    struct Entry {
        RefT<Expr> expr;
        std::vector<double> steps; //!< what the text's compile reported to the progress
    };

    /// The entry kept for `text` and `kind`; null when there is none.
    const Entry* find(const std::string& text, Kind kind) const {
        const auto found = texts_.find(text);
        if (found == texts_.end()) return nullptr;
        for (const auto& [k, entry] : found->second)
            if (k == kind) return &entry;
        return nullptr;
    }

    /// Keeps `entry` for `text` and `kind`, which have none; all entries
    /// are let go first when MaxEntries are kept.
    void keep(const std::string& text, Kind kind, Entry entry) {
        if (size_ >= MaxEntries) {
            texts_.clear();
            size_ = 0;
        }
        texts_[text].emplace_back(kind, std::move(entry));
        ++size_;
    }

    std::size_t size() const noexcept { return size_; }

private:
    // A text is mostly set into states of one kind: its kinds are a short
    // list, searched in order.
    std::unordered_map<std::string, std::vector<std::pair<Kind, Entry>>> texts_;
    std::size_t size_ = 0;
};

} // namespace Ko::Tesu::Sim::detail
