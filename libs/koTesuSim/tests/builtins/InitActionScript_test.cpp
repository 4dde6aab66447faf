// The built-in library as a compile registers it: every function, in order,
// against a table written from the language's list of built-ins; the name
// table; a second compile.
#include <koTesuSim/calls/ExprFuncMath.h>
#include <koTesuSim/calls/ExprFuncState.h>
#include <koTesuSim/calls/ExprFuncVec.h>
#include <koTesuSim/expr/ExprVar.h>
#include <koTesuSim/statequery/ExprFuncHasStateT.h>
#include <koTesuSim/statequery/ExprFuncXYZR1R2R3.h>
#include <koTesuSim/stateread/ExprFuncGetState.h>
#include <koTesuSim/stateread/ExprFuncGetStateArray.h>

#include "builtins/BuiltInFixture.h"

#include <array>
#include <memory>
#include <typeinfo>
#include <utility>

namespace Ko::Tesu::Sim::BuiltInTest {
namespace {

/// One registration as the language lists it.
struct Golden {
    // The position in the table matters as well as the name, since the functions are compared
    // index by index.
    std::string name;
    std::vector<unsigned> params; //!< type ids
    unsigned result;              //!< type id, or element type id with `array`
    bool array;
    // Points to the static type information of the expected body class, which cannot be copied. It
    // is null only in the helper arrays, at the slot the table loops skip.
    const std::type_info* body;
};

// The type texts, ids 0 to 30.
const std::array<std::string, 31> texts = {
    "bool",   "int8",  "uint8", "int16",  "uint16", "int32",     "uint32",  "int64",  "uint64", "float",   "double",
    "string", "vec2f", "vec2",  "vec3F",  "vec3",   "vec4F",     "vec4",    "quatf",  "quat",   "mat4x4f", "mat4x4",
    "node",   "body",  "joint", "object", "buffer", "operation", "portdrv", "sensor", "ctrl"};

// The class of C over each type id; none over 28 for the array tests, which
// have no array of that type.
template <template <class> class C, bool Array, unsigned K>
const std::type_info* classOver() {
    // The discarded branch is not instantiated, so the array class is never formed for type id 28,
    // where it does not exist. A plain `if` would still instantiate it.
    if constexpr (Array && K == 28)
        return nullptr;
    else
        return &typeid(C<TypePrimT<K>>);
}
template <template <class> class C, bool Array = false, unsigned... K>
std::array<const std::type_info*, 31> classes(std::integer_sequence<unsigned, K...>) {
    // The pack expands in order, so the index into the result equals the type id.
    return {classOver<C, Array, K>()...};
}
template <class T>
using GetState = ExprFuncGetStateT<T>;
template <class T>
using HasState = ExprFuncHasStateT<T>;
template <class T>
using GetStateArray = ExprFuncGetStateArrayT<T>;
template <class T>
using HasStateArray = ExprFuncHasStateArrayT<T>;
// Only the number O differs between the pose functions; the matrix and the angle type are fixed to
// the double forms.
template <std::int32_t O>
using Pose = ExprFuncXYZR1R2R3T<TypePrimT<TypeIdMat4x4>, O, TypePrimT<TypeIdDouble>>;

// Builds the expected list in registration order: 86 rows written out, then 31 + 30 + 31 + 30
// typed state functions and 3 single ones, 211 in all. Inserting a row anywhere shifts the rows
// after it, so the order here must match the registration.
std::vector<Golden> goldenTable() {
    // Short names for type ids, as indexes into `texts`: D is 10 and gives "double", M is 21 and
    // gives "mat4x4". The few ids used only once, such as 13 for vec2, stand as plain numbers in
    // the rows.
    constexpr unsigned B = 0, I = 5, F = 9, D = 10, S = 11, V3F = 14, V3 = 15, MF = 20, M = 21, N = 22;
    const std::vector<unsigned> d6(6, D);
    std::vector<Golden> t = {
        {"abs", {I}, I, false, &typeid(ExprFuncAbs)},
        {"acos", {D}, D, false, &typeid(ExprFuncACos)},
        {"acosf", {F}, F, false, &typeid(ExprFuncACosF)},
        {"asin", {D}, D, false, &typeid(ExprFuncASin)},
        {"asinf", {F}, F, false, &typeid(ExprFuncASinF)},
        {"atan", {D}, D, false, &typeid(ExprFuncATan)},
        {"atanf", {F}, F, false, &typeid(ExprFuncATanF)},
        {"atan2", {D, D}, D, false, &typeid(ExprFuncATan2)},
        {"atan2f", {F, F}, F, false, &typeid(ExprFuncATan2F)},
        {"ceil", {D}, D, false, &typeid(ExprFuncCeil)},
        {"ceilf", {F}, F, false, &typeid(ExprFuncCeilF)},
        {"cos", {D}, D, false, &typeid(ExprFuncCos)},
        {"cosf", {F}, F, false, &typeid(ExprFuncCosF)},
        {"cosh", {D}, D, false, &typeid(ExprFuncCosH)},
        {"coshf", {F}, F, false, &typeid(ExprFuncCosHF)},
        {"exp", {D}, D, false, &typeid(ExprFuncExp)},
        {"expf", {F}, F, false, &typeid(ExprFuncExpF)},
        {"fabs", {D}, D, false, &typeid(ExprFuncFAbs)},
        {"fabsf", {F}, F, false, &typeid(ExprFuncFAbsF)},
        {"floor", {D}, D, false, &typeid(ExprFuncFloor)},
        {"floorf", {F}, F, false, &typeid(ExprFuncFloorF)},
        {"fmod", {D, D}, D, false, &typeid(ExprFuncFMod)},
        {"fmodf", {F, F}, F, false, &typeid(ExprFuncFModF)},
        {"log", {D}, D, false, &typeid(ExprFuncLog)},
        {"logf", {F}, F, false, &typeid(ExprFuncLogF)},
        {"log10", {D}, D, false, &typeid(ExprFuncLog10)},
        {"log10f", {F}, F, false, &typeid(ExprFuncLog10F)},
        {"pow", {D, D}, D, false, &typeid(ExprFuncPow)},
        {"powf", {F, F}, F, false, &typeid(ExprFuncPowF)},
        {"round", {D}, D, false, &typeid(ExprFuncRound)},
        {"roundf", {F}, F, false, &typeid(ExprFuncRoundF)},
        {"sin", {D}, D, false, &typeid(ExprFuncSin)},
        {"sinf", {F}, F, false, &typeid(ExprFuncSinF)},
        {"sinh", {D}, D, false, &typeid(ExprFuncSinH)},
        {"sinhf", {F}, F, false, &typeid(ExprFuncSinHF)},
        {"sqrt", {D}, D, false, &typeid(ExprFuncSqrt)},
        {"sqrtf", {F}, F, false, &typeid(ExprFuncSqrtF)},
        {"tan", {D}, D, false, &typeid(ExprFuncTan)},
        {"tanf", {F}, F, false, &typeid(ExprFuncTanF)},
        {"tanh", {D}, D, false, &typeid(ExprFuncTanH)},
        {"tanhf", {F}, F, false, &typeid(ExprFuncTanHF)},
        {"trunc", {D}, D, false, &typeid(ExprFuncTrunc)},
        {"truncf", {F}, F, false, &typeid(ExprFuncTruncF)},
        {"cross", {V3, V3}, V3, false, &typeid(ExprFuncCross)},
        {"crossf", {V3F, V3F}, V3F, false, &typeid(ExprFuncCrossF)},
        {"dot", {V3, V3}, D, false, &typeid(ExprFuncDot)},
        {"dotf", {V3F, V3F}, F, false, &typeid(ExprFuncDotF)},
        {"getAngleVec3", {V3, V3}, D, false, &typeid(ExprFuncGetAngleVec3)},
        {"getAngleVec3F", {V3F, V3F}, F, false, &typeid(ExprFuncGetAngleVec3F)},
        {"getPlaneAngleVec3", {V3, V3, V3}, D, false, &typeid(ExprFuncGetPlaneAngleVec3)},
        {"getPlaneAngleVec3F", {V3F, V3F, V3F}, F, false, &typeid(ExprFuncGetPlaneAngleVec3F)},
        {"invert", {M}, M, false, &typeid(ExprFuncInvert)},
        {"invertF", {MF}, MF, false, &typeid(ExprFuncInvertF)},
        {"invertTR", {M}, M, false, &typeid(ExprFuncInvertTR)},
        {"invertTRF", {MF}, MF, false, &typeid(ExprFuncInvertTRF)},
        {"invertAff", {M}, M, false, &typeid(ExprFuncInvertAff)},
        {"invertAffF", {MF}, MF, false, &typeid(ExprFuncInvertAffF)},
        {"lenVec3", {V3}, D, false, &typeid(ExprFuncLenVec3)},
        {"lenVec3F", {V3F}, F, false, &typeid(ExprFuncLenVec3F)},
        {"normalizeVec3", {V3}, V3, false, &typeid(ExprFuncNormalizeVec3)},
        {"normalizeVec3F", {V3F}, V3F, false, &typeid(ExprFuncNormalizeVec3F)},
        {"transformAffDir3", {M, V3}, V3, false, &typeid(ExprFuncTransformAffDir3)},
        {"transformAffDir3F", {MF, V3F}, V3F, false, &typeid(ExprFuncTransformAffDir3F)},
        {"transformAffPos3", {M, V3}, V3, false, &typeid(ExprFuncTransformAffPos3)},
        {"transformAffPos3F", {MF, V3F}, V3F, false, &typeid(ExprFuncTransformAffPos3F)},
        {"Mat4x4", std::vector<unsigned>(16, D), M, false, &typeid(ExprFuncConstMat4x4)},
        {"Mat4x4F", std::vector<unsigned>(16, F), MF, false, &typeid(ExprFuncConstMat4x4F)},
        {"Vec2", {D, D}, 13, false, &typeid(ExprFuncConstVec2)},
        {"Vec2F", {F, F}, 12, false, &typeid(ExprFuncConstVec2F)},
        {"Vec3", {D, D, D}, V3, false, &typeid(ExprFuncConstVec3)},
        {"Vec3F", {F, F, F}, V3F, false, &typeid(ExprFuncConstVec3F)},
        {"Vec4", {D, D, D, D}, 17, false, &typeid(ExprFuncConstVec4)},
        {"Vec4F", {F, F, F, F}, 16, false, &typeid(ExprFuncConstVec4F)},
        {"flipFlop", {B, B, B}, B, false, &typeid(ExprFuncFlipFlop)},
        {"xyzRxRyRx", d6, M, false, &typeid(Pose<3>)},
        {"xyzRxRyRz", d6, M, false, &typeid(Pose<21>)},
        {"xyzRxRzRx", d6, M, false, &typeid(Pose<6>)},
        {"xyzRxRzRy", d6, M, false, &typeid(Pose<15>)},
        {"xyzRyRxRy", d6, M, false, &typeid(Pose<10>)},
        {"xyzRyRxRz", d6, M, false, &typeid(Pose<19>)},
        {"xyzRyRzRx", d6, M, false, &typeid(Pose<7>)},
        {"xyzRyRzRy", d6, M, false, &typeid(Pose<16>)},
        {"xyzRzRxRy", d6, M, false, &typeid(Pose<11>)},
        {"xyzRzRxRz", d6, M, false, &typeid(Pose<20>)},
        {"xyzRzRyRx", d6, M, false, &typeid(Pose<5>)},
        {"xyzRzRyRz", d6, M, false, &typeid(Pose<23>)},
    };
    const auto ids = std::make_integer_sequence<unsigned, 31>();
    const auto gets = classes<GetState>(ids), has = classes<HasState>(ids);
    // With the array flag set, slot 28 of both results is null. The loops below must skip it,
    // since the test dereferences the pointer of each row.
    const auto getArrays = classes<GetStateArray, true>(ids), hasArrays = classes<HasStateArray, true>(ids);
    // The four groups follow one another whole; they are not interleaved per type. In the reads
    // the result is the type k itself, so k = 10 gives getStateDouble with result double.
    for (unsigned k = 0; k < 31; ++k) t.push_back({"getState" + words[k], {N, S}, k, false, gets[k]});
    // For an array read, `result` names the element type and the flag adds the brackets. Skipping
    // 28 leaves 30 rows.
    for (unsigned k = 0; k < 31; ++k)
        if (k != 28) t.push_back({"getStateArray" + words[k], {N, S}, k, true, getArrays[k]});
    // A test returns bool whatever type it asks for; k only selects the name and the class.
    for (unsigned k = 0; k < 31; ++k) t.push_back({"hasState" + words[k], {N, S}, B, false, has[k]});
    for (unsigned k = 0; k < 31; ++k)
        if (k != 28) t.push_back({"hasStateArray" + words[k], {N, S}, B, false, hasArrays[k]});
    // The untyped hasState comes after the typed ones, and a lookup must keep it apart from them
    // although they share its beginning.
    t.push_back({"hasState", {N, S}, B, false, &typeid(ExprFuncHasState)});
    // An empty parameter list is a case of its own: the type text becomes "double()".
    t.push_back({"getTime", {}, D, false, &typeid(ExprFuncGetTime)});
    t.push_back({"timer", {D, D, D}, D, false, &typeid(ExprFuncTimer)});
    return t;
}

template <unsigned... K>
std::array<const std::type_info*, 31> paramClasses(std::integer_sequence<unsigned, K...>) {
    // Gives the expected parameter class for each type id, so the test can check the parameters by
    // their class as well as by the text of the function's type.
    return {&typeid(ExprParamT<TypePrimT<K>>)...};
}

// Spells a function type as the language does. For getStateArrayVec4F, the result 16 with the
// array flag gives "vec4F[]", and the parameters 22 and 11 give "(node, string)".
std::string typeText(const Golden& g) {
    std::string text = texts[g.result] + (g.array ? "[]" : "") + "(";
    // The separator goes before each parameter except the first, so an empty list leaves no stray
    // comma.
    for (std::size_t i = 0; i < g.params.size(); ++i) text += (i ? ", " : "") + texts[g.params[i]];
    return text + ")";
}

using InitActionScript = BuiltInFixture;

TEST_F(InitActionScript, GoldenTable) {
    const std::vector<Golden> table = goldenTable();
    // Guards the table itself: a row lost or added by an edit shows up here, before it appears as
    // a long run of shifted mismatches.
    ASSERT_EQ(211u, table.size());
    const auto params = paramClasses(std::make_integer_sequence<unsigned, 31>());
    const std::vector<RefT<Func>>& funcs = manager.getFuncs();
    // Fatal, because the loop indexes the functions by table position and would read past the end
    // of a shorter list.
    ASSERT_EQ(211u, funcs.size());
    // As many names as functions means that no two built-ins share a name; a duplicate would leave
    // fewer entries.
    EXPECT_EQ(211u, manager.getFuncNames().size());
    for (std::size_t i = 0; i < table.size(); ++i) {
        const Golden& g = table[i];
        // The trace counts from 1 while the index counts from 0.
        SCOPED_TRACE(std::to_string(i + 1) + " " + g.name);
        const RefT<Func>& f = funcs[i];
        ASSERT_TRUE(f);
        // Compares references, not contents: the lookup by name must return the very function at
        // this position.
        EXPECT_EQ(f, manager.findFunc(g.name));
        EXPECT_TRUE(isNone(f->getSrcRef()));
        EXPECT_EQ(typeText(g), f->getType()->getText());
        const RefT<Expr>& body = f->getBody();
        ASSERT_TRUE(body);
        // Applied to the dereferenced body, typeid gives its dynamic class, so the check sees the
        // concrete function behind the Expr base. The reference must not be null here, hence the
        // fatal check before it.
        EXPECT_EQ(*g.body, typeid(*body));
        EXPECT_TRUE(isNone(body->getSrcRef()));
        // Fatal, since the loop below indexes the function's parameters by the table's count.
        ASSERT_EQ(g.params.size(), f->getParams().size());
        EXPECT_EQ(g.params.size(), body->getNumArgs());
        for (std::size_t p = 0; p < g.params.size(); ++p) {
            const RefT<Expr>& param = f->getParams()[p];
            ASSERT_TRUE(param);
            // The reference to the parameter is tested first, so taking its dynamic class is
            // valid.
            EXPECT_EQ(*params[g.params[p]], typeid(*param)) << p;
            EXPECT_TRUE(isNone(param->getSrcRef()));
            // The body reads the parameter itself: no conversion between.
            EXPECT_EQ(param, body->getArg(unsigned(p))) << p;
        }
    }
    EXPECT_EQ(0u, sink.errors.getNum());
}

TEST_F(InitActionScript, TypeTexts) {
    // These texts are written out in full, so a mistake in `typeText` or in the type table cannot
    // hide behind itself as it could in the golden comparison.
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"abs", "int32(int32)"},
        {"xyzRzRyRx", "mat4x4(double, double, double, double, double, double)"},
        {"getStateArrayVec4F", "vec4F[](node, string)"},
        {"getTime", "double()"},
        {"crossf", "vec3F(vec3F, vec3F)"},
        {"atan2", "double(double, double)"},
    };
    for (const auto& [name, text] : rows) {
        ASSERT_TRUE(manager.findFunc(name)) << name;
        EXPECT_EQ(text, manager.findFunc(name)->getType()->getText()) << name;
    }
}

