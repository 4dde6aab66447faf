// The types: ids and texts, the resident primitive types, composite types,
// and equality of stored values.
#include <koTesuSim/core/Array.h>
#include <koTesuSim/core/Func.h>
#include <koTesuSim/core/Tuple.h>
#include <koTesuSim/core/TypeArray.h>
#include <koTesuSim/core/TypeFunc.h>
#include <koTesuSim/core/TypeTuple.h>
#include <koTesuSim/kinematics/Body.h>

#include "support/TestNodes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <utility>

namespace Ko::Tesu::Sim {
namespace {

using TestSupport::destroyNode;
using TestSupport::makeNode;
using TestSupport::ValueBuffer;

// The instance of primitive type N as a plain Type, for tables over ids.
template <unsigned... N>
const Type* primType(unsigned id, std::integer_sequence<unsigned, N...>) {
    // The pack expands in ascending order, so the index in the array is the type's id. Nothing
    // checks the index: an id at or beyond the length of the pack would read past the array.
    const Type* types[] = {TypePrimT<N>::get()...};
    return types[id];
}
// The sequence runs from 0 to NumTypePrim - 1, which turns an id known only at run time into a
// choice among instances fixed at compile time.
const Type* primType(unsigned id) { return primType(id, std::make_integer_sequence<unsigned, NumTypePrim>()); }

// The same table for the array types: entry N is the array over primitive type N, with the same
// bound on the id.
template <unsigned... N>
const TypeArray* arrayType(unsigned id, std::integer_sequence<unsigned, N...>) {
    const TypeArray* types[] = {TypeArrayT<TypePrimT<N>>::get()...};
    return types[id];
}
const TypeArray* arrayType(unsigned id) { return arrayType(id, std::make_integer_sequence<unsigned, NumTypePrim>()); }

// RefT takes a pointer to non-const, while get() hands out a const one. The cast serves to hold
// the type, not to change it.
RefT<Type> ref(const Type* type) { return RefT<Type>(const_cast<Type*>(type)); }
// The returned reference holds the new type, so each call gives a distinct object even for the
// same element type. The equality and text cases depend on that.
RefT<Type> arrayOf(const RefT<Type>& elem) { return RefT<Type>(new TypeArray(elem)); }
RefT<Type> tupleOf(std::vector<RefT<Type>> members) { return RefT<Type>(new TypeTuple(SrcRef(), members)); }
// Both lists are passed on as they are, also when their lengths differ.
RefT<Type> structOf(std::vector<RefT<Type>> members, std::vector<std::string> names) {
    return RefT<Type>(new TypeStruct(SrcRef(), members, names));
}

TEST(TypeIdText, EveryIdHasItsTableText) {
    // The position in the list is the id: 35 texts for the ids 0 to 34, with "array" at 31 and
    // "function" at 34. A new id needs its text at the same place, or the texts behind it no
    // longer match.
    const char* texts[] = {"bool",    "int8",   "uint8", "int16",  "uint16", "int32",  "uint32",
                           "int64",   "uint64", "float", "double", "string", "vec2f",  "vec2",
                           "vec3f",   "vec3",   "vec4f", "vec4",   "quatf",  "quat",   "mat4x4f",
                           "mat4x4",  "node",   "body",  "joint",  "object", "buffer", "operation",
                           "portdrv", "sensor", "ctrl",  "array",  "tuple",  "struct", "function"};
    for (unsigned id = 0; id < NumTypeIds; ++id) EXPECT_STREQ(texts[id], Ko::getText(TypeId(id))) << id;
}

TEST(TypeIdText, IdsOutsideTheTableHaveNoText) {
    // 35 is the first value past the table, and the largest would be negative as a signed number.
    // The answer is an empty text and not null, which would fail this comparison.
    for (std::uint32_t id : {35u, 36u, 1000u, 0x7fffffffu, 0xffffffffu}) EXPECT_STREQ("", Ko::getText(TypeId(id)));
}

TEST(TypePrim, InstancesHaveIdTextAndSize) {
    // The detailed text differs from the table text at 14 and 16 only.
    const std::uint64_t sizes[] = {1, 1, 1, 2, 2, 4, 4, 8, 8, 4, 8, 0, 8, 16, 12, 24, 16, 32, 16, 32, 64, 128};
    for (unsigned id = 0; id < NumTypePrim; ++id) {
        const Type* type = primType(id);
        EXPECT_EQ(TypeId(id), type->getId());
        std::string expected = id == 14 ? "vec3F" : id == 16 ? "vec4F" : Ko::getText(TypeId(id));
        EXPECT_EQ(expected, type->getText()) << id;
        EXPECT_EQ(expected, type->name) << id;
        // The free function gives the table text even where the member differs: for id 14 the
        // member says "vec3F" and this one "vec3f".
        EXPECT_EQ(Ko::getText(TypeId(id)), Ko::getText(*type)) << id;
        // The list of sizes ends at 21, and its entry 11, for the string, is only a filler that is
        // never compared. The vector sizes leave no room for padding: three floats take 12 bytes
        // at 14, three doubles 24 at 15.
        if (id <= 21 && id != 11) {
            EXPECT_EQ(sizes[id], type->getSize()) << id;
        }
        EXPECT_EQ(type, primType(id)) << "one instance per id";
    }
    EXPECT_EQ(TypePrimT<TypeIdInt32>::get(), TypePrimT<TypeIdInt32>::_pType);
    EXPECT_EQ(TypeArrayT<TypePrimT<TypeIdInt32>>::get(), TypeArrayT<TypePrimT<TypeIdInt32>>::_pType);
}

TEST(TypePrim, InstancesAreResident) {
    // Two references take hold of the instance and both end with the inner block. An ordinary
    // counted object would be deleted there, and the lines after it would read freed memory.
    const Type* type = TypePrimT<TypeIdInt64>::get();
    { RefT<Type> a(const_cast<Type*>(type)), b(a); }
    EXPECT_EQ(TypeIdInt64, TypePrimT<TypeIdInt64>::get()->getId()); // still alive
    EXPECT_EQ(TypePrimT<TypeIdInt64>::get(), type);
}

TEST(TypeArrayT, InstancesOverEveryPrimitiveType) {
    for (unsigned id = 0; id < NumTypePrim; ++id) {
        const TypeArray* type = arrayType(id);
        EXPECT_EQ(TypeIdArray, type->getId());
        // Pointers are compared, since the element type has to be the resident instance itself and
        // not just an equal type.
        EXPECT_EQ(primType(id), type->getElemType().get());
        EXPECT_EQ(primType(id)->getText() + "[]", type->getText());
        // Each text puts "[]" behind its own form of the element's text, so id 14 gives "vec3F[]"
        // above and "vec3f[]" here.
        EXPECT_EQ(std::string(Ko::getText(TypeId(id))) + "[]", Ko::getText(*type));
        EXPECT_EQ(type, arrayType(id));
    }
}

// A type with both its texts. The virtual one spells out the parts, the table text names only the
// kind, except that an array still spells its element.
struct TextCase {
    const char* what;
    RefT<Type> type;
    const char* text;      // virtual getText
    const char* tableText; // Ko::getText
};

TEST(TypeText, Composites) {
    RefT<Type> vec3f = ref(TypePrimT<TypeIdVec3F>::get());
    RefT<Type> dbl = ref(TypePrimT<TypeIdDouble>::get());
    RefT<Type> i32 = ref(TypePrimT<TypeIdInt32>::get());
    // Neighbouring struct members share one type in the text when they are the same object: dbl,
    // dbl gives "double x, y", while two separate arrays over int32 are written out twice. A name
    // without a type is left out, as "c" is.
    const TextCase cases[] = {
        {"array of arrays", arrayOf(arrayOf(vec3f)), "vec3F[][]", "vec3f[][]"},
        {"array without element type", arrayOf(RefT<Type>()), "[]", "[]"},
        {"tuple", tupleOf({i32, dbl}), "( int32, double )", "tuple"},
        {"empty tuple", tupleOf({}), "( )", "tuple"},
        {"struct", structOf({dbl, dbl, i32}, {"x", "y", "n"}), "{ double x, y; int32 n; }", "struct"},
        {"equal distinct neighbours", structOf({arrayOf(i32), arrayOf(i32)}, {"a", "b"}), "{ int32[] a; int32[] b; }",
         "struct"},
        {"three names, two types", structOf({i32, dbl}, {"a", "b", "c"}), "{ int32 a; double b; }", "struct"},
        {"empty struct", structOf({}, {}), "{ }", "struct"},
        {"function", RefT<Type>(new TypeFunc(SrcRef(), dbl, {i32, vec3f})), "double(int32, vec3F)", "function"},
        {"function without parameters", RefT<Type>(new TypeFunc(SrcRef(), dbl, {})), "double()", "function"},
    };
    for (const TextCase& c : cases) {
        EXPECT_EQ(c.text, c.type->getText()) << c.what;
        EXPECT_EQ(c.tableText, Ko::getText(*c.type)) << c.what;
    }
}

TEST(TypeEquality, EdgeCases) {
    RefT<Type> i32 = ref(TypePrimT<TypeIdInt32>::get());
    RefT<Type> dbl = ref(TypePrimT<TypeIdDouble>::get());
    // One object stands on both sides of its first case, so that a shortcut for identical
    // addresses would be noticed.
    RefT<Type> noElem = arrayOf(RefT<Type>());
    RefT<TypeFunc> f1(new TypeFunc(SrcRef(), dbl, {i32}));
    // A type with an empty reference in it equals nothing, not even itself, be it the element, a
    // member, the result or a parameter. Otherwise kind, length and parts must agree, and for
    // structs the names too. Tuple and struct are asked both ways round, as either may stand on
    // the left.
    struct Case {
        const char* what;
        RefT<Type> a, b;
        bool equal;
    } cases[] = {
        {"array over the instance", arrayOf(i32), ref(TypeArrayT<TypePrimT<TypeIdInt32>>::get()), true},
        {"array of arrays", arrayOf(arrayOf(i32)), arrayOf(arrayOf(i32)), true},
        {"arrays of other elements", arrayOf(i32), arrayOf(dbl), false},
        {"array without element type, itself", noElem, noElem, false},
        {"array without element type, other", noElem, arrayOf(RefT<Type>()), false},
        {"primitive and array", i32, arrayOf(i32), false},
        {"tuple and tuple", tupleOf({i32, dbl}), tupleOf({i32, dbl}), true},
        {"tuples of other length", tupleOf({i32}), tupleOf({i32, dbl}), false},
        {"tuple with empty member, itself", tupleOf({RefT<Type>()}), tupleOf({RefT<Type>()}), false},
        {"tuple and struct", tupleOf({i32, dbl}), structOf({i32, dbl}, {"a", "b"}), false},
        {"struct and tuple", structOf({i32, dbl}, {"a", "b"}), tupleOf({i32, dbl}), false},
        {"structs", structOf({i32, dbl}, {"a", "b"}), structOf({i32, dbl}, {"a", "b"}), true},
        {"structs with other names", structOf({i32, dbl}, {"a", "b"}), structOf({i32, dbl}, {"a", "c"}), false},
        {"functions", RefT<Type>(f1), RefT<Type>(new TypeFunc(SrcRef(), dbl, {i32})), true},
        {"functions of other result", RefT<Type>(f1), RefT<Type>(new TypeFunc(SrcRef(), i32, {i32})), false},
        {"functions of other parameters", RefT<Type>(f1), RefT<Type>(new TypeFunc(SrcRef(), dbl, {dbl})), false},
        {"functions without result", RefT<Type>(new TypeFunc(SrcRef(), RefT<Type>(), {})),
         RefT<Type>(new TypeFunc(SrcRef(), RefT<Type>(), {})), false},
        {"function with empty parameter", RefT<Type>(new TypeFunc(SrcRef(), dbl, {RefT<Type>()})),
         RefT<Type>(new TypeFunc(SrcRef(), dbl, {RefT<Type>()})), false},
    };
    // The types themselves are compared, not the references, which would differ for nearly all the
    // equal pairs.
    for (const Case& c : cases) EXPECT_EQ(c.equal, *c.a == *c.b) << c.what;
}

TEST(TypeStruct, CompIndex) {
    RefT<Type> i32 = ref(TypePrimT<TypeIdInt32>::get());
    // "a" stands at 0 and at 2. The search gives the first, so the third member cannot be reached
    // by its name.
    TypeStruct s(SrcRef(), {i32, i32, i32}, {"a", "b", "a"});
    EXPECT_EQ(0u, s.getCompIndex("a"));
    EXPECT_EQ(1u, s.getCompIndex("b"));
    // A missing name gives the largest 64-bit value, so a caller has to test for it before using
    // the result as an index. Case counts: "A" is not "a".
    EXPECT_EQ(std::numeric_limits<std::uint64_t>::max(), s.getCompIndex("c"));
    EXPECT_EQ(std::numeric_limits<std::uint64_t>::max(), s.getCompIndex("A"));
    TypeStruct empty(SrcRef(), {}, {});
    EXPECT_EQ(std::numeric_limits<std::uint64_t>::max(), empty.getCompIndex(""));
}

TEST(TypeTuple, OffsetsAreUnaligned) {
    // The sizes 1, 8 and 2 are simply added up: offsets 0, 1 and 9, and 11 in all. The double thus
    // starts at an odd offset and must be copied in and out, not read in place through a double
    // pointer.
    TypeTuple t(SrcRef(), {ref(TypePrimT<TypeIdBool>::get()), ref(TypePrimT<TypeIdDouble>::get()),
                           ref(TypePrimT<TypeIdInt16>::get())});
    EXPECT_EQ(0u, t.getOffset(0));
    EXPECT_EQ(1u, t.getOffset(1));
    EXPECT_EQ(9u, t.getOffset(2));
    EXPECT_EQ(11u, t.getDataSize());
    // Empty members take no room.
    TypeTuple gaps(
        SrcRef(), {RefT<Type>(), ref(TypePrimT<TypeIdInt32>::get()), RefT<Type>(), ref(TypePrimT<TypeIdInt32>::get())});
    // The empty member at 0 adds nothing, so the first int32 starts at 0 and the second right
    // behind its four bytes.
    EXPECT_EQ(0u, gaps.getOffset(1));
    EXPECT_EQ(4u, gaps.getOffset(3));
    EXPECT_EQ(8u, gaps.getDataSize());
}

TEST(TypeTuple, SourceReferenceIsNotKept) {
    RefT<Ko::Kest::Object> none;
    FilePos pos(RefT<FilePath>(new FilePath("a.tesu")), 3, 4);
    TypeTuple t(SrcRef(none, "f", pos), {});
    // The tuple was given a file and a position, yet it reports no location. Code that wants to
    // name the place must keep the reference itself.
    EXPECT_EQ("", t.getSrcRef().getLocText());
}

// Two stored values of type N compared through the type.
template <unsigned N>
bool storedEqual(const typename TypePrimTrait<N>::Value& a, const typename TypePrimTrait<N>::Value& b) {
    const Type& type = *TypePrimT<N>::get();
    ValueBuffer ba(type), bb(type);
    Packed<typename TypePrimTrait<N>::Value>::write(ba.data(), a);
    Packed<typename TypePrimTrait<N>::Value>::write(bb.data(), b);
    // isDataEqual moves the pointers it is given, so it gets copies and the buffers' own start
    // stays at hand for the check below.
    const char* pa = ba.data();
    const char* pb = bb.data();
    bool equal = type.isDataEqual(pa, pb);
    // Both pointers must end up behind their values, also when the values differ. Otherwise a
    // caller comparing several values in a row would read the next one from the wrong place.
    EXPECT_EQ(ba.data() + type.getSize(), pa);
    EXPECT_EQ(bb.data() + type.getSize(), pb);
    return equal;
}

TEST(TypeData, FloatingEquality) {
    const float nanF = std::numeric_limits<float>::quiet_NaN();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Comparing bytes would fail both ways: the same NaN has equal bytes but is not equal to
    // itself, and 0.0 and -0.0 differ in the sign bit but are equal.
    EXPECT_FALSE(storedEqual<TypeIdFloat>(nanF, nanF));
    EXPECT_TRUE(storedEqual<TypeIdFloat>(0.0f, -0.0f));
    EXPECT_FALSE(storedEqual<TypeIdDouble>(nan, nan));
    EXPECT_TRUE(storedEqual<TypeIdDouble>(0.0, -0.0));
    EXPECT_FALSE(storedEqual<TypeIdDouble>(1.0, 2.0));
    EXPECT_TRUE(storedEqual<TypeIdVec3>(Vector3T<double>(0.0, 1, 2), Vector3T<double>(-0.0, 1, 2)));
    // One NaN component is enough to make the whole vector unequal, although the others match.
    EXPECT_FALSE(storedEqual<TypeIdVec3>(Vector3T<double>(1, nan, 2), Vector3T<double>(1, nan, 2)));
    EXPECT_FALSE(storedEqual<TypeIdQuatF>(QuaternionT<float>(1, 0, 0, 0), QuaternionT<float>(1, 0, 0, 1)));
    Matrix4x4T<double> m, n;
    // The sum is exactly 1, so the two matrices are equal only if a default matrix has 1 as its
    // last element too.
    n.m[15] = -0.0 + 1;
    EXPECT_TRUE(storedEqual<TypeIdMat4x4>(m, n));
    n.m[3] = nan;
    // The same matrix on both sides: the NaN at index 3 still makes it unequal.
    EXPECT_FALSE(storedEqual<TypeIdMat4x4>(n, n));
    EXPECT_TRUE(storedEqual<TypeIdBool>(Bool(true), Bool(true)));
    EXPECT_FALSE(storedEqual<TypeIdBool>(Bool(true), Bool(false)));
    EXPECT_TRUE(storedEqual<TypeIdInt64>(-5, -5));
}

TEST(TypeData, Strings) {
    EXPECT_TRUE(storedEqual<TypeIdString>("", ""));
    EXPECT_TRUE(storedEqual<TypeIdString>("abc", "abc"));
    EXPECT_FALSE(storedEqual<TypeIdString>("abc", "abd"));
    // The second text has three characters, the last a zero byte. The length counts, so a
    // comparison that stopped at the zero would wrongly find them equal.
    EXPECT_FALSE(storedEqual<TypeIdString>("ab", std::string("ab\0", 3)));
    // A zero-filled position holds the empty text.
    const Type& type = *TypePrimT<TypeIdString>::get();
    // Nothing is written to the first buffer, which keeps its zeros; the second gets a real empty
    // string.
    ValueBuffer zero(type), empty(type);
    Packed<std::string>::write(empty.data(), std::string());
    const char* a = zero.data();
    const char* b = empty.data();
    EXPECT_TRUE(type.isDataEqual(a, b));
    EXPECT_EQ("", Packed<std::string>::read(zero.data()));
}

TEST(TypeData, NodePointers) {
    RefT<Body> b1 = makeNode<Body>(), b2 = makeNode<Body>();
    EXPECT_TRUE(storedEqual<TypeIdBody>(PtrT<Body>(), PtrT<Body>()));
    EXPECT_TRUE(storedEqual<TypeIdBody>(PtrT<Body>(b1), PtrT<Body>(b1)));
    EXPECT_FALSE(storedEqual<TypeIdBody>(PtrT<Body>(b1), PtrT<Body>(b2)));
    EXPECT_FALSE(storedEqual<TypeIdBody>(PtrT<Body>(b1), PtrT<Body>()));
    // A stored pointer whose node has been destroyed reads empty.
    const Type& type = *TypePrimT<TypeIdBody>::get();
    ValueBuffer gone(type), empty(type);
    // The pointer is stored while the node lives, and the node is destroyed afterwards. The stored
    // value does not keep it alive.
    Packed<PtrT<Body>>::write(gone.data(), PtrT<Body>(b2));
    destroyNode(b2);
    EXPECT_FALSE(Packed<PtrT<Body>>::read(gone.data()));
    const char* a = gone.data();
    const char* b = empty.data();
    // The emptied pointer also equals a position that was never written.
    EXPECT_TRUE(type.isDataEqual(a, b));
}

TEST(TypeData, FunctionPointers) {
    RefT<Type> dbl = ref(TypePrimT<TypeIdDouble>::get());
    // Two functions with the same result and no parameters, so only their identity can tell the
    // stored pointers apart.
    RefT<Func> f(new Func(SrcRef(), dbl, {}, RefT<Expr>()));
    RefT<Func> g(new Func(SrcRef(), dbl, {}, RefT<Expr>()));
    EXPECT_EQ("double()", f->getType()->getText());
    const TypeFunc& type = *f->getType();
    ValueBuffer a(type), b(type), c(type);
    Packed<PtrT<Func>>::write(a.data(), PtrT<Func>(f));
    Packed<PtrT<Func>>::write(b.data(), PtrT<Func>(f));
    Packed<PtrT<Func>>::write(c.data(), PtrT<Func>(g));
    const char* pa = a.data();
    const char* pb = b.data();
    EXPECT_TRUE(type.isDataEqual(pa, pb));
    // The comparison before moved pa to the end of its value, so it goes back to the start; pc is
    // new and needs no such step.
    pa = a.data();
    const char* pc = c.data();
    EXPECT_FALSE(type.isDataEqual(pa, pc));
}

TEST(TypeData, DeleteDataLeavesZeroAndAdvances) {
    const Type& type = *TypePrimT<TypeIdString>::get();
    ValueBuffer buf(type);
    // A text this long needs memory of its own, so deleting has something to free.
    Packed<std::string>::write(buf.data(), "a text longer than any small-string buffer");
    EXPECT_EQ(buf.data() + type.getSize(), type.deleteData(buf.data()));
    // The position reads like a zero-filled one afterwards, not as a text whose memory is already
    // gone.
    EXPECT_EQ("", Packed<std::string>::read(buf.data()));
}

} // namespace
} // namespace Ko::Tesu::Sim
