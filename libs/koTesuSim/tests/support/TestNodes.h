// Small expression node classes and node factories shared by the tests of
// the simulation engine.
#pragma once

#include <koTesuSim/core/Error.h>
#include <koTesuSim/core/Node.h>
#include <koTesuSim/expr/ExprHolders.h>
#include <koTesuSim/flow/Ctrl.h>
#include <koTesuSim/flow/Operation.h>
#include <koTesuSim/flow/Sensor.h>
#include <koTesuSim/kinematics/Joint.h>
#include <koTesuSim/manager/Manager.h>
#include <koTesuSim/project/Project.h>

#include <cstdint>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

namespace Ko::Tesu::Sim::TestSupport {

/// The manager of the nodes that tests make without a project of their own:
/// two image slots.
inline Manager& testManager() {
    static Manager manager(2);
    return manager;
}

/// The node class N with the operations that a test node of it needs
/// beyond those of every node: a plain joint copies to nothing, is never
/// driven and does not move its body 2; a plain operation never acts.
template <class N, class = void>
struct TestNodeBase : N {
    using N::N;
};
template <class N>
struct TestNodeBase<N, std::enable_if_t<std::is_base_of_v<Operation, N>>> : N {
    using N::N;
    Operation::EvalExecRetType evalExec() override { return Operation::EvalExecSkip; }
};
template <class N>
struct TestNodeBase<N, std::enable_if_t<std::is_base_of_v<Ctrl, N>>> : N {
    using N::N;
    bool exec() override { return false; }
};
template <class N>
struct TestNodeBase<N, std::enable_if_t<std::is_base_of_v<Sensor, N>>> : N {
    using N::N;
    void eval() override {}
};
template <class N>
struct TestNodeBase<N, std::enable_if_t<std::is_same_v<N, Joint>>> : N {
    using N::N;
    RefT<Joint> clone() override { return RefT<Joint>(); }
    bool isActive() const override { return false; }
    const Matrix4x4T<double>& getJntMat() override { return identity_; }
    const Matrix4x4T<double>& getInvJntMat() override { return identity_; }

private:
    Matrix4x4T<double> identity_;
};

/// A node of class N (Node, Body, Joint, Object, ...) compiled into
/// `project`, for tests; the one place that knows how nodes are
/// constructed.
template <class N>
RefT<N> makeNode(Project& project = testManager().getProject(), const std::string& id = std::string(),
                 const std::string& name = std::string(), const SrcRef& srcRef = SrcRef()) {
    struct TestNode final : TestNodeBase<N> {
        TestNode(Project& p, const std::string& i, const std::string& n, const SrcRef& r)
            : TestNodeBase<N>(p, r, i, n) {}
        RefT<Node> cloneImg(ProjectImg&, unsigned) override { return RefT<Node>(); }
        TypeId getTypeId() const override {
            if constexpr (std::is_same_v<N, Node>)
                return TypeIdNode;
            else
                return N::getTypeId();
        }
        void updateImg(const Node& source) override { this->setStep(source.getStep()); }
    };
    return RefT<N>(new TestNode(project, id, name, srcRef));
}

/// Takes a node made by makeNode out of its project's list and drops the
/// test's reference: the node is destroyed unless held elsewhere.
template <class N>
void destroyNode(RefT<N>& node) {
    Project& project = node->getProject();
    if constexpr (std::is_base_of_v<Body, N>)
        project.removeBody(node);
    else if constexpr (std::is_base_of_v<Joint, N>)
        project.removeJoint(node);
    else if constexpr (std::is_base_of_v<Object, N>)
        project.removeObj(node);
    else if constexpr (std::is_base_of_v<Buffer, N>)
        project.removeBuf(node);
    else if constexpr (std::is_base_of_v<Any, N>)
        project.removeOther(node);
    node.reset();
}

/// How a leaf copies itself in newInstance.
enum class LeafKind {
    Const, //!< shared by every copy
    Var,   //!< a new leaf with the same value
    Param, //!< what the map gives for it (empty when absent)
};

/// A leaf of primitive type N whose value the test sets; setting it marks
/// everything that reads it, as a variable's owner does.
template <unsigned N>
class LeafT final : public Expr0T<TypePrimT<N>> {
public:
    using Value = typename TypePrimTrait<N>::Value;

    explicit LeafT(const Value& value = Value(), LeafKind kind = LeafKind::Var, const SrcRef& ref = SrcRef())
        : Expr0T<TypePrimT<N>>(ref), kind_(kind) {
        this->value_ = value;
    }

    void set(const Value& value) {
        this->value_ = value;
        this->clearModified();
        this->setModified(*this);
    }
    /// Marks the leaf without changing it.
    void mark() { this->Expr::setModified(*this); }

