// A simulation cell that carries every kind of state a trace frame carries:
// nodes of all eight lists, and on one body and on the object a declared
// state of every scalar type and every array type, whose values change from
// step to step (signed zeros, NaNs, long texts and empty references among
// them), with bodies joining and leaving. And the project as text, state by
// state and exactly, for comparing two decodings of its frames.
#pragma once

#include <koTesuSim/core/StateArrayT.h>
#include <koTesuSim/core/StateFactory.h>
#include <koTesuSim/core/StateT.h>
#include <koTesuSim/core/TypeArray.h>
#include <koTesuSim/flow/Buffer.h>
#include <koTesuSim/flow/Ctrls.h>
#include <koTesuSim/flow/Object.h>
#include <koTesuSim/flow/Operations.h>
#include <koTesuSim/flow/PortDrv.h>
#include <koTesuSim/flow/Sensors.h>
#include <koTesuSim/kinematics/Body.h>
#include <koTesuSim/kinematics/JointKinds.h>
#include <koTesuSim/manager/Manager.h>
#include <koTesuSim/project/Project.h>
#include <koUtil/ErrorManager.h>
#include <koUtil/Log.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <sstream>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace KoTest {

namespace kinds {

namespace Sim = Ko::Tesu::Sim;

/// Calls f(std::integral_constant<unsigned, N>()) for the type id N = id.
template <class F, unsigned... Ns>
void visitTypeIdIn(unsigned id, F&& f, std::integer_sequence<unsigned, Ns...>) {
    ((id == Ns ? (f(std::integral_constant<unsigned, Ns>()), 0) : 0), ...);
}
template <class F>
void visitTypeId(unsigned id, F&& f) {
    visitTypeIdIn(id, f, std::make_integer_sequence<unsigned, Sim::NumTypePrim>());
}

template <unsigned N>
constexpr bool IsShape = N >= Sim::TypeIdVec2F&& N <= Sim::TypeIdMat4x4;

/// The nodes that references point to, by the type id of the reference.
struct Targets {
    std::vector<std::vector<Sim::Node*>> of = std::vector<std::vector<Sim::Node*>>(Sim::NumTypePrim);
};

/// A value of type N for step `k`: the same for two steps in a row now and
/// then, with signed zeros, NaNs, long texts and empty references among them.
template <unsigned N>
typename Sim::TypePrimT<N>::Value valueAt(unsigned k, unsigned salt, const Targets& targets) {
    using V = typename Sim::TypePrimT<N>::Value;
    const unsigned s = (k / 2) * 7 + salt * 3;
    if constexpr (N == Sim::TypeIdBool) {
        return Ko::Bool(s % 3 == 0);
    } else if constexpr (N == Sim::TypeIdFloat || N == Sim::TypeIdDouble) {
        if (s % 11 == 4) return V(-0.0);
        if (s % 13 == 5) return std::numeric_limits<V>::quiet_NaN();
        return V(0.1) * V(s) - V(2.5);
    } else if constexpr (N <= Sim::TypeIdUInt64) {
        return static_cast<V>(std::int64_t(s) * 977 - 5000 + (N >= Sim::TypeIdInt64 ? std::int64_t(s) << 40 : 0));
    } else if constexpr (N == Sim::TypeIdString) {
        return std::string(s % 5 * 4, char('a' + s % 26));
    } else if constexpr (IsShape<N>) {
        using C = std::conditional_t<N % 2 == 0, float, double>;
        C comps[sizeof(V) / sizeof(C)];
        for (std::size_t i = 0; i < std::size(comps); ++i) comps[i] = C(0.3) * C(s + i) - C(i % 3);
        if (s % 11 == 7) comps[0] = std::numeric_limits<C>::quiet_NaN();
        if (s % 13 == 5) comps[1] = C(-0.0);
        V v;
        std::memcpy(&v, comps, sizeof v);
        return v;
    } else {
        const std::vector<Sim::Node*>& nodes = targets.of[N];
        const std::size_t pick = s % (nodes.size() + 1);
        using Target = typename V::element_type;
        return pick == nodes.size() ? V() : V(static_cast<Target*>(nodes[pick]));
    }
}

/// Sets the declared state `name` of type id N (an array of N when `array`).
template <unsigned N>
void setKind(Sim::Node& node, const std::string& name, bool array, const Sim::Step& step, unsigned k, unsigned salt,
             const Targets& targets) {
    Sim::State& state = *node.getStates().at(name.c_str());
    if (!array) {
        static_cast<Sim::StateT<Sim::TypePrimT<N>>&>(state).set(step, valueAt<N>(k, salt, targets));
        return;
    }
    if constexpr (N != Sim::TypeIdPortDrv) {
        std::vector<typename Sim::TypePrimT<N>::Value> values((k / 3 + salt) % 5);
        for (std::size_t i = 0; i < values.size(); ++i) values[i] = valueAt<N>(k + unsigned(i) * 2, salt, targets);
        static_cast<Sim::StateArrayT<Sim::TypePrimT<N>>&>(state).set(step, values);
    }
}

inline std::string nameOf(unsigned id, bool array) { return (array ? "a" : "s") + std::to_string(id); }

} // namespace kinds

