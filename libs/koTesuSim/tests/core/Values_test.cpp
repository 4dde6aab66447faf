// Array and tuple values: shared blocks, slices, appends, equality, and the
// function value's type.
#include <koTesuSim/core/Array.h>
#include <koTesuSim/core/Func.h>
#include <koTesuSim/core/Tuple.h>
#include <koTesuSim/core/TypeArray.h>
#include <koTesuSim/core/TypeTuple.h>
#include <koUtil/Error.h>

#include "support/TestNodes.h"

#include <gtest/gtest.h>

#include <limits>

namespace Ko::Tesu::Sim {
namespace {

// The cast drops const because RefT<Type> is built from a non-const pointer. Each call makes a new
// TypeArray, unlike doubles() and strings() below, which ask TypeArrayT for theirs.
RefT<TypeArray> arrayType(const Type* elem) {
    return RefT<TypeArray>(new TypeArray(RefT<Type>(const_cast<Type*>(elem))));
}
RefT<TypeArray> doubles() { return RefT<TypeArray>(TypeArrayT<TypePrimT<TypeIdDouble>>::get()); }
RefT<TypeArray> strings() { return RefT<TypeArray>(TypeArrayT<TypePrimT<TypeIdString>>::get()); }

// The capacity is raised to at least the number of values, because append throws once the block is
// full. So makeDoubles({1, 2, 3}) asks for max(0, 3) = 3 places.
Array makeDoubles(std::initializer_list<double> values, std::uint32_t capacity = 0) {
    Array a(doubles(), std::max<std::uint32_t>(capacity, std::uint32_t(values.size())));
    for (double v : values) a.append(v);
    return a;
}

// A string long enough to live on the heap, so that a leak or a double
// release shows under the sanitizers.
std::string longText(int i) { return "element number " + std::to_string(i) + " of a test array"; }

TEST(Array, CopiesOutliveTheFirstValue) {
    Array copy;
    {
        // The first array dies at the end of this scope, so the checks after it read elements that
        // are held by the copy alone.
        Array a(strings(), 3);
        for (int i = 0; i < 3; ++i) a.append(longText(i));
        copy = a;
    }
    ASSERT_EQ(3u, copy.getNum());
    for (int i = 0; i < 3; ++i) EXPECT_EQ(longText(i), copy.get<std::string>(i));
}

TEST(Array, Slices) {
    Array a = makeDoubles({1, 2, 3, 4, 5});
    // A slice is valid when first + count is at most 5, without wrapping in 32 bits. The last two
    // rows would pass a plain 32-bit sum: 1 + 0xffffffff gives 0 and 0xffffffff + 2 gives 1. First
    // may equal the element count if count is 0, but may not exceed it.
    struct Case {
        std::uint32_t first, count;
        bool valid;
    } cases[] = {
        {0, 5, true},
        {3, 2, true},
        {5, 0, true},
        {2, 0, true},
        {6, 0, false},
        {4, 2, false},
        {1, 0xffffffffu, false},
        {0xffffffffu, 2, false},
    };
    for (const Case& c : cases) {
        if (!c.valid) {
            EXPECT_THROW(Array(a, c.first, c.count), ErrorOutOfRange) << c.first << " " << c.count;
            continue;
        }
        Array s(a, c.first, c.count);
        EXPECT_EQ(c.count, s.getNum());
        // A slice points into the block of its source instead of copying: first = 3 lies 24 bytes
        // in. Element k of the source holds k + 1, so element i of the slice must read first + i +
        // 1.
        EXPECT_EQ(a.getData() + c.first * sizeof(double), s.getData());
        for (std::uint32_t i = 0; i < c.count; ++i) EXPECT_EQ(double(c.first + i + 1), s.get<double>(i));
    }
    // A slice at the end shares the block: it stays equal to itself.
    Array end(a, 5, 0);
    EXPECT_TRUE(end == end);
    // Without a block there is nothing to slice.
    Array none(Array(), 0, 0);
    EXPECT_EQ(nullptr, none.getData());
    // Equality needs a block on both sides. The empty slice above has one and equals itself, while
    // this array has none and does not.
    EXPECT_FALSE(none == none);
}

TEST(Array, AppendBeyondCapacity) {
    Array zero(doubles(), 0);
    EXPECT_THROW(zero.append(1.0), ErrorOutOfRange);
    // A refused append must leave the count as it was, or later reads would reach an element that
    // was not constructed.
    EXPECT_EQ(0u, zero.getNum());
    Array one(doubles(), 1);
    one.append(1.0);
    EXPECT_THROW(one.append(2.0), ErrorOutOfRange);
    EXPECT_EQ(1u, one.getNum());
    Array none;
    // A default array has no block at all, and append reports that with the same error as a full
    // block.
    EXPECT_THROW(none.append(1.0), ErrorOutOfRange);
}

TEST(Array, Equality) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    Array a = makeDoubles({1, 2, 3});
    Array copy = a;
    // The rows fix the order of the rules. Without a block nothing is equal, then the counts must
    // match, then the elements are compared as doubles, so 0.0 equals -0.0 and a NaN differs from
    // a NaN. Capacity does not count: empty arrays of capacity 0 and 4 are equal.
    struct Case {
        const char* what;
        Array x, y;
        bool equal;
    } cases[] = {
        {"default arrays", Array(), Array(), false},
        {"default and empty", Array(), Array(doubles(), 0), false},
        {"copies", a, copy, true},
        {"two empty arrays with blocks", Array(doubles(), 0), Array(doubles(), 4), true},
        {"equal elements", makeDoubles({1, 2, 3}), makeDoubles({1, 2, 3}), true},
        {"other element", makeDoubles({1, 2, 3}), makeDoubles({1, 2, 4}), false},
        {"other count", makeDoubles({1, 2}), makeDoubles({1, 2, 3}), false},
        {"signed zeros", makeDoubles({0.0}), makeDoubles({-0.0}), true},
        {"NaN element", makeDoubles({1, nan}), makeDoubles({1, nan}), false},
        {"equal slices of other blocks", Array(makeDoubles({9, 1, 2}), 1, 2), makeDoubles({1, 2}), true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.equal, c.x == c.y) << c.what;
        // Inequality must be the exact opposite of equality, also for arrays without a block,
        // where == is false and != is therefore true.
        EXPECT_EQ(!c.equal, c.x != c.y) << c.what;
    }
    Array none;
    EXPECT_FALSE(none == none);
    // The same view is equal to itself even holding a NaN.
    Array withNan = makeDoubles({nan});
    EXPECT_TRUE(withNan == withNan);
}

TEST(Array, EqualityOfStringsAndNestedArrays) {
    Array s1(strings(), 2), s2(strings(), 2);
    // Both arrays build their own strings, so the equality below has to compare texts and not
    // addresses. The empty string covers an element without characters.
    for (Array* s : {&s1, &s2}) {
        s->append(longText(1));
        s->append(std::string());
    }
    EXPECT_TRUE(s1 == s2);
    RefT<TypeArray> nested(new TypeArray(RefT<Type>(doubles())));
    Array n1(nested, 1), n2(nested, 1);
    n1.append(makeDoubles({1, 2}));
    n2.append(makeDoubles({1, 2}));
    // The inner arrays have separate blocks, so this holds only if the comparison goes down to the
    // doubles. The pair {1, 2} and {1, 3} below shows that a difference at that depth is found.
    EXPECT_TRUE(n1 == n2);
    Array n3(nested, 1);
    n3.append(makeDoubles({1, 3}));
    EXPECT_FALSE(n1 == n3);
}

// Elements of a test type that count their destructions: a string type
// whose deleteData is watched.
struct CountingType final : TypePrim {
    CountingType() : TypePrim("counting") {}
    // The string id goes with the packed string size below, so the array stores its std::string
    // elements under this type while destruction still passes through deleteData.
    TypeId getId() const override { return TypeIdString; }
    std::uint64_t getSize() const override { return Packed<std::string>::size; }
    // The count goes up by one per call, that is per destroyed element. The pointer returned by
    // destroy is passed on, as the caller expects it from deleteData.
    char* deleteData(char* data) const override {
        ++deleted;
        return Packed<std::string>::destroy(data);
    }
    bool isDataEqual(const char*& a, const char*& b) const override {
        return TypePrimT<TypeIdString>::get()->isDataEqual(a, b);
    }
    // Mutable, because deleteData is const and has to count.
    mutable int deleted = 0;
};

TEST(Array, ReleasingASliceDestroysOnlyWithTheLastShare) {
    RefT<CountingType> type(new CountingType());
    {
        // Declared outside the inner scope so that the slice outlives both the source and the full
        // slice made from it.
        Array slice;
        {
            Array a(arrayType(type.get()), 5);
            for (int i = 0; i < 5; ++i) a.append(longText(i));
            slice = Array(a, 1, 2);
            Array other(a, 0, 5);
        }
        // Two of the three shares are gone, but the slice still holds the block. Even the three
        // elements outside its view must stay undestroyed.
        EXPECT_EQ(0, type->deleted);
        // Index 1 of a slice that starts at 1 is element 2 of the block.
        EXPECT_EQ(longText(2), slice.get<std::string>(1));
    }
    // The last share destroys the whole block, five elements, and not just the two that the slice
    // showed.
    EXPECT_EQ(5, type->deleted);
}

TEST(Array, AssignmentToItselfAndToItsBlock) {
    Array a = makeDoubles({1, 2, 3});
    Array& self = a;
    // Here the array is the only holder of its block, so an assignment that released the old value
    // before taking the new one would destroy the elements it is about to share.
    a = self;
    EXPECT_EQ(3u, a.getNum());
    Array slice(a, 1, 1);
    a = slice; // the old value was the block's other share
    EXPECT_EQ(1u, a.getNum());
    EXPECT_EQ(2.0, a.get<double>(0));
    TypeArray::newData(nullptr, &a);
    // With a null destination newData must not write an array. It only advances the pointer by the
    // size of one, so the result is sizeof(Array) taken as an address.
    EXPECT_EQ(reinterpret_cast<Array*>(sizeof(Array)), TypeArray::newData(nullptr, &a));
}

TEST(Array, TheSizeBoundIsOnTheBytesOfTheElements) {
    struct Row {
        const Type* type;
        std::uint64_t size; // of one element
    };
    const Row rows[] = {{TypePrimT<TypeIdBool>::get(), 1},
                        {TypePrimT<TypeIdDouble>::get(), 8},
                        {TypePrimT<TypeIdString>::get(), 8},
                        {TypePrimT<TypeIdVec3>::get(), 24},
                        {TypePrimT<TypeIdMat4x4>::get(), 128}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.type->getText());
        // The division rounds down, so most * size fits the bound and one element more exceeds it,
        // even where the size, such as 24, does not divide the bound.
        const std::uint64_t most = MaxArrayBytes / row.size;
        EXPECT_NO_THROW(checkArraySize(SrcRef(), *row.type, most));
        EXPECT_THROW(checkArraySize(SrcRef(), *row.type, most + 1), ErrorArrayLimit);
        // Counts past 32 bits, as two joined arrays may sum to.
        EXPECT_THROW(checkArraySize(SrcRef(), *row.type, std::uint64_t(1) << 40), ErrorArrayLimit);
        // Texts take their share of the bound.
        EXPECT_NO_THROW(checkArraySize(SrcRef(), *row.type, most / 2, MaxArrayBytes - most / 2 * row.size));
        // The fourth argument adds bytes to those of the elements. Half the count leaves
        // MaxArrayBytes - most / 2 * size bytes free: exactly that many pass, and one more throws.
        EXPECT_THROW(checkArraySize(SrcRef(), *row.type, most / 2, MaxArrayBytes - most / 2 * row.size + 1),
                     ErrorArrayLimit);
        // With no elements at all, the extra bytes alone can break the bound.
        EXPECT_THROW(checkArraySize(SrcRef(), *row.type, 0, MaxArrayBytes + 1), ErrorArrayLimit);
    }
}

