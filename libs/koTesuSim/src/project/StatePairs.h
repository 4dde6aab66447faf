// The walk over the states of two nodes that mirror each other, and the
// typed dispatch of each pair: the image updates and the simulation's
// take-over of viewer edits look at a state's type once and then run the code
// of that value type.
#pragma once

#include <koTesuSim/core/Node.h>
#include <koTesuSim/core/StateArrayT.h>
#include <koTesuSim/core/StateT.h>
#include <koTesuSim/core/TypeArray.h>
#include <koTesuSim/flow/Buffer.h>
#include <koTesuSim/flow/Ctrl.h>
#include <koTesuSim/flow/Object.h>
#include <koTesuSim/flow/Operation.h>
#include <koTesuSim/flow/PortDrv.h>
#include <koTesuSim/flow/Sensor.h>
#include <koTesuSim/kinematics/Body.h>
#include <koTesuSim/kinematics/Joint.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

namespace Ko::Tesu::Sim::detail {

template <unsigned N>
using PrimId = std::integral_constant<unsigned, N>;

template <class F, unsigned... Ns>
inline void visitPrimIds(unsigned id, F& f, std::integer_sequence<unsigned, Ns...>) {
    (void)((id == Ns && (f(PrimId<Ns>()), true)) || ...);
}

/// Calls f(PrimId<N>()) for the primitive type id N that equals `id`;
/// nothing for any other id.
template <class F>
inline void visitPrim(unsigned id, F&& f) {
    visitPrimIds(id, f, std::make_integer_sequence<unsigned, NumTypePrim>());
}

/// The class of the nodes that a value of node type N points to.
template <unsigned N>
using NodeClassOf = typename TypePrimTrait<N>::Value::element_type;

/// Calls scalar(PrimId<N>(), s, i) when `s` and `i` are both scalar states
/// of primitive type N, array(PrimId<N>(), s, i) when both are array states
/// with elements of type N, each with the states cast to their class; a pair
/// of any other kind, or of two kinds, is left alone. `s` decides the type.
template <class Scalar, class Array>
void visitStatePair(State& s, State& i, Scalar&& scalar, Array&& array) {
    const Type& type = s.getType();
    const TypeId id = type.getId();
    if (id < NumTypePrim) {
        visitPrim(id, [&](auto n) {
            using S = StateT<TypePrimT<decltype(n)::value>>;
            auto* ts = dynamic_cast<S*>(&s);
            auto* ti = dynamic_cast<S*>(&i);
            if (ts && ti) scalar(n, *ts, *ti);
        });
    } else if (id == TypeIdArray) {
        const Type* elem = static_cast<const TypeArray&>(type).getElemType().get();
        if (!elem) return;
        visitPrim(elem->getId(), [&](auto n) {
            if constexpr (decltype(n)::value != TypeIdPortDrv) {
                using S = StateArrayT<TypePrimT<decltype(n)::value>>;
                auto* ts = dynamic_cast<S*>(&s);
                auto* ti = dynamic_cast<S*>(&i);
                if (ts && ti) array(n, *ts, *ti);
            }
        });
    }
}

/// Calls f(sourceState, imageState) for each state name that both nodes
/// have, in name order. An image node has the names of the node that it
/// mirrors, so every pair is visited; a name that only one side has is
/// stepped over instead of pairing two different states.
template <class F>
void forEachStatePair(const Node& source, const Node& image, F&& f) {
    const Node::States& ss = source.getStates();
    const Node::States& is = image.getStates();
    auto s = ss.begin();
    auto i = is.begin();
    // A handler of a setter below may enter states on either node, which
    // may move any entry. The walk goes on at the entry that followed the
    // pair before the call, as it would over a map's iterators: no state
    // leaves a node that lives, so that entry is found again by its name.
    const auto nextOf = [](const Node::States& states, Node::States::const_iterator next) {
        return next != states.end() ? next->second : nullptr;
    };
    const auto placeOf = [](const Node::States& states, std::uint64_t changes, Node::States::const_iterator next,
                            const State* state) {
        if (states.getChanges() == changes) return next;
        return state ? states.lowerBound(state->getName()) : states.end();
    };
    while (s != ss.end() && i != is.end()) {
        const char* sourceName = s->first;
        const char* imageName = i->first;
        const int order = sourceName == imageName ? 0 : std::strcmp(sourceName, imageName);
        if (order < 0) {
            ++s;
        } else if (order > 0) {
            ++i;
        } else {
            State& sourceState = *s->second;
            State& imageState = *i->second;
            const std::uint64_t sourceChanges = ss.getChanges();
            const std::uint64_t imageChanges = is.getChanges();
            const State* sourceNext = nextOf(ss, ++s);
            const State* imageNext = nextOf(is, ++i);
            f(sourceState, imageState);
            s = placeOf(ss, sourceChanges, s, sourceNext);
            i = placeOf(is, imageChanges, i, imageNext);
        }
    }
}

} // namespace Ko::Tesu::Sim::detail
