/*
 * Checks the pool behind BufferT, in which arrays of equal contents are stored once and handles
 * share the entry. The tests compare the addresses returned by get(): the same address means a
 * shared entry, different ones separate entries. Raw bytes lead into the same pool through keyOf
 * and find, so that way must agree with the vector constructor on equality and hash. Floats are
 * equal as numbers, so the two zeros match and a NaN does not, while integers compare bit by bit.
 * The first test stands apart and pins the vertex layouts.
 */
#include <koTesuKest/geometry/BufferT.h>
#include <koTesuKest/geometry/Vertex.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

namespace {

using namespace Ko::Tesu;

// The type is a bit set: behind a position of 3 floats, bit 0 adds a normal of 3, bit 1 a colour
// of 4 and bit 2 a texture coordinate of 2. Type 5 is thus 3 + 3 + 2 = 8 floats with the texture
// coordinate at 6. An absent attribute still has an offset, the place where it would stand: type 4
// reports 3 for both normal and colour.
TEST(VertexTest, LayoutOfEveryKind) {
    struct Row {
        unsigned type, size, normal, color, texCoord;
    };
    const Row rows[] = {{0, 3, 3, 3, 3}, {1, 6, 3, 6, 6}, {2, 7, 3, 3, 7}, {3, 10, 3, 6, 10},
                        {4, 5, 3, 3, 3}, {5, 8, 3, 6, 6}, {6, 9, 3, 3, 7}, {7, 12, 3, 6, 10}};
    for (const Row& r : rows) {
        const auto t = static_cast<Vertex::Type>(r.type);
        EXPECT_EQ(Vertex::getSize(t), r.size) << r.type;
        EXPECT_EQ(Vertex::getNormalOffs(t), r.normal) << r.type;
        EXPECT_EQ(Vertex::getColorOffs(t), r.color) << r.type;
        EXPECT_EQ(Vertex::getTexCoordOffs(t), r.texCoord) << r.type;
        EXPECT_EQ(Vertex::makeType(r.type & 1, r.type & 2, r.type & 4), t);
    }
}

// Reference for getHash(): it multiplies before the xor and keeps a 64-bit state, so products are
// not cut to 32 bits. Without bytes the start value comes back, which is what an empty buffer must
// hash to.
std::uint64_t fnv(const std::vector<unsigned char>& bytes) {
    std::uint64_t h = 0x811C9DC5u;
    for (unsigned char b : bytes) h = (h * 0x01000193u) ^ b;
    return h;
}

TEST(BufferTest, EqualContentsShareOneEntry) {
    BufferT<float> a(std::vector<float>{1, 2, 3});
    std::vector<float> v{1, 2, 3};
    BufferT<float> b(std::move(v));
    EXPECT_TRUE(v.empty());
    EXPECT_EQ(&a.get(), &b.get());
    EXPECT_EQ(a.getHash(), b.getHash());
    // Pools of different element types are separate.
    BufferT<unsigned> u(std::vector<unsigned>{1, 2, 3});
    EXPECT_NE(static_cast<const void*>(&u.get()), static_cast<const void*>(&a.get()));
}

TEST(BufferTest, HashIsTheMultiplyFirstFnvOfTheBytes) {
    BufferT<unsigned> u(std::vector<unsigned>{0x01020304u});
    EXPECT_EQ(u.getHash(), fnv({4, 3, 2, 1}));
    BufferT<unsigned> empty(std::vector<unsigned>{});
    // An empty array is a real entry, so its handle is true; a default handle has no entry, is
    // false and hashes to 0.
    EXPECT_TRUE(empty);
    EXPECT_TRUE(empty.get().empty());
    EXPECT_EQ(empty.getHash(), 0x811C9DC5u);
    BufferT<unsigned> empty2(std::vector<unsigned>{});
    EXPECT_EQ(&empty.get(), &empty2.get());
    EXPECT_EQ(BufferT<unsigned>().getHash(), 0u);
    EXPECT_FALSE(BufferT<unsigned>());
}

TEST(BufferTest, HashOfBytesIsTheBuffersHash) {
    auto bytesOf = [](const auto& v) {
        // One byte off alignment, as blocks lie in a data file.
        std::vector<unsigned char> b(1 + v.size() * sizeof v[0]);
        std::memcpy(b.data() + 1, v.data(), b.size() - 1);
        return b;
    };
    const std::vector<float> floats{-0.0f, 1.5f, 0.0f, -2.0f};
    EXPECT_EQ(BufferT<float>::hashOf(bytesOf(floats).data() + 1, 4),
              BufferT<float>(std::vector<float>(floats)).getHash());
    EXPECT_EQ(BufferT<float>::hashOf(bytesOf(floats).data() + 1, 0), 0x811C9DC5u);
    const std::vector<unsigned> ints{0x01020304u, 7};
    EXPECT_EQ(BufferT<unsigned>::hashOf(bytesOf(ints).data() + 1, 2),
              BufferT<unsigned>(std::vector<unsigned>(ints)).getHash());
    // The second link has just its top bit set. Its upper word looks like a -0.0 but belongs to an
    // integer.
    const std::vector<Kest::VCD::AABB> boxes{{{-0.0f, 1, 2}, {1, 1, 1}, 7}, {{3, 4, 5}, {0.5f, -0.0f, 2}, 1ull << 63}};
    EXPECT_EQ(BufferT<Kest::VCD::AABB>::hashOf(bytesOf(boxes).data() + 1, 2),
              BufferT<Kest::VCD::AABB>(std::vector<Kest::VCD::AABB>(boxes)).getHash());

    // Made with a key from keyOf, a buffer shares the entry of equal contents.
    const std::vector<unsigned char> b = bytesOf(floats);
    BufferT<float> known(std::vector<float>(floats), BufferT<float>::keyOf(b.data() + 1, 4));
    BufferT<float> plain(std::vector<float>{0.0f, 1.5f, -0.0f, -2.0f});
    EXPECT_EQ(&known.get(), &plain.get());

    // Found from bytes: the same entry; other contents or a wrong key find none.
    const std::uint64_t key = BufferT<float>::keyOf(b.data() + 1, 4);
    EXPECT_EQ(&BufferT<float>::find(key, b.data() + 1, 4).get(), &plain.get());
    // The key alone is not enough: with the right key but 3 elements instead of 4 the contents
    // differ, and the handle comes back empty.
    EXPECT_FALSE(BufferT<float>::find(key, b.data() + 1, 3));
    EXPECT_FALSE(BufferT<float>::find(key + 1, b.data() + 1, 4));
    const std::vector<unsigned char> nan = bytesOf(std::vector<float>{std::numeric_limits<float>::quiet_NaN()});
    // withNaN stays alive during the lookup, so the same bit pattern is in the pool and the miss
    // comes from the comparison.
    BufferT<float> withNaN(std::vector<float>{std::numeric_limits<float>::quiet_NaN()});
    EXPECT_FALSE(
        BufferT<float>::find(BufferT<float>::keyOf(nan.data() + 1, 1), nan.data() + 1, 1)); // a NaN never matches
    const std::vector<unsigned char> ib = bytesOf(ints);
    BufferT<unsigned> u{std::vector<unsigned>(ints)};
    const std::uint64_t intKey = BufferT<unsigned>::keyOf(ib.data() + 1, 2);
    EXPECT_EQ(&BufferT<unsigned>::find(intKey, ib.data() + 1, 2).get(), &u.get());
    const std::vector<unsigned char> bb = bytesOf(boxes);
    BufferT<Kest::VCD::AABB> tree{std::vector<Kest::VCD::AABB>(boxes)};
    EXPECT_EQ(
        &BufferT<Kest::VCD::AABB>::find(BufferT<Kest::VCD::AABB>::keyOf(bb.data() + 1, 2), bb.data() + 1, 2).get(),
        &tree.get());
    // A handle found counts like any other.
    BufferT<unsigned> found = BufferT<unsigned>::find(intKey, ib.data() + 1, 2);
    // found is now the last handle; had find not counted it, this release would free the entry
    // under it.
    u.reset();
    ASSERT_TRUE(found);
    EXPECT_EQ(found.get(), ints);
}

TEST(BufferTest, FloatsCompareAsNumbers) {
    BufferT<float> pos(std::vector<float>{0.0f, 1.0f});
    BufferT<float> neg(std::vector<float>{-0.0f, 1.0f});
    EXPECT_EQ(&pos.get(), &neg.get());
    EXPECT_EQ(pos.getHash(), neg.getHash());
    // A buffer made with -0.0 first hashes like one with 0.0.
    BufferT<float> neg2(std::vector<float>{-0.0f, 2.0f});
    BufferT<float> pos2(std::vector<float>{0.0f, 2.0f});
    EXPECT_EQ(&pos2.get(), &neg2.get());
    EXPECT_EQ(neg2.getHash(), BufferT<float>(std::vector<float>{0.0f, 2.0f}).getHash());

    Kest::VCD::AABB box{{-0.0f, 1, 2}, {1, 1, 1}, 7};
    Kest::VCD::AABB box0{{0.0f, 1, 2}, {1, 1, 1}, 7};
    BufferT<Kest::VCD::AABB> boxes(std::vector<Kest::VCD::AABB>{box});
    BufferT<Kest::VCD::AABB> boxes0(std::vector<Kest::VCD::AABB>{box0});
    EXPECT_EQ(&boxes.get(), &boxes0.get());
    Kest::VCD::AABB other = box0;
    other.link = 8;
    EXPECT_NE(&BufferT<Kest::VCD::AABB>(std::vector<Kest::VCD::AABB>{other}).get(), &boxes.get());
}

// Two entries with equal hashes live side by side here, so a release cannot pick its entry by
// comparing contents: a NaN is unequal even to itself.
TEST(BufferTest, NaNNeverMatches) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    BufferT<float> a(std::vector<float>{nan, 5.0f});
    BufferT<float> b(std::vector<float>{nan, 5.0f});
    EXPECT_NE(&a.get(), &b.get());
    EXPECT_EQ(a.getHash(), b.getHash());
    // Releasing one removes exactly that entry.
    a.reset();
    EXPECT_FALSE(a);
    ASSERT_TRUE(b);
    EXPECT_TRUE(std::isnan(b.get()[0]));
    BufferT<float> c(std::vector<float>{nan, 5.0f});
    EXPECT_NE(&c.get(), &b.get());
}