TEST(Array, TextBytesAreThoseOfTheElementsShown) {
    Array texts(strings(), 3);
    for (const char* t : {"a", "bcd", ""}) texts.append(std::string(t));
    // The lengths add up to 1 + 3 + 0 = 4, without terminators.
    EXPECT_EQ(getTextBytes(texts), 4u);
    // Only the elements in view count: the slice shows "bcd", so the result is 3 although its
    // block holds 4.
    EXPECT_EQ(getTextBytes(Array(texts, 1, 1)), 3u);
    EXPECT_EQ(getTextBytes(makeDoubles({1, 2})), 0u);
    EXPECT_EQ(getTextBytes(Array()), 0u);
}

TEST(Tuple, MembersAreZeroAndReleasedWithTheLastCopy) {
    RefT<TypeTuple> type(new TypeTuple(
        SrcRef(), {RefT<Type>(TypePrimT<TypeIdInt32>::get()), RefT<Type>(TypePrimT<TypeIdString>::get())}));
    Tuple copy;
    {
        Tuple t(type);
        // Nothing has been written yet: a new tuple must already hold a zero number and a valid
        // empty string, since the write below replaces an existing string.
        EXPECT_EQ(0, Packed<std::int32_t>::read(t.getData()));
        EXPECT_EQ("", Packed<std::string>::read(t.getData() + type->getOffset(1)));
        Packed<std::int32_t>::write(t.getData(), 7);
        // Members are reached through getOffset, so the test does not depend on how the type lays
        // them out.
        Packed<std::string>::write(t.getData() + type->getOffset(1), longText(1));
        copy = t;
    }
    EXPECT_EQ(7, Packed<std::int32_t>::read(copy.getData()));
    EXPECT_EQ(longText(1), Packed<std::string>::read(copy.getData() + type->getOffset(1)));
    EXPECT_EQ(type.get(), copy.getType().get());
}