/// The cell, stepped by the caller; one frame of a trace per step.
class SimKindsCell {
public:
    /// With `churn`, from step 12 on a body joins at every third step and
    /// the oldest body that joined leaves at every third step after that.
    explicit SimKindsCell(bool churn = false) : churn_(churn), manager_(1) {
        namespace Sim = Ko::Tesu::Sim;
        Sim::Project& p = manager_.getProject();
        for (int i = 0; i < 3; ++i) keep(body());
        keep(Ko::RefT<Sim::Node>(new Sim::JointRevolute(p, Sim::SrcRef())));
        keep(Ko::RefT<Sim::Node>(new Sim::JointFix(p, Sim::SrcRef())));
        keep(Ko::RefT<Sim::Node>(new Sim::Object(p, Sim::SrcRef())));
        keep(Ko::RefT<Sim::Node>(new Sim::Buffer(p, Sim::SrcRef())));
        keep(Ko::RefT<Sim::Node>(new Sim::Source(p, Sim::SrcRef())));
        keep(Ko::RefT<Sim::Node>(new Sim::Sink(p, Sim::SrcRef())));
        keep(Ko::RefT<Sim::Node>(new Sim::PortDrvUI(p, Sim::SrcRef(), "ui", "ui", true, true, {})));
        keep(Ko::RefT<Sim::Node>(new Sim::SensorDistance(p, Sim::SrcRef())));
        keep(Ko::RefT<Sim::Node>(new Sim::CtrlJointAxis(p, Sim::SrcRef())));
        // Every scalar kind and every array kind, declared on the first body
        // and on the object.
        for (Sim::Node* owner : {nodes_[0].get(), nodes_[5].get()})
            for (unsigned id = 0; id < Sim::NumTypePrim; ++id) {
                Sim::newState(Sim::SrcRef(), *owner, kinds::nameOf(id, false).c_str(), false, Sim::TypeId(id),
                              Ko::RefT<Sim::Expr>(), errors_);
                if (id != Sim::TypeIdPortDrv)
                    Sim::newStateArray(Sim::SrcRef(), *owner, kinds::nameOf(id, true).c_str(), false, Sim::TypeId(id),
                                       Ko::RefT<Sim::Expr>(), errors_);
            }
        EXPECT_EQ(errors_.getNum(), 0u);
    }

    Ko::Tesu::Sim::Manager& getManager() { return manager_; }