TEST_F(InitActionScript, FindIsExact) {
    // A copy, not a reference: a lookup that inserted missing names would otherwise change both
    // sides of the comparison below.
    const Manager::FuncNames before = manager.getFuncNames();
    // Names close to real ones: array forms for the port driver, which has none, float forms of
    // the poses, other letter case, an added character, a trailing space and the empty name. None
    // may match loosely.
    for (const char* name : {"getStateArrayPortDrv", "hasStateArrayPortDrv", "xyzRxRyRxF", "xyzRzRyRxF", "Sin", "sin2",
                             "", "SIN", "sin "}) {
        EXPECT_FALSE(manager.findFunc(name)) << name;
    }
    EXPECT_EQ(before, manager.getFuncNames());
    EXPECT_TRUE(manager.findFunc("sin"));
}

TEST_F(InitActionScript, SecondCompile) {
    // A manager of its own is needed because the fixture's manager already holds the built-ins,
    // and this test must add a function before the first compile.
    TestSupport::TestManager m;
    // A function with no parameters and no body, enough to show that a compile leaves alone what
    // was there before it.
    RefT<Func> own(new Func(SrcRef(), RefT<Type>(TypePrimT<TypeIdDouble>::get()), {}, RefT<Expr>()));
    m.add(own);
    compileEmpty(m, sink.errors);
    // The second compile appends to the same list, so the first set is copied. The copy also keeps
    // the old functions alive, so a new one cannot pass for an old one by reusing its address.
    const std::vector<RefT<Func>> first(m.getFuncs().begin(), m.getFuncs().end());
    compileEmpty(m, sink.errors);
    const std::vector<RefT<Func>>& funcs = m.getFuncs();
    // Compiling again adds a second set and does not replace the first: 1 + 2 * 211 = 423.
    ASSERT_EQ(1u + 422u, funcs.size());
    EXPECT_EQ(own, funcs[0]);
    // The names do not double. The added function has no entry either, since it was added without
    // a name.
    EXPECT_EQ(211u, m.getFuncNames().size());
    // Index 0 is the added function, the first set stands at 1 to 211 and the second at 212 to
    // 422, so each pair lies 211 apart.
    for (std::size_t i = 1; i <= 211; ++i) {
        // The same function of each set: the same type, a new value.
        EXPECT_EQ(first[i]->getType()->getText(), funcs[i + 211]->getType()->getText());
        EXPECT_NE(first[i], funcs[i + 211]);
    }
    for (const auto& [name, f] : m.getFuncNames()) {
        const auto at = std::find(funcs.begin(), funcs.end(), f);
        ASSERT_NE(funcs.end(), at) << name;
        // Each name must lead to the second set, so a position of 212 or more; a name still at 211
        // or below would call a function of the earlier compile.
        EXPECT_GT(at - funcs.begin(), 211) << name;
    }
    EXPECT_EQ(0u, sink.errors.getNum());
}

TEST(InitActionScriptProgress, RegisteredBetweenZeroAndOne) {
    TestSupport::TestManager m;
    TestSupport::SimSink sink;
    RefT<Kest::Project> project(new Kest::Project());
    RefT<Progress> progress(new Progress());
    // Storing the function count along with the fraction ties each progress report to what was
    // registered at that moment.
    std::vector<std::pair<double, std::size_t>> seen; // the fraction, the functions then
    // The handler captures by reference, so the manager, the progress and the list must outlive
    // the compile. It records the value of the last progress entry.
    progress->sigUpdate.connect(
        [&](const Progress::SigUpdateData&) { seen.emplace_back(progress->get().back().value, m.getFuncs().size()); });
    m.compile(*project, sink.errors, *progress);
    // Exactly two reports are allowed: 0.0 before the first function is registered and 1.0 once
    // all 211 are there. An extra report between them, or a late registration, fails the
    // comparison.
    EXPECT_EQ((std::vector<std::pair<double, std::size_t>>{{0.0, 0}, {1.0, 211}}), seen);
}

} // namespace
} // namespace Ko::Tesu::Sim::BuiltInTest