TEST(Tuple, Equality) {
    RefT<TypeTuple> type(new TypeTuple(SrcRef(), {RefT<Type>(TypePrimT<TypeIdDouble>::get())}));
    Tuple a(type), b(type), c(type);
    Packed<double>::write(c.getData(), 1.0);
    // The two tuples have separate blocks, so they are equal by their member values.
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a == c);
    EXPECT_FALSE(Tuple() == Tuple());
    EXPECT_FALSE(a == Tuple());
    Packed<double>::write(a.getData(), std::numeric_limits<double>::quiet_NaN());
    // Unlike an Array, a tuple is compared member by member even with itself, so a NaN makes it
    // unequal to itself.
    EXPECT_FALSE(a == a);
}

TEST(Func, TypeFromParametersAndResult) {
    RefT<Expr> p1(new TestSupport::LeafT<TypeIdInt32>(0, TestSupport::LeafKind::Param));
    RefT<Expr> p2(new TestSupport::LeafT<TypeIdVec3F>(Vector3T<float>(), TestSupport::LeafKind::Param));
    Func f(SrcRef(), RefT<Type>(TypePrimT<TypeIdDouble>::get()), {p1, RefT<Expr>(), p2}, RefT<Expr>());
    EXPECT_EQ("double(int32, ???, vec3F)", f.getType()->getText());
    EXPECT_EQ(3u, f.getParams().size());
    EXPECT_FALSE(f.getBody());
    // The body can be set after construction. The type comes from the parameters and the stated
    // result, so it was complete before there was a body.
    f.setBody(p1);
    EXPECT_EQ(p1.get(), f.getBody().get());
}

} // namespace
} // namespace Ko::Tesu::Sim
