// The operand type rules: one rule per operator family over a range of ids,
// reporting the operand that falls outside it.
#include <koTesuSim/core/Error.h>
#include <koTesuSim/core/TypePrimT.h>
#include <koTesuSim/expr/TypeRules.h>
#include <koUtil/ErrorManager.h>

namespace Ko::Tesu::Sim {

namespace {

// A rule over a closed range of ids whose common type is a function of both
// ids.
template <TypeId Low, TypeId High, TypeId (*Common)(TypeId, TypeId)>
TypeId rule(const SrcRef& srcRefA, const RefT<Type>& a, const SrcRef& srcRefB, const RefT<Type>& b,
            ErrorManager& errors) {
    // An operand without a held type ends the rule silently: TypeIdNone comes back and nothing is
    // added to errors.
    if (!heldType(a) || !heldType(b)) return TypeIdNone;
    const TypeId ida = heldType(a)->getId();
    if (ida < Low || ida > High) {
        errors.add(ErrorTypeMismatch(srcRefA, a));
        return TypeIdNone;
    }
    // Operand a is checked first and returns on failure, so one call reports at most one error,
    // even when both operands are out of range.
    const TypeId idb = heldType(b)->getId();
    if (idb < Low || idb > High) {
        errors.add(ErrorTypeMismatch(srcRefB, b));
        return TypeIdNone;
    }
    return Common(ida, idb);
}

// The ids run from the narrowest to the widest type, single precision
// before double.
TypeId wider(TypeId a, TypeId b) { return a > b ? a : b; }
// Two equal ids keep their id, and two different ones fall back to the general node type:
// TypeIdCtrl with TypeIdCtrl stays TypeIdCtrl, TypeIdCtrl with TypeIdNode gives TypeIdNode.
TypeId commonNode(TypeId a, TypeId b) { return a == b ? a : TypeIdNode; }

// The rule of the members of id `id`; null for those that must be equal.
using RuleFn = TypeId (*)(const SrcRef&, const RefT<Type>&, const SrcRef&, const RefT<Type>&, ErrorManager&);
// The returned functions check their ranges again for both operands, so it is enough to choose by
// the id of one member. Tuples also get null here; getCommonTupleType handles them by recursion.
RuleFn memberRule(TypeId id) {
    if (id <= TypeIdDouble) return &getArithmeticType;
    switch (id) {
        case TypeIdVec2F:
        case TypeIdVec2: return &getArithmeticVec2Type;
        case TypeIdVec3F:
        case TypeIdVec3: return &getArithmeticVec3Type;
        case TypeIdVec4F:
        case TypeIdVec4: return &getArithmeticVec4Type;
        case TypeIdQuatF:
        case TypeIdQuat: return &getArithmeticQuatType;
        case TypeIdMat4x4F:
        case TypeIdMat4x4: return &getArithmeticMat4x4Type;
        default: return id >= TypeIdNode && id <= TypeIdCtrl ? &getCommonNodeType : nullptr;
    }
}

} // namespace

// Scalars from TypeIdBool to TypeIdDouble mix freely and the higher id wins: bool with double
// gives TypeIdDouble, bool with bool stays TypeIdBool.
TypeId getArithmeticType(const SrcRef& srcRefA, const RefT<Type>& a, const SrcRef& srcRefB, const RefT<Type>& b,
                         ErrorManager& errors) {
    return rule<TypeIdBool, TypeIdDouble, wider>(srcRefA, a, srcRefB, b, errors);
}

// The range holds the two precisions of one vector size. Two TypeIdVec2F operands stay single, one
// TypeIdVec2 makes the result double, and a scalar operand is a mismatch.
TypeId getArithmeticVec2Type(const SrcRef& srcRefA, const RefT<Type>& a, const SrcRef& srcRefB, const RefT<Type>& b,
                             ErrorManager& errors) {
    return rule<TypeIdVec2F, TypeIdVec2, wider>(srcRefA, a, srcRefB, b, errors);
}

TypeId getArithmeticVec3Type(const SrcRef& srcRefA, const RefT<Type>& a, const SrcRef& srcRefB, const RefT<Type>& b,
                             ErrorManager& errors) {
    return rule<TypeIdVec3F, TypeIdVec3, wider>(srcRefA, a, srcRefB, b, errors);
}

TypeId getArithmeticVec4Type(const SrcRef& srcRefA, const RefT<Type>& a, const SrcRef& srcRefB, const RefT<Type>& b,
                             ErrorManager& errors) {
    return rule<TypeIdVec4F, TypeIdVec4, wider>(srcRefA, a, srcRefB, b, errors);
}

TypeId getArithmeticQuatType(const SrcRef& srcRefA, const RefT<Type>& a, const SrcRef& srcRefB, const RefT<Type>& b,
                             ErrorManager& errors) {
    return rule<TypeIdQuatF, TypeIdQuat, wider>(srcRefA, a, srcRefB, b, errors);
}

TypeId getArithmeticMat4x4Type(const SrcRef& srcRefA, const RefT<Type>& a, const SrcRef& srcRefB, const RefT<Type>& b,
                               ErrorManager& errors) {
    return rule<TypeIdMat4x4F, TypeIdMat4x4, wider>(srcRefA, a, srcRefB, b, errors);
}

// Unlike the arithmetic rules this one does not order the ids: any two different ids in the node
// range meet at TypeIdNode.
TypeId getCommonNodeType(const SrcRef& srcRefA, const RefT<Type>& a, const SrcRef& srcRefB, const RefT<Type>& b,
                         ErrorManager& errors) {
    return rule<TypeIdNode, TypeIdCtrl, commonNode>(srcRefA, a, srcRefB, b, errors);
}

// Builds a new tuple type member by member, descending into nested tuples. A (bool, Vec2F) with a
// (double, Vec2) gives (double, Vec2). Null comes back for a null operand, a non-tuple or
// different lengths; a mismatch in a single member is only reported, so a non-null result does not
// mean that the operands fit.
RefT<TypeTuple> getCommonTupleType(const SrcRef& srcRefA, const RefT<Type>& a, const SrcRef& srcRefB,
                                   const RefT<Type>& b, ErrorManager& errors) {
    if (!a || !b) return RefT<TypeTuple>();
    if (a->getId() != TypeIdTuple) {
        errors.add(ErrorTypeMismatch(srcRefA, a));
        return RefT<TypeTuple>();
    }
    if (b->getId() != TypeIdTuple) {
        errors.add(ErrorTypeMismatch(srcRefB, b));
        return RefT<TypeTuple>();
    }
    // Id 32 is only ever a TypeTuple.
    const auto& ta = static_cast<const TypeTuple&>(*a);
    const auto& tb = static_cast<const TypeTuple&>(*b);
    const std::vector<RefT<Type>>& ma = ta.getMemberTypes();
    const std::vector<RefT<Type>>& mb = tb.getMemberTypes();
    // Reports the two whole tuple types instead of the member pair. When a member rule rejects its
    // operand, this error follows the one the rule has already added.
    auto mismatch = [&] { errors.add(ErrorTypeMismatch(srcRefB, b, *a)); };
    if (ma.size() != mb.size()) {
        mismatch();
        return RefT<TypeTuple>();
    }
    // The slots start as null references, and a slot stays null when its pair is skipped or has no
    // common type.
    std::vector<RefT<Type>> members(ma.size());
    for (std::size_t i = 0; i < ma.size(); ++i) {
        const RefT<Type>& ai = ma[i];
        const RefT<Type>& bi = mb[i];
        // A member whose type is missing on either side is passed over without an error.
        if (!ai || !bi) continue;
        const TypeId id = ai->getId();
        if (id > TypeIdFunc) continue;
        if (RuleFn fn = memberRule(id)) {
            const TypeId common = fn(srcRefA, ai, srcRefB, bi, errors);
            if (common == TypeIdNone)
                mismatch();
            else
                members[i] = getTypePrim(common);
        } else if (id == TypeIdTuple) {
            // The nested call reports its own mismatches, so none is added here. If it returns
            // null, the slot is null too.
            members[i] = RefT<Type>(getCommonTupleType(srcRefA, ai, srcRefB, bi, errors));
        } else {
            // Strings, arrays, structs and functions are taken as they are.
            members[i] = ai;
            // The slot already holds a's type at this point, so an unequal pair is reported and
            // the merged tuple still has a type there.
            if (!(*ai == *bi)) mismatch();
        }
    }
    // The merged type gets an empty source reference, as it is computed from two operands and
    // written nowhere in the source.
    return RefT<TypeTuple>(new TypeTuple(SrcRef(), members));
}

namespace {

// Lifts a type rule to expressions. A missing operand returns `none` without an error. Both
// operands are given the same source reference, so a mismatch points at the whole operation and
// not at one side.
template <class R, R (*Rule)(const SrcRef&, const RefT<Type>&, const SrcRef&, const RefT<Type>&, ErrorManager&)>
R exprRule(const SrcRef& srcRef, const RefT<Expr>& a, const RefT<Expr>& b, ErrorManager& errors, R none) {
    Ko::Class* oa = a.getClass();
    Ko::Class* ob = b.getClass();
    if (!oa || !ob) return none;
    return Rule(srcRef, static_cast<Expr*>(oa)->getType(), srcRef, static_cast<Expr*>(ob)->getType(), errors);
}

} // namespace

// This and the following wrappers differ only in the rule they name and in their empty result:
// TypeIdNone for the id rules, a null reference for tuples.
TypeId getExprArithmeticType(const SrcRef& srcRef, const RefT<Expr>& a, const RefT<Expr>& b, ErrorManager& errors) {
    return exprRule<TypeId, getArithmeticType>(srcRef, a, b, errors, TypeIdNone);
}

TypeId getExprArithmeticVec2Type(const SrcRef& srcRef, const RefT<Expr>& a, const RefT<Expr>& b, ErrorManager& errors) {
    return exprRule<TypeId, getArithmeticVec2Type>(srcRef, a, b, errors, TypeIdNone);
}

TypeId getExprArithmeticVec3Type(const SrcRef& srcRef, const RefT<Expr>& a, const RefT<Expr>& b, ErrorManager& errors) {
    return exprRule<TypeId, getArithmeticVec3Type>(srcRef, a, b, errors, TypeIdNone);
}

TypeId getExprArithmeticVec4Type(const SrcRef& srcRef, const RefT<Expr>& a, const RefT<Expr>& b, ErrorManager& errors) {
    return exprRule<TypeId, getArithmeticVec4Type>(srcRef, a, b, errors, TypeIdNone);
}

TypeId getExprArithmeticQuatType(const SrcRef& srcRef, const RefT<Expr>& a, const RefT<Expr>& b, ErrorManager& errors) {
    return exprRule<TypeId, getArithmeticQuatType>(srcRef, a, b, errors, TypeIdNone);
}

TypeId getExprArithmeticMat4x4Type(const SrcRef& srcRef, const RefT<Expr>& a, const RefT<Expr>& b,
                                   ErrorManager& errors) {
    return exprRule<TypeId, getArithmeticMat4x4Type>(srcRef, a, b, errors, TypeIdNone);
}

TypeId getExprCommonNodeType(const SrcRef& srcRef, const RefT<Expr>& a, const RefT<Expr>& b, ErrorManager& errors) {
    return exprRule<TypeId, getCommonNodeType>(srcRef, a, b, errors, TypeIdNone);
}

RefT<TypeTuple> getExprCommonTupleType(const SrcRef& srcRef, const RefT<Expr>& a, const RefT<Expr>& b,
                                       ErrorManager& errors) {
    return exprRule<RefT<TypeTuple>, getCommonTupleType>(srcRef, a, b, errors, RefT<TypeTuple>());
}

// Turns an id back into its type object through one generated case per primitive id. Ids of
// arrays, tuples, structs and functions need more than an id to describe them and give null.
RefT<Type> getTypePrim(TypeId id) {
    switch (id) {
#define KO_TESU_SIM_CASE(N) \
    case N: return RefT<Type>(TypePrimT<N>::get());
        KO_TESU_SIM_FOR_EACH_PRIM(KO_TESU_SIM_CASE)
#undef KO_TESU_SIM_CASE
        default: return RefT<Type>();
    }
}

} // namespace Ko::Tesu::Sim