    RefT<Expr> newInstance(const Expr::Map& map) const override {
        switch (kind_) {
            case LeafKind::Const: return RefT<Expr>(const_cast<LeafT*>(this));
            case LeafKind::Var: return RefT<Expr>(new LeafT(this->value_, kind_, this->getSrcRef()));
            case LeafKind::Param: {
                auto it = map.find(RefT<Expr>(const_cast<LeafT*>(this)));
                return it == map.end() ? RefT<Expr>() : it->second;
            }
        }
        return RefT<Expr>();
    }
    typename ExprT<TypePrimT<N>>::Result solve(const Step&) override { return solved(); }
    typename ExprT<TypePrimT<N>>::Result solve(Expr::Context&) override { return solved(); }

    unsigned numSolves = 0;

private:
    typename ExprT<TypePrimT<N>>::Result solved() {
        ++numSolves;
        this->clearModified();
        return this->value_;
    }

    LeafKind kind_;
};

/// A leaf of primitive type N that notes each of its solves in a shared log,
/// by the line of its source reference, and can be told to throw there
/// ("leaf <line>"). Copies are the leaf itself.
template <unsigned N>
class OrderLeafT final : public Expr0T<TypePrimT<N>> {
public:
    using Value = typename TypePrimTrait<N>::Value;
    using Result = typename ExprT<TypePrimT<N>>::Result;

    OrderLeafT(std::vector<std::uint32_t>& log, const SrcRef& ref, const Value& value)
        : Expr0T<TypePrimT<N>>(ref), log_(log) {
        this->value_ = value;
    }

    RefT<Expr> newInstance(const Expr::Map&) const override { return RefT<Expr>(const_cast<OrderLeafT*>(this)); }
    Result solve(const Step&) override { return solved(); }
    Result solve(Expr::Context&) override { return solved(); }
    /// Marks the leaf and its readers.
    void mark() { this->Expr::setModified(*this); }

    bool fail = false;

private:
    Result solved() {
        const std::uint32_t line = this->getSrcRef().line;
        log_.push_back(line);
        if (fail) throw Sim::Error(this->getSrcRef(), "leaf " + std::to_string(line));
        return this->value_;
    }

    std::vector<std::uint32_t>& log_;
};

/// A variable leaf of primitive type id `n` (0 to 30) holding the zero
/// value; empty for any other id.
inline RefT<Expr> makeLeaf(unsigned n) {
    switch (n) {
#define KO_TESU_SIM_CASE(N) \
    case N: return RefT<Expr>(new LeafT<N>());
        KO_TESU_SIM_FOR_EACH_PRIM(KO_TESU_SIM_CASE)
#undef KO_TESU_SIM_CASE
        default: return RefT<Expr>();
    }
}

/// a + b over a numeric type N; counts its computations.
template <unsigned N>
class AddT final : public Expr2T<TypePrimT<N>, TypePrimT<N>, TypePrimT<N>> {
public:
    using Base = Expr2T<TypePrimT<N>, TypePrimT<N>, TypePrimT<N>>;
    using Arg = RefT<ExprT<TypePrimT<N>>>;

    AddT(const Arg& a, const Arg& b, const SrcRef& ref = SrcRef()) : Base(ref, a, b) {}

    RefT<Expr> newInstance(const Expr::Map& map) const override {
        return RefT<Expr>(
            new AddT(this->copyOperand(this->arg0_, map), this->copyOperand(this->arg1_, map), this->getSrcRef()));
    }
    typename Base::Result solve(const Step& step) override { return compute(step); }
    typename Base::Result solve(Expr::Context& context) override { return compute(context); }

    unsigned numSolves = 0;

private:
    template <class S>
    typename Base::Result compute(S& s) {
        if (!this->isModified()) return this->value_;
        ++numSolves;
        this->value_ = this->arg0().solve(s) + this->arg1().solve(s);
        this->clearModified();
        return this->value_;
    }
};

/// a + 1 over double: the links of long chains.
class Inc final : public Expr1T<TypePrimT<TypeIdDouble>, TypePrimT<TypeIdDouble>> {
public:
    explicit Inc(const RefT<ExprT<TypePrimT<TypeIdDouble>>>& a) : Expr1T(SrcRef(), a) {}

    RefT<Expr> newInstance(const Expr::Map& map) const override { return RefT<Expr>(new Inc(copyOperand(arg0_, map))); }
    double solve(const Step& step) override { return compute(step); }
    double solve(Context& context) override { return compute(context); }

private:
    template <class S>
    double compute(S& s) {
        if (!isModified()) return value_;
        value_ = arg0().solve(s) + 1;
        clearModified();
        return value_;
    }
};

/// A reader of a double operand that reports every setModified call to a
/// callback before marking, and can be told to fail in solve.
class Probe final : public Expr1T<TypePrimT<TypeIdDouble>, TypePrimT<TypeIdDouble>> {
public:
    Probe(const RefT<ExprT<TypePrimT<TypeIdDouble>>>& a, std::function<void(const Probe&)> onMark = {})
        : Expr1T(SrcRef(), a), onMark_(std::move(onMark)) {}

    RefT<Expr> newInstance(const Expr::Map& map) const override {
        return RefT<Expr>(new Probe(copyOperand(arg0_, map), onMark_));
    }
    double solve(const Step& step) override { return compute(step); }
    double solve(Context& context) override { return compute(context); }

