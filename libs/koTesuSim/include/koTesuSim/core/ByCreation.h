// Sets and maps of nodes in the order in which the nodes were made, so that
// walking them gives the same order in every run.
#pragma once

#include <koTesuSim/core/Node.h>

#include <cstdint>
#include <map>
#include <set>

namespace Ko::Tesu::Sim {

/// A weak pointer to a node beside the node's creation number, taken when
/// the entry was made: the entry keeps its place in its set when the node
/// dies, where a key read through the pointer would change under the set.
template <class X>
struct CreationEntryT {
    std::uint64_t number = 0; //!< the node's creation number
    PtrT<X> node;             //!< null once the node is gone

    CreationEntryT() = default;
    explicit CreationEntryT(X& x) : number(x.getCreationNumber()), node(&x) {}

    X* get() const noexcept { return node.get(); }
};

/// The order of creation entries by creation number. Transparent: a node's
/// creation number finds its entry.
struct ByCreation {
    using is_transparent = void;

    template <class X, class Y>
    bool operator()(const CreationEntryT<X>& a, const CreationEntryT<Y>& b) const noexcept {
        return a.number < b.number;
    }
    template <class X>
    bool operator()(const CreationEntryT<X>& a, std::uint64_t b) const noexcept {
        return a.number < b;
    }
    template <class X>
    bool operator()(std::uint64_t a, const CreationEntryT<X>& b) const noexcept {
        return a < b.number;
    }
};

/// Nodes of class X in the order of their creation.
template <class X>
using CreationSetT = std::set<CreationEntryT<X>, ByCreation>;
/// Values keyed by nodes of class K, in the order of the nodes' creation.
template <class K, class V>
using CreationMapT = std::map<CreationEntryT<K>, V, ByCreation>;

} // namespace Ko::Tesu::Sim
