// The built-in library of the action script: one row per function, walked
// in order by Manager::initActionScript. A row is plain data and a pointer
// to the factory of its body class, so this file instantiates nothing but
// 211 small factories.
#include <koTesuSim/calls/ExprFuncMath.h>
#include <koTesuSim/calls/ExprFuncState.h>
#include <koTesuSim/calls/ExprFuncVec.h>
#include <koTesuSim/core/Func.h>
#include <koTesuSim/core/TypeArray.h>
#include <koTesuSim/expr/ExprVar.h>
#include <koTesuSim/manager/Manager.h>
#include <koTesuSim/statequery/ExprFuncHasStateT.h>
#include <koTesuSim/statequery/ExprFuncXYZR1R2R3.h>
#include <koTesuSim/stateread/ExprFuncGetState.h>
#include <koTesuSim/stateread/ExprFuncGetStateArray.h>

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

namespace Ko::Tesu::Sim {
namespace {

using Make = RefT<Expr> (*)(Manager&, const SrcRef&, const std::vector<RefT<Expr>>&, ErrorManager&);

// Gives each body class a factory of the same signature, so that one plain function pointer per
// row can stand for classes that otherwise have nothing in common in the table.
template <class B>
RefT<Expr> make(Manager& manager, const SrcRef& srcRef, const std::vector<RefT<Expr>>& params, ErrorManager& errors) {
    return RefT<Expr>(new B(manager, srcRef, params, errors));
}

/// One built-in: its name, the type ids of its parameters, its result type
/// (an array of `result` when `array` is set) and its body class.
struct Row {
    // Becomes the key in funcNames_, so it has to be unique among the rows.
    const char* name;
    Make make;
    // Used directly as an index into prims or arrays. For an array row it is the id of the element
    // type, not of the array.
    std::uint8_t result;
    bool array;
    // The only mark of where the parameter list ends. Unused entries of params are filled with
    // zero, and zero is itself a type id (Bool in the rows below), so the end can't be read from
    // the ids.
    std::uint8_t numParams;
    // Sixteen is what the longest rows, Mat4x4 and Mat4x4F, need. A row with more ids does not
    // compile until this size grows.
    std::array<std::uint8_t, 16> params;
};

// Short forms that keep a row on one line. B and S here are type ids; the B of the make template
// above is a class and has nothing to do with this one.
constexpr std::uint8_t B = TypeIdBool, I = TypeIdInt32, F = TypeIdFloat, D = TypeIdDouble, S = TypeIdString,
                       V3F = TypeIdVec3F, V3 = TypeIdVec3, MF = TypeIdMat4x4F, M = TypeIdMat4x4, N = TypeIdNode;

// Fixes the matrix result and the double arguments, so that Order alone tells the twelve xyz rows
// apart.
template <std::int32_t Order>
using Pose = ExprFuncXYZR1R2R3T<TypePrimT<TypeIdMat4x4>, Order, TypePrimT<TypeIdDouble>>;

// clang-format off
#define KO_TESU_SIM_ROW_GET(K, Suffix) \
    {"getState" #Suffix, &make<ExprFuncGetStateT<TypePrimT<K>>>, K, false, 2, {N, S}},
// K serves twice, as the body's class and as the result id, and the flag turns the result into an
// array. For K = 10 the name is getStateArrayDouble and the result type comes from arrays[10].
#define KO_TESU_SIM_ROW_GET_ARRAY(K, Suffix) \
    {"getStateArray" #Suffix, &make<ExprFuncGetStateArrayT<TypePrimT<K>>>, K, true, 2, {N, S}},
// The result is a bool whatever K is. K only chooses the body class, and the suffix keeps the
// names apart.
#define KO_TESU_SIM_ROW_HAS(K, Suffix) \
    {"hasState" #Suffix, &make<ExprFuncHasStateT<TypePrimT<K>>>, B, false, 2, {N, S}},
#define KO_TESU_SIM_ROW_HAS_ARRAY(K, Suffix) \
    {"hasStateArray" #Suffix, &make<ExprFuncHasStateArrayT<TypePrimT<K>>>, B, false, 2, {N, S}},
// The element types of the array rows: all but port drivers, whose arrays
// no state holds.
#define KO_TESU_SIM_FOR_EACH_ARRAY_ROW(X) \
    X(0, Bool) X(1, Int8) X(2, UInt8) X(3, Int16) X(4, UInt16) X(5, Int32) X(6, UInt32) X(7, Int64) X(8, UInt64) \
    X(9, Float) X(10, Double) X(11, String) X(12, Vec2F) X(13, Vec2) X(14, Vec3F) X(15, Vec3) X(16, Vec4F) \
    X(17, Vec4) X(18, QuatF) X(19, Quat) X(20, Mat4x4F) X(21, Mat4x4) X(22, Node) X(23, Body) X(24, Joint) \
    X(25, Object) X(26, Buffer) X(27, Operation) X(29, Sensor) X(30, Ctrl)

// The compiler does not check the ids against the body class, because each factory takes a plain
// list of expressions. When a row changes, its ids, its count and its class have to be changed
// together.
constexpr Row rows[] = {
    {"abs", &make<ExprFuncAbs>, I, false, 1, {I}},
    {"acos", &make<ExprFuncACos>, D, false, 1, {D}},
    {"acosf", &make<ExprFuncACosF>, F, false, 1, {F}},
    {"asin", &make<ExprFuncASin>, D, false, 1, {D}},
    {"asinf", &make<ExprFuncASinF>, F, false, 1, {F}},
    {"atan", &make<ExprFuncATan>, D, false, 1, {D}},
    {"atanf", &make<ExprFuncATanF>, F, false, 1, {F}},
    {"atan2", &make<ExprFuncATan2>, D, false, 2, {D, D}},
    {"atan2f", &make<ExprFuncATan2F>, F, false, 2, {F, F}},
    {"ceil", &make<ExprFuncCeil>, D, false, 1, {D}},
    {"ceilf", &make<ExprFuncCeilF>, F, false, 1, {F}},
    {"cos", &make<ExprFuncCos>, D, false, 1, {D}},
    {"cosf", &make<ExprFuncCosF>, F, false, 1, {F}},
    {"cosh", &make<ExprFuncCosH>, D, false, 1, {D}},
    {"coshf", &make<ExprFuncCosHF>, F, false, 1, {F}},
    {"exp", &make<ExprFuncExp>, D, false, 1, {D}},
    {"expf", &make<ExprFuncExpF>, F, false, 1, {F}},
    {"fabs", &make<ExprFuncFAbs>, D, false, 1, {D}},
    {"fabsf", &make<ExprFuncFAbsF>, F, false, 1, {F}},
    {"floor", &make<ExprFuncFloor>, D, false, 1, {D}},
    {"floorf", &make<ExprFuncFloorF>, F, false, 1, {F}},
    {"fmod", &make<ExprFuncFMod>, D, false, 2, {D, D}},
    {"fmodf", &make<ExprFuncFModF>, F, false, 2, {F, F}},
    {"log", &make<ExprFuncLog>, D, false, 1, {D}},
    {"logf", &make<ExprFuncLogF>, F, false, 1, {F}},
    {"log10", &make<ExprFuncLog10>, D, false, 1, {D}},
    {"log10f", &make<ExprFuncLog10F>, F, false, 1, {F}},
    {"pow", &make<ExprFuncPow>, D, false, 2, {D, D}},
    {"powf", &make<ExprFuncPowF>, F, false, 2, {F, F}},
    {"round", &make<ExprFuncRound>, D, false, 1, {D}},
    {"roundf", &make<ExprFuncRoundF>, F, false, 1, {F}},
    {"sin", &make<ExprFuncSin>, D, false, 1, {D}},
    {"sinf", &make<ExprFuncSinF>, F, false, 1, {F}},
    {"sinh", &make<ExprFuncSinH>, D, false, 1, {D}},
    {"sinhf", &make<ExprFuncSinHF>, F, false, 1, {F}},
    {"sqrt", &make<ExprFuncSqrt>, D, false, 1, {D}},
    {"sqrtf", &make<ExprFuncSqrtF>, F, false, 1, {F}},
    {"tan", &make<ExprFuncTan>, D, false, 1, {D}},
    {"tanf", &make<ExprFuncTanF>, F, false, 1, {F}},
    {"tanh", &make<ExprFuncTanH>, D, false, 1, {D}},
    {"tanhf", &make<ExprFuncTanHF>, F, false, 1, {F}},
    {"trunc", &make<ExprFuncTrunc>, D, false, 1, {D}},
    {"truncf", &make<ExprFuncTruncF>, F, false, 1, {F}},

    {"cross", &make<ExprFuncCross>, V3, false, 2, {V3, V3}},
    {"crossf", &make<ExprFuncCrossF>, V3F, false, 2, {V3F, V3F}},
    {"dot", &make<ExprFuncDot>, D, false, 2, {V3, V3}},
    {"dotf", &make<ExprFuncDotF>, F, false, 2, {V3F, V3F}},
    {"getAngleVec3", &make<ExprFuncGetAngleVec3>, D, false, 2, {V3, V3}},
    {"getAngleVec3F", &make<ExprFuncGetAngleVec3F>, F, false, 2, {V3F, V3F}},
    {"getPlaneAngleVec3", &make<ExprFuncGetPlaneAngleVec3>, D, false, 3, {V3, V3, V3}},
    {"getPlaneAngleVec3F", &make<ExprFuncGetPlaneAngleVec3F>, F, false, 3, {V3F, V3F, V3F}},
    {"invert", &make<ExprFuncInvert>, M, false, 1, {M}},
    {"invertF", &make<ExprFuncInvertF>, MF, false, 1, {MF}},
    {"invertTR", &make<ExprFuncInvertTR>, M, false, 1, {M}},
    {"invertTRF", &make<ExprFuncInvertTRF>, MF, false, 1, {MF}},
    {"invertAff", &make<ExprFuncInvertAff>, M, false, 1, {M}},
    {"invertAffF", &make<ExprFuncInvertAffF>, MF, false, 1, {MF}},
    {"lenVec3", &make<ExprFuncLenVec3>, D, false, 1, {V3}},
    {"lenVec3F", &make<ExprFuncLenVec3F>, F, false, 1, {V3F}},
    {"normalizeVec3", &make<ExprFuncNormalizeVec3>, V3, false, 1, {V3}},
    {"normalizeVec3F", &make<ExprFuncNormalizeVec3F>, V3F, false, 1, {V3F}},
    {"transformAffDir3", &make<ExprFuncTransformAffDir3>, V3, false, 2, {M, V3}},
    {"transformAffDir3F", &make<ExprFuncTransformAffDir3F>, V3F, false, 2, {MF, V3F}},
    {"transformAffPos3", &make<ExprFuncTransformAffPos3>, V3, false, 2, {M, V3}},
    {"transformAffPos3F", &make<ExprFuncTransformAffPos3F>, V3F, false, 2, {MF, V3F}},

    {"Mat4x4", &make<ExprFuncConstMat4x4>, M, false, 16, {D, D, D, D, D, D, D, D, D, D, D, D, D, D, D, D}},
    {"Mat4x4F", &make<ExprFuncConstMat4x4F>, MF, false, 16, {F, F, F, F, F, F, F, F, F, F, F, F, F, F, F, F}},
    {"Vec2", &make<ExprFuncConstVec2>, TypeIdVec2, false, 2, {D, D}},
    {"Vec2F", &make<ExprFuncConstVec2F>, TypeIdVec2F, false, 2, {F, F}},
    {"Vec3", &make<ExprFuncConstVec3>, V3, false, 3, {D, D, D}},
    {"Vec3F", &make<ExprFuncConstVec3F>, V3F, false, 3, {F, F, F}},
    {"Vec4", &make<ExprFuncConstVec4>, TypeIdVec4, false, 4, {D, D, D, D}},
    {"Vec4F", &make<ExprFuncConstVec4F>, TypeIdVec4F, false, 4, {F, F, F, F}},
    {"flipFlop", &make<ExprFuncFlipFlop>, B, false, 3, {B, B, B}},

    {"xyzRxRyRx", &make<Pose<3>>, M, false, 6, {D, D, D, D, D, D}},
    {"xyzRxRyRz", &make<Pose<21>>, M, false, 6, {D, D, D, D, D, D}},
    {"xyzRxRzRx", &make<Pose<6>>, M, false, 6, {D, D, D, D, D, D}},
    {"xyzRxRzRy", &make<Pose<15>>, M, false, 6, {D, D, D, D, D, D}},
    {"xyzRyRxRy", &make<Pose<10>>, M, false, 6, {D, D, D, D, D, D}},
    {"xyzRyRxRz", &make<Pose<19>>, M, false, 6, {D, D, D, D, D, D}},
    {"xyzRyRzRx", &make<Pose<7>>, M, false, 6, {D, D, D, D, D, D}},
    {"xyzRyRzRy", &make<Pose<16>>, M, false, 6, {D, D, D, D, D, D}},
    {"xyzRzRxRy", &make<Pose<11>>, M, false, 6, {D, D, D, D, D, D}},
    {"xyzRzRxRz", &make<Pose<20>>, M, false, 6, {D, D, D, D, D, D}},
    {"xyzRzRyRx", &make<Pose<5>>, M, false, 6, {D, D, D, D, D, D}},
    {"xyzRzRyRz", &make<Pose<23>>, M, false, 6, {D, D, D, D, D, D}},

    KO_TESU_SIM_FOR_EACH_GET_STATE(KO_TESU_SIM_ROW_GET)
    KO_TESU_SIM_FOR_EACH_ARRAY_ROW(KO_TESU_SIM_ROW_GET_ARRAY)
    KO_TESU_SIM_FOR_EACH_GET_STATE(KO_TESU_SIM_ROW_HAS)
    KO_TESU_SIM_FOR_EACH_ARRAY_ROW(KO_TESU_SIM_ROW_HAS_ARRAY)

    {"hasState", &make<ExprFuncHasState>, B, false, 2, {N, S}},
    {"getTime", &make<ExprFuncGetTime>, D, false, 0, {}},
    {"timer", &make<ExprFuncTimer>, D, false, 3, {D, D, D}},
};
// clang-format on
#undef KO_TESU_SIM_FOR_EACH_ARRAY_ROW
#undef KO_TESU_SIM_ROW_HAS_ARRAY
#undef KO_TESU_SIM_ROW_HAS
#undef KO_TESU_SIM_ROW_GET_ARRAY
#undef KO_TESU_SIM_ROW_GET

// Catches a row that is lost or added by accident, also through the macro lists: 43 scalar math
// rows, 22 vector and matrix rows, 9 for the constructors and flipFlop, 12 poses, 2 x 31 state
// rows, 2 x 30 array state rows and the last 3 make 211. Adding a row means raising this number.
static_assert(std::size(rows) == 211);

using TypeGet = Type* (*)();

// Wraps get() so that each entry of the table has the same signature and returns the base pointer
// Type*, whatever K is.
template <unsigned K>
Type* primType() {
    return TypePrimT<K>::get();
}
template <unsigned K>
Type* arrayType() {
    return TypeArrayT<TypePrimT<K>>::get();
}
// Expands the sequence 0, 1, 2 and so on into one pointer per id, so that slot K holds primType<K>
// and a type id can be used as the index without a search.
template <unsigned... K>
constexpr std::array<TypeGet, sizeof...(K)> primTypes(std::integer_sequence<unsigned, K...>) {
    return {&primType<K>...};
}
template <unsigned... K>
constexpr std::array<TypeGet, sizeof...(K)> arrayTypes(std::integer_sequence<unsigned, K...>) {
    return {&arrayType<K>...};
}

// Only function pointers are computed at compile time. The type objects are asked for when
// initActionScript calls an entry.
constexpr auto prims = primTypes(std::make_integer_sequence<unsigned, NumTypePrim>());
// Covers the same ids as prims, even those without an array row such as 28. The two tables
// therefore have the same type, which the choice between them in initActionScript needs.
constexpr auto arrays = arrayTypes(std::make_integer_sequence<unsigned, NumTypePrim>());

} // namespace

// Builds each function in the order parameters, body, Func, because each step needs the one
// before. Problems found while building go to errors; the loop itself does not look at them and
// goes on with the next row.
void Manager::initActionScript(ErrorManager& errors) {
    // Built-ins have no place in a script, so all their nodes share this default source reference.
    const SrcRef none;
    std::vector<RefT<Expr>> params;
    for (const Row& row : rows) {
        // The vector is reused for each row. Without the clear, a function would also get the
        // parameters of the rows before it.
        params.clear();
        // Stops at numParams, not at the size of the array: getTime makes no parameter at all, and
        // Mat4x4 makes 16.
        for (unsigned i = 0; i < row.numParams; ++i)
            params.push_back(newExprParam(none, RefT<Type>(prims[row.params[i]]()), errors));
        // The body is built over the same parameter nodes that Func receives below. A call depends
        // on this: ExprFuncCallT::expand maps the function's parameters to the arguments and
        // copies the body with that map, so other nodes in the body would not be replaced.
        const RefT<Expr> body = row.make(*this, none, params, errors);
        // The flag picks the table and the id picks the entry. getStateDouble and
        // getStateArrayDouble both have the id 10, but the first gets the double type and the
        // second the array of doubles.
        const RefT<Type> result((row.array ? arrays : prims)[row.result]());
        RefT<Func> func(new Func(none, result, params, body));
        // Has to come before the next line, which moves func away and leaves it empty.
        add(func);
        // A name that is already present gets the new function in place of the old one.
        funcNames_[row.name] = std::move(func);
    }
}

} // namespace Ko::Tesu::Sim