    unsigned numMarks = 0; //!< setModified calls, also those that return at once
    bool fail = false;     //!< solve throws after solving the operand

protected:
    void setModified(const Expr& source) override {
        ++numMarks;
        if (onMark_) onMark_(*this);
        Expr::setModified(source);
    }

private:
    template <class S>
    double compute(S& s) {
        if (!isModified()) return value_;
        double v = arg0().solve(s);
        if (fail) throw Sim::Error(getSrcRef(), "probe failed");
        value_ = v;
        clearModified();
        return value_;
    }

    std::function<void(const Probe&)> onMark_;
};

/// Element (row, col) of a single-precision matrix: a three-operand node.
class MatElem final : public Expr3T<TypePrimT<TypeIdFloat>, TypePrimT<TypeIdMat4x4F>, TypePrimT<TypeIdUInt32>,
                                    TypePrimT<TypeIdUInt32>> {
public:
    MatElem(const RefT<ExprT<TypePrimT<TypeIdMat4x4F>>>& m, const RefT<ExprT<TypePrimT<TypeIdUInt32>>>& row,
            const RefT<ExprT<TypePrimT<TypeIdUInt32>>>& col)
        : Expr3T(SrcRef(), m, row, col) {}

    RefT<Expr> newInstance(const Expr::Map& map) const override {
        return RefT<Expr>(new MatElem(copyOperand(arg0_, map), copyOperand(arg1_, map), copyOperand(arg2_, map)));
    }
    float solve(const Step& step) override { return compute(step); }
    float solve(Context& context) override { return compute(context); }

private:
    template <class S>
    float compute(S& s) {
        if (!isModified()) return value_;
        const Matrix4x4T<float>& m = arg0().solve(s);
        std::uint32_t row = arg1().solve(s), col = arg2().solve(s);
        value_ = m.m[(row % 4) * 4 + col % 4];
        clearModified();
        return value_;
    }
};

/// Reads a double state and is marked, with everything that reads it,
/// whenever the state changes: a script's read of a state.
class StateReader final : public Expr0T<TypePrimT<TypeIdDouble>> {
public:
    explicit StateReader(StateT<TypePrimT<TypeIdDouble>>& state) : Expr0T(SrcRef()), state_(state) {
        value_ = state.getValue();
        connection_ = state.sigSet.connect(
            [this](const StateT<TypePrimT<TypeIdDouble>>::SigSetData&) { Expr::setModified(*this); });
    }
    ~StateReader() override { connection_.disconnect(); }

    RefT<Expr> newInstance(const Map&) const override { return RefT<Expr>(const_cast<StateReader*>(this)); }
    double solve(const Step&) override { return compute(); }
    double solve(Context&) override { return compute(); }

private:
    double compute() {
        if (isModified()) {
            value_ = state_.getValue();
            clearModified();
        }
        return value_;
    }

    StateT<TypePrimT<TypeIdDouble>>& state_;
    Ko::Signal::Connection connection_;
};

/// An array-valued leaf that caches the array it is given.
class ArrayLeaf final : public Expr0T<TypeArray> {
public:
    ArrayLeaf(const RefT<TypeArray>& type, const Array& value, const SrcRef& ref = SrcRef())
        : Expr0T(ref, type), next_(value) {
        Expr::setModified(*this);
    }

    /// The value of the next solve; marks the leaf and its readers.
    void set(const Array& value) {
        next_ = value;
        Expr::setModified(*this);
    }
    /// Solves the leaf at once, so it is clean with `value` cached.
    void setClean(const Array& value) {
        next_ = value;
        cacheValue(value);
    }

    RefT<Expr> newInstance(const Map&) const override { return RefT<Expr>(const_cast<ArrayLeaf*>(this)); }
    const Array& solve(const Step&) override { return compute(); }
    const Array& solve(Context&) override { return compute(); }

private:
    const Array& compute() { return isModified() ? cacheValue(next_) : value_; }

    Array next_;
};

/// An array of element type N holding `values`.
template <unsigned N>
Array makeArray(const std::vector<typename TypePrimTrait<N>::Value>& values) {
    Array array(RefT<TypeArray>(TypeArrayT<TypePrimT<N>>::get()), std::uint32_t(values.size()));
    for (const auto& v : values) array.append(v);
    return array;
}

/// The packed storage of one value of a type: a zero-filled buffer, released
/// through the type at the end.
class ValueBuffer {
public:
    explicit ValueBuffer(const Type& type) : type_(type), bytes_(type.getSize() + 1, 0) {}
    ~ValueBuffer() { type_.deleteData(data()); }
    ValueBuffer(const ValueBuffer&) = delete;
    ValueBuffer& operator=(const ValueBuffer&) = delete;

    /// Deliberately one byte off alignment, as packed storage may be.
    char* data() { return bytes_.data() + 1; }

private:
    const Type& type_;
    std::vector<char> bytes_;
};

} // namespace Ko::Tesu::Sim::TestSupport