// The pool files arrays under a key computed a chunk of words at a time:
// lengths around the chunk's edges, -0.0 anywhere, and words that are not
// floats (indices, collision node links) keeping their sign bit.
TEST(BufferTest, EqualContentsShareAtEveryLength) {
    for (std::size_t n : {0u, 1u, 5u, 23u, 24u, 25u, 47u, 48u, 49u, 383u, 384u, 385u, 1000u}) {
        std::vector<float> neg(n), pos(n);
        std::vector<Kest::VCD::AABB> negBoxes(n), posBoxes(n);
        // With n = 5, pos is 0, 1, 2, 0, 4 and neg is the same with -0.0 at positions 0 and 3. The
        // boxes carry their -0.0 in the second and fourth float.
        for (std::size_t i = 0; i < n; ++i) {
            pos[i] = i % 3 ? float(i) : 0.0f;
            neg[i] = i % 3 ? float(i) : -0.0f;
            posBoxes[i] = {{float(i), 0.0f, 1}, {0.0f, 2, float(n)}, i};
            negBoxes[i] = {{float(i), -0.0f, 1}, {-0.0f, 2, float(n)}, i};
        }
        // Filled before neg is moved away. For n = 0 the one byte keeps data() + 1 a valid end
        // pointer, and memcpy is skipped because an empty vector's pointer may be null.
        std::vector<unsigned char> bytes(1 + n * 4);
        if (n) std::memcpy(bytes.data() + 1, neg.data(), n * 4);
        BufferT<float> a(std::move(pos)), b(std::move(neg));
        EXPECT_EQ(&a.get(), &b.get()) << n;
        EXPECT_EQ(&BufferT<float>::find(BufferT<float>::keyOf(bytes.data() + 1, n), bytes.data() + 1, n).get(),
                  &a.get())
            << n;
        BufferT<Kest::VCD::AABB> c(std::move(posBoxes)), d(std::move(negBoxes));
        EXPECT_EQ(&c.get(), &d.get()) << n;
        EXPECT_EQ(c.getHash(), d.getHash()) << n;

        // The steps below use back() and n - 1, which need at least one element.
        if (n == 0) continue;
        // An array holding a NaN anywhere is not found from its own bytes.
        for (std::size_t at : {std::size_t(0), n / 2, n - 1}) {
            std::vector<float> v = a.get();
            v[at] = std::numeric_limits<float>::quiet_NaN();
            std::memcpy(bytes.data() + 1, v.data(), n * 4);
            BufferT<float> withNaN(std::move(v));
            EXPECT_FALSE(BufferT<float>::find(BufferT<float>::keyOf(bytes.data() + 1, n), bytes.data() + 1, n))
                << n << " " << at;
        }
        // The last element differs only in a sign bit that is no -0.0.
        std::vector<unsigned> ints(n, 7), ints2(n, 7);
        ints.back() = 0;
        // Read as a float this word would be -0.0 and equal the 0 in ints; as an index it is
        // another number, so the entries must differ.
        ints2.back() = 0x80000000u;
        BufferT<unsigned> e(std::move(ints)), f(std::move(ints2));
        EXPECT_NE(&e.get(), &f.get()) << n;
        std::vector<Kest::VCD::AABB> links(n, Kest::VCD::AABB{{1, 2, 3}, {1, 1, 1}, 0}), links2 = links;
        links2.back().link = 0x80000000u;
        BufferT<Kest::VCD::AABB> g(std::move(links)), h(std::move(links2));
        EXPECT_NE(&g.get(), &h.get()) << n;
        std::vector<float> signs(n, 1.0f), signs2(n, 1.0f);
        signs2.back() = -1.0f;
        BufferT<float> k(std::move(signs)), m(std::move(signs2));
        EXPECT_NE(&k.get(), &m.get()) << n;
    }
}