    /// One step: the declared states, the bodies' matrices and the joints'
    /// values change; a body joins at step 4 and the second one leaves at
    /// step 7 (and more with churn).
    void step() {
        namespace Sim = Ko::Tesu::Sim;
        manager_.incStep();
        ++steps_;
        const Sim::Step& now = manager_.getStep();
        manager_.tSim.set(Ko::Time(double(steps_) * 0.01));
        manager_.dtSimStep.set(Ko::Time(0, 10000000));
        if (steps_ == 4) keep(body());
        if (steps_ == 7)
            manager_.getProject().removeBody(Ko::RefT<Sim::Body>(static_cast<Sim::Body*>(nodes_[1].get())));
        if (churn_ && steps_ >= 12) {
            if (steps_ % 3 == 0) joined_.push_back(body());
            if (steps_ % 3 == 1 && joined_.size() > 1) {
                manager_.getProject().removeBody(Ko::RefT<Sim::Body>(static_cast<Sim::Body*>(joined_.front().get())));
                joined_.erase(joined_.begin());
            }
        }
        kinds::Targets targets;
        const Sim::Project& lists = manager_.getProject();
        for (Sim::Node* n = lists.getBodies().getFirst().get(); n; n = static_cast<Sim::Body*>(n)->getNext().get())
            targets.of[Sim::TypeIdBody].push_back(n);
        targets.of[Sim::TypeIdJoint] = {nodes_[3].get(), nodes_[4].get()};
        targets.of[Sim::TypeIdObject] = {nodes_[5].get()};
        targets.of[Sim::TypeIdBuffer] = {nodes_[6].get()};
        targets.of[Sim::TypeIdOperation] = {nodes_[7].get(), nodes_[8].get()};
        targets.of[Sim::TypeIdPortDrv] = {nodes_[9].get()};
        targets.of[Sim::TypeIdSensor] = {nodes_[10].get()};
        targets.of[Sim::TypeIdCtrl] = {nodes_[11].get()};
        targets.of[Sim::TypeIdNode] = {nodes_[3].get(), nodes_[6].get(), nodes_[11].get()};
        unsigned salt = 0;
        for (Sim::Node* owner : {nodes_[0].get(), nodes_[5].get()})
            for (unsigned id = 0; id < Sim::NumTypePrim; ++id)
                for (bool array : {false, true}) {
                    if (array && id == Sim::TypeIdPortDrv) continue;
                    kinds::visitTypeId(id, [&](auto n) {
                        kinds::setKind<decltype(n)::value>(*owner, kinds::nameOf(id, array), array, now, steps_, ++salt,
                                                           targets);
                    });
                }
        for (Sim::Node* n : targets.of[Sim::TypeIdBody]) {
            Ko::Matrix4x4T<double> m;
            m.m[12] = 0.25 * steps_;
            m.m[13] = -0.5 * (steps_ / 2);
            static_cast<Sim::Body*>(n)->getStateMat().set(now, m);
        }
        static_cast<Sim::JointRevolute&>(*nodes_[3]).getStateValue().set(now, 0.125 * (steps_ / 3));
    }

private:
    Ko::RefT<Ko::Tesu::Sim::Node> body() {
        return Ko::RefT<Ko::Tesu::Sim::Node>(new Ko::Tesu::Sim::Body(
            manager_.getProject(), Ko::Tesu::Sim::SrcRef(), Ko::RefT<Ko::Tesu::Kest::BodyProto>(), true, false));
    }
    void keep(const Ko::RefT<Ko::Tesu::Sim::Node>& node) { nodes_.push_back(node); }

    const bool churn_;
    Ko::Log log_;
    Ko::ErrorManager errors_{log_};
    Ko::Tesu::Sim::Manager manager_;
    std::vector<Ko::RefT<Ko::Tesu::Sim::Node>> nodes_;
    std::vector<Ko::RefT<Ko::Tesu::Sim::Node>> joined_;
    unsigned steps_ = 0;
};

