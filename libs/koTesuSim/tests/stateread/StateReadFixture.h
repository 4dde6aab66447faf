// A node with a state and a state array of every type, two values of every
// type, and read nodes built over leaves that the tests change.
#pragma once

#include <koTesuSim/core/StateFactory.h>
#include <koTesuSim/stateread/ExprFuncGetStateArray.h>

#include "support/Scalars.h"
#include "support/SimSink.h"
#include "support/TestNodes.h"
#include "support/TestStates.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace Ko::Tesu::Sim::StateReadTest {

using NodeLeaf = TestSupport::LeafT<TypeIdNode>;
using NameLeaf = TestSupport::LeafT<TypeIdString>;

/// "s<N>" or "a<N>".
inline std::string nameOf(char kind, unsigned n) { return kind + std::to_string(n); }

/// A TestAny with "s0" ... "s30" and "a0" ... "a30" (no "a28": port drivers
/// have no array state), and two nodes of every node kind.
struct StateReadFixture : ::testing::Test {
    TestSupport::TestManager manager;
    TestSupport::SimSink sink;
    RefT<TestSupport::TestAny> holder = TestSupport::TestAny::make(manager.getProject(), "holder");
    std::array<std::array<RefT<Node>, 9>, 2> kinds;

    StateReadFixture() {
        for (unsigned n = 0; n < NumTypePrim; ++n) {
            newState(SrcRef(), *holder, nameOf('s', n).c_str(), false, TypeId(n), RefT<Expr>(), sink.errors);
            if (n != TypeIdPortDrv)
                newStateArray(SrcRef(), *holder, nameOf('a', n).c_str(), false, TypeId(n), RefT<Expr>(), sink.errors);
        }
        for (auto& set : kinds)
            for (unsigned i = 0; i < 9; ++i) set[i] = TestSupport::makeNodeOfKind(TypeIdNode + i);
    }
    ~StateReadFixture() override { TestSupport::destroyNode(holder); }

    template <unsigned N>
    StateT<TypePrimT<N>>& state() {
        return static_cast<StateT<TypePrimT<N>>&>(*holder->getStates().at(nameOf('s', N).c_str()));
    }
    template <unsigned N>
    StateArrayT<TypePrimT<N>>& array() {
        return static_cast<StateArrayT<TypePrimT<N>>&>(*holder->getStates().at(nameOf('a', N).c_str()));
    }

    /// Value k (1 or 2) of type N, unlike the zero value and each other.
    template <unsigned N>
    typename TypePrimT<N>::Value sample(unsigned k) const {
        using V = typename TypePrimT<N>::Value;
        if constexpr (N == TypeIdBool) {
            return Bool(k == 1);
        } else if constexpr (N <= TypeIdDouble) {
            return V(k + 4);
        } else if constexpr (N == TypeIdString) {
            return "text" + std::to_string(k);
        } else if constexpr (N < TypeIdNode) {
            using S = std::conditional_t<N % 2 == 0, float, double>;
            std::array<S, sizeof(V) / sizeof(S)> comps;
            for (unsigned i = 0; i < comps.size(); ++i) comps[i] = S(k * 10 + i);
            V v;
            std::memcpy(static_cast<void*>(&v), comps.data(), sizeof v);
            return v;
        } else {
            using C = typename V::element_type;
            return V(dynamic_cast<C*>(kinds[k - 1][N - TypeIdNode].get()));
        }
    }

    /// A read node of class C over `node` and `name`, reported at line 7.
    template <class C>
    RefT<C> reader(const RefT<Expr>& node, const RefT<Expr>& name) {
        return RefT<C>(new C(manager, TestSupport::at(7), {node, name}, sink.errors));
    }

    Expr::Context context() { return Expr::Context{&manager, manager.getStep(), manager.dtSimStep.get()}; }
};

template <unsigned N>
bool same(const typename TypePrimT<N>::Value& a, const typename TypePrimT<N>::Value& b) {
    return detail::sameValue<N>(a, b);
}

/// Whether `array` holds `values`, element for element.
template <unsigned N>
bool holds(const Array& array, const std::vector<typename TypePrimT<N>::Value>& values) {
    using V = typename TypePrimT<N>::Value;
    if (array.getNum() != values.size()) return false;
    for (std::uint32_t i = 0; i < array.getNum(); ++i)
        if (!same<N>(V(array.get<V>(i)), values[i])) return false;
    return true;
}

/// Calls f.template operator()<N>() for N = 0 to 30.
template <class F>
void forEachPrim(F&& f) {
    [&]<unsigned... N>(std::integer_sequence<unsigned, N...>) { (f.template operator()<N>(), ...); }
    (std::make_integer_sequence<unsigned, NumTypePrim>());
}

} // namespace Ko::Tesu::Sim::StateReadTest