// The hash is computed on first use; threads asking at once agree.
TEST(BufferTest, HashAskedFromSeveralThreads) {
    std::vector<unsigned> v(100000);
    std::vector<unsigned char> bytes(v.size() * 4);
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = unsigned(i * 2654435761u);
    std::memcpy(bytes.data(), v.data(), bytes.size());
    const BufferT<unsigned> buffer(std::move(v));
    std::vector<std::uint64_t> seen(4);
    {
        // The end of the block joins the threads, so seen is read after the writes. Each thread
        // writes its own element, and the vector does not grow while they hold references.
        std::vector<std::jthread> threads;
        for (std::uint64_t& h : seen) threads.emplace_back([&buffer, &h] { h = buffer.getHash(); });
    }
    for (std::uint64_t h : seen) EXPECT_EQ(h, fnv(bytes));
    EXPECT_EQ(buffer.getHash(), fnv(bytes));
}

TEST(BufferTest, LastReleaseFreesTheEntry) {
    BufferT<unsigned> a(std::vector<unsigned>{9, 8, 7});
    BufferT<unsigned> b = a;
    BufferT<unsigned> c(std::move(b));
    EXPECT_FALSE(b);
    EXPECT_EQ(&a.get(), &c.get());
    // The moved-from b holds nothing, so two handles are left before this release and c alone
    // keeps the entry after it.
    a.reset();
    EXPECT_EQ(c.get(), (std::vector<unsigned>{9, 8, 7}));
    c = BufferT<unsigned>();
    EXPECT_FALSE(c);
    // Made again after every handle went: a fresh, working entry.
    BufferT<unsigned> d(std::vector<unsigned>{9, 8, 7});
    // Compares contents, not addresses: the new entry may get the memory of the freed one.
    EXPECT_EQ(d.get(), (std::vector<unsigned>{9, 8, 7}));
}

TEST(BufferTest, SelfAssignmentChangesNothing) {
    BufferT<unsigned> a(std::vector<unsigned>{4, 2});
    const auto* contents = &a.get();
    BufferT<unsigned>& self = a;
    a = self;
    EXPECT_EQ(&a.get(), contents);
    // A move that cleared its source after taking over the entry would leave a empty here.
    a = std::move(self);
    ASSERT_TRUE(a);
    EXPECT_EQ(&a.get(), contents);
    // The count is unchanged: one release frees the entry, and the same
    // contents then make a new one that another handle can share.
    BufferT<unsigned> b = a;
    a.reset();
    b.reset();
    BufferT<unsigned> c(std::vector<unsigned>{4, 2});
    EXPECT_EQ(c.get(), (std::vector<unsigned>{4, 2}));
}

} // namespace
