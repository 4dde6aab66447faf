// The cast builders: the operand itself, a cast node over it, or a report.
#include <koTesuSim/cast/Cast.h>
#include <koTesuSim/cast/ExprCast.h>
#include <koTesuSim/core/Error.h>
#include <koUtil/ErrorManager.h>

#include <type_traits>

namespace Ko::Tesu::Sim {

namespace {

// The operand's type; empty for an empty operand.
RefT<Type> typeOf(const RefT<Expr>& operand) {
    // getClass returns the base pointer, null for an empty reference, and the static_cast goes
    // back to Expr, which the type of the reference guarantees.
    Ko::Class* obj = operand.getClass();
    return obj ? static_cast<Expr*>(obj)->getType() : RefT<Type>();
}

// Makes the cast node of one pair over an operand of type id F.
using MakeCastFn = RefT<Expr> (*)(const SrcRef&, const RefT<Expr>&);

// Each pair gets its own function, but all have the signature of MakeCastFn, so they fit into one
// table.
template <unsigned F, unsigned T>
RefT<Expr> makeCast(const SrcRef& srcRef, const RefT<Expr>& operand) {
    // The class test of the conversion holds by construction: a node whose
    // type has id F is an ExprT<TypePrimT<F>>.
    return RefT<Expr>(new ExprCastT<TypePrimT<F>, TypePrimT<T>>(srcRef, RefT<ExprT<TypePrimT<F>>>(operand)));
}

// The acceptance table: the maker of each accepted pair, by target and
// source id; null where the target refuses the source.
struct CastTable {
    // Rows cover primitive targets only, columns every source id below NumTypeIds. The empty
    // initializer sets all entries to null, so a pair that is not listed is refused.
    MakeCastFn make[NumTypePrim][NumTypeIds] = {};
};

constexpr CastTable makeCastTable() {
    CastTable table;
// The list names the source first, the table is indexed by target first: an entry (5, 10) fills
// make[10][5].
#define KO_TESU_SIM_ENTRY(F, T) table.make[T][F] = &makeCast<F, T>;
    KO_TESU_SIM_FOR_EACH_CAST(KO_TESU_SIM_ENTRY)
#undef KO_TESU_SIM_ENTRY
    return table;
}

// Built at compile time, so it is ready even for casts that run during static initialization.
constexpr CastTable castTable = makeCastTable();

// Has three outcomes: an operand already of type N is returned as it is, an accepted pair gets a
// cast node over the operand, and anything else is reported and gives an empty reference. For
// castDouble over an Int32 operand, N is 10 and the source id 5, so make[10][5] decides.
template <unsigned N>
RefT<ExprT<TypePrimT<N>>> castPrim(const SrcRef& srcRef, const RefT<Expr>& operand, ErrorManager& errors) {
    using Result = RefT<ExprT<TypePrimT<N>>>;
    RefT<Type> type = typeOf(operand);
    // An empty operand gives an empty result with no report here, so one that failed earlier does
    // not produce a second message.
    if (!heldType(type)) return Result();
    const TypeId from = heldType(type)->getId();
    if (from == TypeId(N)) return Result(operand);
    // The range test guards the table index; a source id outside it falls through to the report.
    // The static cast holds because row N contains only makers of nodes with result type N.
    if (from < NumTypeIds)
        if (MakeCastFn make = castTable.make[N][from]) return Result::staticCast(make(srcRef, operand));
    errors.add(ErrorTypeMismatch(srcRef, type, *TypePrimT<N>::get()));
    return Result();
}

// Any type of the kind of T, or a report naming the operand's type by its
// own text or, with `byIdText`, by the text of its id.
template <class T>
RefT<ExprT<T>> castKind(const SrcRef& srcRef, TypeId kind, bool byIdText, const RefT<Expr>& operand,
                        ErrorManager& errors) {
    RefT<Type> type = typeOf(operand);
    if (!type) return RefT<ExprT<T>>();
    // Only the id is compared, so an array of any element type passes as an array. No conversion
    // is made.
    if (type->getId() == kind) return RefT<ExprT<T>>(operand);
    if (byIdText)
        errors.add(ErrorTypeMismatch(srcRef, type->getId()));
    else
        errors.add(ErrorTypeMismatch(srcRef, type));
    return RefT<ExprT<T>>();
}

// A composite operand of exactly the target type, or a report.
template <class T>
RefT<ExprT<T>> castComposite(const SrcRef& srcRef, const RefT<T>& target, const RefT<Expr>& operand,
                             ErrorManager& errors) {
    if (!target) return RefT<ExprT<T>>();
    RefT<Type> type = typeOf(operand);
    if (!type) return RefT<ExprT<T>>();
    // Compares the types themselves and not the references, so a type object other than the target
    // can match. A mismatch is not converted: composite types get no cast node.
    if (*target == *type) return RefT<ExprT<T>>(operand);
    errors.add(ErrorTypeMismatch(srcRef, type, *target));
    return RefT<ExprT<T>>();
}

} // namespace

#define KO_TESU_SIM_DEFINE_CAST(NAME, N)                                                                    \
    RefT<ExprT<TypePrimT<N>>> NAME(const SrcRef& srcRef, const RefT<Expr>& operand, ErrorManager& errors) { \
        return castPrim<N>(srcRef, operand, errors);                                                        \
    }
// The literals are the type ids of the targets, used both as the template argument of the result
// type and as the row of the cast table. A number that does not match its name would give the
// function another target, so they must follow any change to the ids.
KO_TESU_SIM_DEFINE_CAST(castBool, 0)
KO_TESU_SIM_DEFINE_CAST(castInt8, 1)
KO_TESU_SIM_DEFINE_CAST(castUInt8, 2)
KO_TESU_SIM_DEFINE_CAST(castInt16, 3)
KO_TESU_SIM_DEFINE_CAST(castUInt16, 4)
KO_TESU_SIM_DEFINE_CAST(castInt32, 5)
KO_TESU_SIM_DEFINE_CAST(castUInt32, 6)
KO_TESU_SIM_DEFINE_CAST(castInt64, 7)
KO_TESU_SIM_DEFINE_CAST(castUInt64, 8)
KO_TESU_SIM_DEFINE_CAST(castFloat, 9)
KO_TESU_SIM_DEFINE_CAST(castDouble, 10)
KO_TESU_SIM_DEFINE_CAST(castString, 11)
KO_TESU_SIM_DEFINE_CAST(castVec2F, 12)
KO_TESU_SIM_DEFINE_CAST(castVec2, 13)
KO_TESU_SIM_DEFINE_CAST(castVec3F, 14)
KO_TESU_SIM_DEFINE_CAST(castVec3, 15)
KO_TESU_SIM_DEFINE_CAST(castVec4F, 16)
KO_TESU_SIM_DEFINE_CAST(castVec4, 17)
KO_TESU_SIM_DEFINE_CAST(castQuatF, 18)
KO_TESU_SIM_DEFINE_CAST(castQuat, 19)
KO_TESU_SIM_DEFINE_CAST(castMat4x4F, 20)
KO_TESU_SIM_DEFINE_CAST(castMat4x4, 21)
KO_TESU_SIM_DEFINE_CAST(castNode, 22)
KO_TESU_SIM_DEFINE_CAST(castBody, 23)
KO_TESU_SIM_DEFINE_CAST(castJoint, 24)
KO_TESU_SIM_DEFINE_CAST(castObject, 25)
KO_TESU_SIM_DEFINE_CAST(castBuffer, 26)
KO_TESU_SIM_DEFINE_CAST(castOperation, 27)
KO_TESU_SIM_DEFINE_CAST(castPortDrv, 28)
KO_TESU_SIM_DEFINE_CAST(castSensor, 29)
KO_TESU_SIM_DEFINE_CAST(castCtrl, 30)
#undef KO_TESU_SIM_DEFINE_CAST

RefT<ExprT<TypeArray>> castArray(const SrcRef& srcRef, const RefT<Expr>& operand, ErrorManager& errors) {
    return castKind<TypeArray>(srcRef, TypeIdArray, false, operand, errors);
}

RefT<ExprT<TypeTuple>> castTuple(const SrcRef& srcRef, const RefT<Expr>& operand, ErrorManager& errors) {
    // Tuples are the one kind reported by the text of the id; the other three pass false and are
    // reported by the text of their own type.
    return castKind<TypeTuple>(srcRef, TypeIdTuple, true, operand, errors);
}

RefT<ExprT<TypeStruct>> castStruct(const SrcRef& srcRef, const RefT<Expr>& operand, ErrorManager& errors) {
    return castKind<TypeStruct>(srcRef, TypeIdStruct, false, operand, errors);
}

RefT<ExprT<TypeFunc>> castFunc(const SrcRef& srcRef, const RefT<Expr>& operand, ErrorManager& errors) {
    return castKind<TypeFunc>(srcRef, TypeIdFunc, false, operand, errors);
}

// The overloads with a target demand that very type, unlike those above, which accept any type of
// the kind.
RefT<ExprT<TypeArray>> castArray(const SrcRef& srcRef, const RefT<TypeArray>& target, const RefT<Expr>& operand,
                                 ErrorManager& errors) {
    return castComposite(srcRef, target, operand, errors);
}

RefT<ExprT<TypeTuple>> castTuple(const SrcRef& srcRef, const RefT<TypeTuple>& target, const RefT<Expr>& operand,
                                 ErrorManager& errors) {
    return castComposite(srcRef, target, operand, errors);
}

RefT<ExprT<TypeStruct>> castStruct(const SrcRef& srcRef, const RefT<TypeStruct>& target, const RefT<Expr>& operand,
                                   ErrorManager& errors) {
    return castComposite(srcRef, target, operand, errors);
}

RefT<ExprT<TypeFunc>> castFunc(const SrcRef& srcRef, const RefT<TypeFunc>& target, const RefT<Expr>& operand,
                               ErrorManager& errors) {
    return castComposite(srcRef, target, operand, errors);
}

namespace {

using CastFn = RefT<Expr> (*)(const SrcRef&, const RefT<Expr>&, ErrorManager&);

// Drops the static result type, so that the builders of all primitive targets share the signature
// CastFn and can be picked from primCasts by an id known at run time.
template <unsigned N>
RefT<Expr> castPrimUntyped(const SrcRef& srcRef, const RefT<Expr>& operand, ErrorManager& errors) {
    return RefT<Expr>(castPrim<N>(srcRef, operand, errors));
}

// The builders of the primitive targets, by type id.
constexpr CastFn primCasts[NumTypePrim] = {
#define KO_TESU_SIM_ENTRY(N) &castPrimUntyped<N>,
    KO_TESU_SIM_FOR_EACH_PRIM(KO_TESU_SIM_ENTRY)
#undef KO_TESU_SIM_ENTRY
};

// The builder of the one composite type `target` (of class T).
template <class T>
RefT<Expr> castTo(const SrcRef& srcRef, const RefT<Type>& target, const RefT<Expr>& operand, ErrorManager& errors) {
    const RefT<T> typed(target);
    // The branches must be discarded at compile time: typed is a RefT<T>, and an ordinary if would
    // have to compile every call for every T. The last branch serves TypeFunc.
    if constexpr (std::is_same_v<T, TypeArray>)
        return RefT<Expr>(castArray(srcRef, typed, operand, errors));
    else if constexpr (std::is_same_v<T, TypeTuple>)
        return RefT<Expr>(castTuple(srcRef, typed, operand, errors));
    else if constexpr (std::is_same_v<T, TypeStruct>)
        return RefT<Expr>(castStruct(srcRef, typed, operand, errors));
    else
        return RefT<Expr>(castFunc(srcRef, typed, operand, errors));
}

} // namespace

} // namespace Ko::Tesu::Sim

