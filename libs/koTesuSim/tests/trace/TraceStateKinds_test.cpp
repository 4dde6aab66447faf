// Every kind of state a frame carries, recorded over a few steps and played
// back: the frames and what the decoder makes of them are compared with the
// files in data/trace/, so that a change of the encoder or the decoder that
// alters one byte of a frame, one decoded value or which states a frame
// stamps shows. KO_WRITE_GOLDEN=1 writes the files anew after a deliberate
// change of the format.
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
#include <koTesuSim/trace/Decoder.h>
#include <koTesuSim/trace/Encoder.h>
#include <koUtil/ErrorManager.h>
#include <koUtil/Log.h>

#include <koTest/ScratchFile.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace Ko::Tesu::Sim;
using Ko::RefT;
using Bytes = std::vector<unsigned char>;

const std::string dataDir = std::string(KO_TEST_SOURCE_DIR) + "/data/trace";

struct QuietDebug {
    std::ostringstream text;
    std::ostream* old = setDebugStream(&text);
    ~QuietDebug() { setDebugStream(old); }
};

/// Calls f(std::integral_constant<unsigned, N>()) for the type id N = id.
template <class F, unsigned... Ns>
void visitTypeIdIn(unsigned id, F&& f, std::integer_sequence<unsigned, Ns...>) {
    ((id == Ns ? (f(std::integral_constant<unsigned, Ns>()), 0) : 0), ...);
}
template <class F>
void visitTypeId(unsigned id, F&& f) {
    visitTypeIdIn(id, f, std::make_integer_sequence<unsigned, NumTypePrim>());
}

template <unsigned N>
constexpr bool IsNodeKind = N >= TypeIdNode;
template <unsigned N>
constexpr bool IsShape = N >= TypeIdVec2F&& N <= TypeIdMat4x4;

/// The nodes that references point to, by the type id of the reference.
struct Targets {
    std::vector<std::vector<Node*>> of = std::vector<std::vector<Node*>>(NumTypePrim);
};

/// A value of type N for step `k`: the same for two steps in a row now and
/// then, with signed zeros, NaNs, long texts and empty references among them.
template <unsigned N>
typename TypePrimT<N>::Value valueAt(unsigned k, unsigned salt, const Targets& targets) {
    using V = typename TypePrimT<N>::Value;
    const unsigned s = (k / 2) * 7 + salt * 3;
    if constexpr (N == TypeIdBool) {
        return Ko::Bool(s % 3 == 0);
    } else if constexpr (N == TypeIdFloat || N == TypeIdDouble) {
        if (s % 11 == 4) return V(-0.0);
        if (s % 13 == 5) return std::numeric_limits<V>::quiet_NaN();
        return V(0.1) * V(s) - V(2.5);
    } else if constexpr (N <= TypeIdUInt64) {
        return static_cast<V>(std::int64_t(s) * 977 - 5000 + (N >= TypeIdInt64 ? std::int64_t(s) << 40 : 0));
    } else if constexpr (N == TypeIdString) {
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
        const std::vector<Node*>& nodes = targets.of[N];
        const std::size_t pick = s % (nodes.size() + 1);
        using Target = typename V::element_type;
        return pick == nodes.size() ? V() : V(static_cast<Target*>(nodes[pick]));
    }
}

/// Sets the declared state `name` of type id N (an array of N when `array`).
template <unsigned N>
void setKind(Node& node, const std::string& name, bool array, const Step& step, unsigned k, unsigned salt,
             const Targets& targets) {
    State& state = *node.getStates().at(name.c_str());
    if (!array) {
        static_cast<StateT<TypePrimT<N>>&>(state).set(step, valueAt<N>(k, salt, targets));
        return;
    }
    if constexpr (N != TypeIdPortDrv) {
        std::vector<typename TypePrimT<N>::Value> values((k / 3 + salt) % 5);
        for (std::size_t i = 0; i < values.size(); ++i) values[i] = valueAt<N>(k + unsigned(i) * 2, salt, targets);
        static_cast<StateArrayT<TypePrimT<N>>&>(state).set(step, values);
    }
}

std::string nameOf(unsigned id, bool array) { return (array ? "a" : "s") + std::to_string(id); }