namespace kinds {

/// Calls f(letter, index, node) for the nodes of the eight lists in order;
/// the letter names the list.
template <class F>
void forEachNode(const Sim::Project& project, F&& f) {
    const auto walk = [&](const char* list, auto* first) {
        unsigned i = 0;
        for (auto* n = first; n; n = n->getNext().get(), ++i) f(list, i, static_cast<const Sim::Node&>(*n));
    };
    walk("B", project.getBodies().getFirst().get());
    walk("J", project.getJoints().getFirst().get());
    walk("O", project.getObjs().getFirst().get());
    walk("F", project.getBufs().getFirst().get());
    walk("P", project.getOps().getFirst().get());
    walk("D", project.getPortDrvs().getFirst().get());
    walk("S", project.getSensors().getFirst().get());
    walk("C", project.getCtrls().getFirst().get());
}

/// Where a reference points: the target's list and place in it.
inline std::string placeOf(const Sim::Project& project, const Ko::Class* target) {
    if (!target) return "-";
    std::ostringstream out;
    forEachNode(project, [&](const char* list, unsigned i, const Sim::Node& n) {
        if (static_cast<const Ko::Class*>(&n) == target) out << list << i;
    });
    return out.str().empty() ? "?" : out.str();
}

template <class C>
void putBits(std::ostream& out, C c) {
    if constexpr (sizeof(C) == 4) {
        std::uint32_t u = 0;
        std::memcpy(&u, &c, 4);
        out << std::hex << u << std::dec;
    } else {
        std::uint64_t u = 0;
        std::memcpy(&u, &c, 8);
        out << std::hex << u << std::dec;
    }
}

template <unsigned N>
void putValue(std::ostream& out, const Sim::Project& project, const typename Sim::TypePrimT<N>::Value& v) {
    using V = typename Sim::TypePrimT<N>::Value;
    if constexpr (N == Sim::TypeIdBool) {
        out << (v ? 1 : 0);
    } else if constexpr (N == Sim::TypeIdFloat || N == Sim::TypeIdDouble) {
        putBits(out, v);
    } else if constexpr (N == Sim::TypeIdInt8 || N == Sim::TypeIdUInt8) {
        out << int(v);
    } else if constexpr (N <= Sim::TypeIdUInt64) {
        out << v;
    } else if constexpr (N == Sim::TypeIdString) {
        out << '"' << v << '"';
    } else if constexpr (IsShape<N>) {
        using C = std::conditional_t<N % 2 == 0, float, double>;
        C comps[sizeof(V) / sizeof(C)];
        std::memcpy(comps, &v, sizeof v);
        for (std::size_t i = 0; i < std::size(comps); ++i) {
            if (i) out << ',';
            putBits(out, comps[i]);
        }
    } else {
        out << placeOf(project, v.getClass());
    }
}

} // namespace kinds

/// A decoded project as text: the time, then per node its states in name
/// order, each with its type, its value exactly and, with `step`, whether it
/// was stamped at that step ('*') or before ('.').
inline std::string dumpSimProject(const Ko::Tesu::Sim::Project& project, const Ko::Time& tSim,
                                  const Ko::Tesu::Sim::Step* step = nullptr) {
    namespace Sim = Ko::Tesu::Sim;
    std::ostringstream out;
    out << "t " << tSim.getS() << ' ' << tSim.getNS() << '\n';
    kinds::forEachNode(project, [&](const char* list, unsigned i, const Sim::Node& n) {
        out << list << i << '\n';
        for (const auto& [name, state] : n.getStates()) {
            const Sim::Type& type = state->getType();
            const bool array = type.getId() == Sim::TypeIdArray;
            const unsigned id = array ? static_cast<const Sim::TypeArray&>(type).getElemType()->getId() : type.getId();
            out << "  " << name << ' ' << (array ? "[" : "") << Ko::getText(Sim::TypeId(id)) << ' ';
            if (step) out << (state->getStep().get() == step->get() ? '*' : '.') << ' ';
            kinds::visitTypeId(id, [&](auto k) {
                constexpr unsigned N = decltype(k)::value;
                if (!array) {
                    kinds::putValue<N>(out, project,
                                       static_cast<const Sim::StateT<Sim::TypePrimT<N>>&>(*state).getValue());
                } else if constexpr (N != Sim::TypeIdPortDrv) {
                    const auto& values = static_cast<const Sim::StateArrayT<Sim::TypePrimT<N>>&>(*state).getValues();
                    out << values.size() << ':';
                    for (const auto& v : values) {
                        out << ' ';
                        kinds::putValue<N>(out, project, v);
                    }
                }
            });
            out << '\n';
        }
    });
    return out.str();
}

} // namespace KoTest