namespace Ko {

// Entry for a target known only at run time, as used by the matrix and vector calls for their
// operands. It picks the builder by the target's id; the builder then examines the operand.
RefT<Tesu::Sim::Expr> cast(const Tesu::Sim::SrcRef& srcRef, const RefT<Tesu::Sim::Type>& target,
                           const RefT<Tesu::Sim::Expr>& operand, ErrorManager& errors) {
    using namespace Tesu::Sim;
    // An empty target gives an empty result without a report, just as an empty operand does in the
    // builders.
    if (!target) return RefT<Expr>();
    const TypeId id = target->getId();
    // This test keeps the index inside primCasts, which has an entry for primitive ids only;
    // composite ids go on to the switch.
    if (id < NumTypePrim) return primCasts[id](srcRef, operand, errors);
    switch (id) {
        case TypeIdArray: return castTo<TypeArray>(srcRef, target, operand, errors);
        case TypeIdTuple: return castTo<TypeTuple>(srcRef, target, operand, errors);
        case TypeIdStruct: return castTo<TypeStruct>(srcRef, target, operand, errors);
        case TypeIdFunc: return castTo<TypeFunc>(srcRef, target, operand, errors);
        // A target of any other kind is refused whatever the operand is, so the report names the
        // target and not the operand's type.
        default: errors.add(ErrorTypeMismatch(srcRef, target)); return RefT<Expr>();
    }
}

} // namespace Ko