class KindsCell {
public:
    KindsCell() : manager_(1) {
        Project& p = manager_.getProject();
        for (int i = 0; i < 3; ++i) keep(body());
        keep(RefT<Node>(new JointRevolute(p, SrcRef())));
        keep(RefT<Node>(new JointFix(p, SrcRef())));
        keep(RefT<Node>(new Object(p, SrcRef())));
        keep(RefT<Node>(new Ko::Tesu::Sim::Buffer(p, SrcRef())));
        keep(RefT<Node>(new Source(p, SrcRef())));
        keep(RefT<Node>(new Sink(p, SrcRef())));
        keep(RefT<Node>(new PortDrvUI(p, SrcRef(), "ui", "ui", true, true, {})));
        keep(RefT<Node>(new SensorDistance(p, SrcRef())));
        keep(RefT<Node>(new CtrlJointAxis(p, SrcRef())));
        // Every scalar kind and every array kind, declared on the first body
        // and on the object.
        for (Node* owner : {nodes_[0].get(), nodes_[5].get()})
            for (unsigned id = 0; id < NumTypePrim; ++id) {
                newState(SrcRef(), *owner, nameOf(id, false).c_str(), false, TypeId(id), RefT<Expr>(), errors_);
                if (id != TypeIdPortDrv)
                    newStateArray(SrcRef(), *owner, nameOf(id, true).c_str(), false, TypeId(id), RefT<Expr>(), errors_);
            }
        EXPECT_EQ(errors_.getNum(), 0u);
    }

    Manager& getManager() { return manager_; }

    /// One step: the declared states, the bodies' matrices and the joints'
    /// values change; a body joins at step 4 and the second one leaves at
    /// step 7.
    void step() {
        manager_.incStep();
        ++steps_;
        const Step& now = manager_.getStep();
        manager_.tSim.set(Ko::Time(double(steps_) * 0.01));
        manager_.dtSimStep.set(Ko::Time(0, 10000000));
        if (steps_ == 4) keep(body());
        if (steps_ == 7) manager_.getProject().removeBody(RefT<Body>(static_cast<Body*>(nodes_[1].get())));
        Targets targets;
        const Project& lists = manager_.getProject();
        for (Node* n = lists.getBodies().getFirst().get(); n; n = static_cast<Body*>(n)->getNext().get())
            targets.of[TypeIdBody].push_back(n);
        targets.of[TypeIdJoint] = {nodes_[3].get(), nodes_[4].get()};
        targets.of[TypeIdObject] = {nodes_[5].get()};
        targets.of[TypeIdBuffer] = {nodes_[6].get()};
        targets.of[TypeIdOperation] = {nodes_[7].get(), nodes_[8].get()};
        targets.of[TypeIdPortDrv] = {nodes_[9].get()};
        targets.of[TypeIdSensor] = {nodes_[10].get()};
        targets.of[TypeIdCtrl] = {nodes_[11].get()};
        targets.of[TypeIdNode] = {nodes_[3].get(), nodes_[6].get(), nodes_[11].get()};
        unsigned salt = 0;
        for (Node* owner : {nodes_[0].get(), nodes_[5].get()})
            for (unsigned id = 0; id < NumTypePrim; ++id)
                for (bool array : {false, true}) {
                    if (array && id == TypeIdPortDrv) continue;
                    visitTypeId(id, [&](auto n) {
                        setKind<decltype(n)::value>(*owner, nameOf(id, array), array, now, steps_, ++salt, targets);
                    });
                }
        for (Node* n : targets.of[TypeIdBody]) {
            Ko::Matrix4x4T<double> m;
            m.m[12] = 0.25 * steps_;
            m.m[13] = -0.5 * (steps_ / 2);
            static_cast<Body*>(n)->getStateMat().set(now, m);
        }
        static_cast<JointRevolute&>(*nodes_[3]).getStateValue().set(now, 0.125 * (steps_ / 3));
    }

private:
    RefT<Node> body() {
        return RefT<Node>(new Body(manager_.getProject(), SrcRef(), RefT<Ko::Tesu::Kest::BodyProto>(), true, false));
    }
    void keep(const RefT<Node>& node) { nodes_.push_back(node); }

    Ko::Log log_;
    Ko::ErrorManager errors_{log_};
    Manager manager_;
    std::vector<RefT<Node>> nodes_;
    unsigned steps_ = 0;
};

