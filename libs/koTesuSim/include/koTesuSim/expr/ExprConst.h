// Literal expressions: constants, node references, function values and the
// tuple and struct initialisers that scripts write out.
#pragma once

#include <koTesuSim/core/Func.h>
#include <koTesuSim/expr/ExprHolders.h>

#include <vector>

namespace Ko {
class ErrorManager;
}

namespace Ko::Tesu::Sim {

class Node;

/// The type ids that have constants: bool, int32, uint32, int64, uint64,
/// float, double, string and the nine node kinds. Scripts write no literal
/// of the narrow integers or of the vectors, quaternions and matrices.
constexpr bool isConstTypeId(unsigned n) noexcept {
    return n == TypeIdBool || (n >= TypeIdInt32 && n <= TypeIdString) || (n >= TypeIdNode && n <= TypeIdCtrl);
}

template <class T>
class ExprConstT;

/// A constant of primitive type N. Its value is fixed when it is built, it
/// is never marked, and every copy of a graph shares it. A node constant
/// points weakly to its node: once the node is gone it yields the empty
/// pointer.
template <unsigned N>
class ExprConstT<TypePrimT<N>> final : public Expr0T<TypePrimT<N>> {
    static_assert(isConstTypeId(N), "no constants of this type");

public:
    using Base = ExprT<TypePrimT<N>>;
    using Value = typename Base::Value;
    using Result = typename Base::Result;

    ExprConstT(const SrcRef& srcRef, const Value& value);

    /// This node itself: constants are shared by every copy.
    RefT<Expr> newInstance(const Expr::Map& map) const override;
    Result solve(const Step&) override { return this->value_; }
    Result solve(Expr::Context&) override { return this->value_; }
};

#define KO_TESU_SIM_EXTERN(N) extern template class ExprConstT<TypePrimT<N>>;
KO_TESU_SIM_EXTERN(TypeIdBool)
KO_TESU_SIM_EXTERN(TypeIdInt32)
KO_TESU_SIM_EXTERN(TypeIdUInt32)
KO_TESU_SIM_EXTERN(TypeIdInt64)
KO_TESU_SIM_EXTERN(TypeIdUInt64)
KO_TESU_SIM_EXTERN(TypeIdFloat)
KO_TESU_SIM_EXTERN(TypeIdDouble)
KO_TESU_SIM_EXTERN(TypeIdString)
KO_TESU_SIM_EXTERN(TypeIdNode)
KO_TESU_SIM_EXTERN(TypeIdBody)
KO_TESU_SIM_EXTERN(TypeIdJoint)
KO_TESU_SIM_EXTERN(TypeIdObject)
KO_TESU_SIM_EXTERN(TypeIdBuffer)
KO_TESU_SIM_EXTERN(TypeIdOperation)
KO_TESU_SIM_EXTERN(TypeIdPortDrv)
KO_TESU_SIM_EXTERN(TypeIdSensor)
KO_TESU_SIM_EXTERN(TypeIdCtrl)
#undef KO_TESU_SIM_EXTERN

/// The constant that designates `node`, typed by the node's kind
/// (getTypeId; 22 and any unknown kind give a plain node constant). Empty
/// for an empty node. Reports nothing.
RefT<Expr> newExprConst(const SrcRef& srcRef, const RefT<Node>& node, ErrorManager& errors);

extern const char* const _ErrorNoFunc; //!< "Function is missing!"

/// A function used as a value. Its type is the function's own; it points
/// weakly to the function, which the manager owns, and like a constant it
/// is shared by every copy.
class ExprConstFunc final : public Expr0T<TypeFunc> {
public:
    /// Throws Sim::Error "Function is missing!" at `srcRef` for an empty
    /// function.
    ExprConstFunc(const SrcRef& srcRef, const PtrT<Func>& func);
    ~ExprConstFunc() override;

    RefT<Expr> newInstance(const Expr::Map& map) const override;
    const PtrT<Func>& solve(const Step&) override { return value_; }
    const PtrT<Func>& solve(Expr::Context&) override { return value_; }
};

namespace detail {

/// What the tuple and struct initialisers share: their components, one per
/// member (empty where there is none), and the value built from them. A
/// component is written at its member's place; an empty component or
/// member leaves that member's zero bytes, and a member whose type is empty
/// takes no bytes.
template <class T>
class ExprInitT : public ExprT<T> {
public:
    ~ExprInitT() override;

    /// The number of components kept.
    unsigned getNumArgs() const override;
    /// Component `index`; empty beyond getNumArgs.
    RefT<Expr> getArg(unsigned index) const override;

    /// A new value when marked, else the cached one; a value handed out
    /// before a change keeps its members.
    const Tuple& solve(const Step& step) override { return build(step); }
    const Tuple& solve(Expr::Context& context) override { return build(context); }

protected:
    ExprInitT(const SrcRef& srcRef, const RefT<T>& type);

    /// Takes the components, connects to each one that is set and marks
    /// the node.
    void setComponents(std::vector<RefT<Expr>> components);
    /// The components copied for newInstance (empty ones stay empty).
    std::vector<RefT<Expr>> copyComponents(const Expr::Map& map) const;

private:
    template <class S>
    const Tuple& build(S& s);

    std::vector<RefT<Expr>> components_;
};

extern template class ExprInitT<TypeTuple>;
extern template class ExprInitT<TypeStruct>;

} // namespace detail

/// A tuple initialiser: a tuple built from the values of its components.
class ExprConstTuple final : public detail::ExprInitT<TypeTuple> {
public:
    /// The type's members are the components' types (empty for an empty
    /// component).
    ExprConstTuple(const SrcRef& srcRef, const std::vector<RefT<Expr>>& components);
    /// With a given type whose members are the components' types.
    ExprConstTuple(const SrcRef& srcRef, const RefT<TypeTuple>& type, const std::vector<RefT<Expr>>& components);
    ~ExprConstTuple() override;

    RefT<Expr> newInstance(const Expr::Map& map) const override;
};

/// A struct initialiser: a value of a struct type built from its
/// components, each converted to its member's type.
class ExprConstStruct final : public detail::ExprInitT<TypeStruct> {
public:
    /// Reports a wrong argument count ("Too less arguments!", "Too many
    /// arguments!") and goes on with the arguments that fit; each is cast to
    /// its member's type (a refused one, or one of an empty member type,
    /// leaves the component empty, so the member stays zero). Without a type
    /// the node has no components and yields the empty tuple.
    ExprConstStruct(const SrcRef& srcRef, const RefT<TypeStruct>& type, const std::vector<RefT<Expr>>& args,
                    ErrorManager& errors);
    /// With components that already have the members' types.
    ExprConstStruct(const SrcRef& srcRef, const RefT<TypeStruct>& type, const std::vector<RefT<Expr>>& components);
    ~ExprConstStruct() override;

    RefT<Expr> newInstance(const Expr::Map& map) const override;
};

} // namespace Ko::Tesu::Sim