/// Where a decoded reference points: the target's list and place in it.
/// Calls f(letter, index, node) for the nodes of the eight lists in order;
/// the letter names the list.
template <class F>
void forEachNode(const Project& project, F&& f) {
    const auto walk = [&](const char* list, auto* first) {
        unsigned i = 0;
        for (auto* n = first; n; n = n->getNext().get(), ++i) f(list, i, static_cast<const Node&>(*n));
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

std::string placeOf(const Project& project, const Ko::Class* target) {
    if (!target) return "-";
    std::ostringstream out;
    forEachNode(project, [&](const char* list, unsigned i, const Node& n) {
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
void putValue(std::ostream& out, const Project& project, const typename TypePrimT<N>::Value& v) {
    using V = typename TypePrimT<N>::Value;
    if constexpr (N == TypeIdBool) {
        out << (v ? 1 : 0);
    } else if constexpr (N == TypeIdFloat || N == TypeIdDouble) {
        putBits(out, v);
    } else if constexpr (N == TypeIdInt8 || N == TypeIdUInt8) {
        out << int(v);
    } else if constexpr (N <= TypeIdUInt64) {
        out << v;
    } else if constexpr (N == TypeIdString) {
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

/// The decoded project as text: per node its states in name order, each
/// with its type, whether the last frame stamped it, and its value exactly.
std::string dump(const Manager& manager) {
    const Project& project = manager.getProject();
    std::ostringstream out;
    out << "t " << manager.tSim.get().getS() << ' ' << manager.tSim.get().getNS() << '\n';
    forEachNode(project, [&](const char* list, unsigned i, const Node& n) {
        out << list << i << '\n';
        for (const auto& [name, state] : n.getStates()) {
            const Type& type = state->getType();
            const bool array = type.getId() == TypeIdArray;
            const unsigned id = array ? static_cast<const TypeArray&>(type).getElemType()->getId() : type.getId();
            out << "  " << name << ' ' << (array ? "[" : "") << Ko::getText(TypeId(id)) << ' '
                << (state->getStep().get() == manager.getStep().get() ? '*' : '.') << ' ';
            visitTypeId(id, [&](auto k) {
                constexpr unsigned N = decltype(k)::value;
                if (!array) {
                    putValue<N>(out, project, static_cast<const StateT<TypePrimT<N>>&>(*state).getValue());
                } else if constexpr (N != TypeIdPortDrv) {
                    const auto& values = static_cast<const StateArrayT<TypePrimT<N>>&>(*state).getValues();
                    out << values.size() << ':';
                    for (const auto& v : values) {
                        out << ' ';
                        putValue<N>(out, project, v);
                    }
                }
            });
            out << '\n';
        }
    });
    return out.str();
}

/// Compares `bytes` with the golden file `name`, or writes it when asked.
void expectGolden(const std::string& name, const std::string& bytes) {
    const std::string path = dataDir + "/" + name;
    if (std::getenv("KO_WRITE_GOLDEN") != nullptr) KoTest::writeFile(path, bytes);
    const std::string golden = KoTest::readFile(path);
    EXPECT_EQ(bytes.size(), golden.size());
    if (bytes == golden) return;
    // The first line that differs, rather than two files at once.
    std::istringstream a(bytes), b(golden);
    std::string la, lb;
    for (int line = 1; std::getline(a, la) && std::getline(b, lb); ++line)
        if (la != lb) {
            ADD_FAILURE() << name << " line " << line << ":\n  now:    " << la << "\n  golden: " << lb;
            return;
        }
    ADD_FAILURE() << name << " differs in length";
}

TEST(TraceStateKinds, FramesAndTheirDecodingMatchTheGoldenFiles) {
    QuietDebug quiet;
    for (Trace::Version version : {Trace::V1_1, Trace::V1_0}) {
        SCOPED_TRACE(version);
        const std::string tag = version == Trace::V1_1 ? "v11" : "v10";
        KindsCell cell;
        Trace::KestObjMap objMap;
        Trace::Encoder encoder(version, objMap);
        Trace::KestObjIdMap objIdMap;
        Trace::Decoder decoder(version, objIdMap, 1);
        std::string frames, decoded;
        for (int k = 0; k < 12; ++k) {
            cell.step();
            const Manager& m = cell.getManager();
            encoder.getBuffer().clear();
            encoder.encode(m.tSim.get(), m.dtSimStep.get(), m.tLate.get(), m.getProject(), 0xFF);
            Bytes frame = encoder.getBuffer();
            frames.append(frame.begin(), frame.end());
            decoder.swapBuffers(frame);
            decoder.decode();
            decoded += "frame " + std::to_string(k) + '\n' + dump(decoder.getSimManager());
        }
        expectGolden("stateKinds." + tag + ".frames", frames);
        // The versions differ only in what bodies transmit of states that the
        // cell leaves alone: one decoded file serves.
        if (version == Trace::V1_1) expectGolden("stateKinds.decoded.txt", decoded);
    }
}

} // namespace
