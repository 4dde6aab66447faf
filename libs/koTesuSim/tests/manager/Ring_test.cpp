// The ring buffer: its two errors, the ring of capacity 0, wrapping, copies
// and emptying.
#include <koTesuSim/manager/Ring.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Ring = Ko::RingT<int>;

// Lists the elements by index, oldest first, without changing the ring.
std::vector<int> contents(const Ring& ring) {
    std::vector<int> out;
    for (std::uint64_t i = 0; i < ring.getCount(); ++i) out.push_back(ring[i]);
    return out;
}

// Runs `f` and returns the text of the std::length_error it throws, empty
// when it throws none.
template <class F>
std::string lengthError(F&& f) {
    try {
        f();
    } catch (const std::length_error& e) {
        return e.what();
    }
    return {};
}

TEST(Ring, ErrorsAtTheEdges) {
    struct Case {
        const char* name;
        // A ring of capacity 0 is full and empty at once, so both operations fail on it, each with
        // its own message.
        std::uint64_t capacity;
        int pushes; // before the operation
        bool push;  // push (else pop)
        const char* error;
    };
    const Case cases[] = {
        {"push on a full ring", 3, 3, true, "Ring buffer full!"},
        {"pop on an empty ring", 3, 0, false, "Ring buffer empty!"},
        {"push on capacity 0", 0, 0, true, "Ring buffer full!"},
        {"pop on capacity 0", 0, 0, false, "Ring buffer empty!"},
        {"push with room", 3, 2, true, ""},
        {"pop of the last", 1, 1, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Ring ring(c.capacity);
        for (int i = 0; i < c.pushes; ++i) ring.push(i);
        // Taken before the call under test, to show that a push or pop that throws leaves count
        // and elements as they were.
        const std::vector<int> before = contents(ring);
        const std::string error = lengthError([&] { c.push ? ring.push(99) : ring.pop(); });
        EXPECT_EQ(error, c.error);
        if (*c.error) {
            EXPECT_EQ(contents(ring), before) << "a refused call changes nothing";
        }
    }
    Ring zero(0);
    EXPECT_TRUE(zero.isEmpty());
    EXPECT_TRUE(zero.isFull());
}

// The ring never overwrites by itself: a caller that wants the newest entries has to pop before it
// pushes on a full ring.
TEST(Ring, PopBeforeEachPushOnceFullKeepsTheNewestInAgeOrder) {
    for (std::uint64_t capacity : {1u, 2u, 5u}) {
        SCOPED_TRACE(capacity);
        Ring ring(capacity);
        // Pushes one value more than fits. With capacity 5 these are 0 to 5, so the last push
        // needs a pop, which drops 0 and leaves 1 to 5.
        for (int i = 0; i <= static_cast<int>(capacity); ++i) {
            if (ring.isFull()) ring.pop();
            ring.push(i);
        }
        std::vector<int> expected;
        for (int i = 1; i <= static_cast<int>(capacity); ++i) expected.push_back(i);
        EXPECT_EQ(contents(ring), expected);
        EXPECT_EQ(ring.getNewest(), static_cast<int>(capacity));
        // Both marks wrap at the capacity. With capacity 5, six pushes and one pop bring both to
        // 1; with capacity 1 both are back at 0. Equal marks do not tell full from empty, the
        // count does.
        EXPECT_EQ(ring.getHead(), 1u % capacity);
        EXPECT_EQ(ring.getTail(), 1u % capacity);
        // Many more rounds wrap the marks again and again.
        for (int i = 100; i < 100 + 7 * static_cast<int>(capacity) + 1; ++i) {
            ring.pop();
            ring.push(i);
        }
        EXPECT_EQ(ring.getNewest(), 100 + 7 * static_cast<int>(capacity));
        // With capacity 2 the loop pushes 100 to 114, so 114 is the newest and 113 the oldest,
        // which is 100 + 12 + 1.
        EXPECT_EQ(ring[0], 100 + 6 * static_cast<int>(capacity) + 1);
    }
}

TEST(Ring, CopyKeepsStorageCountAndMarks) {
    Ring ring(4);
    for (int i = 0; i < 6; ++i) {
        if (ring.isFull()) ring.pop();
        ring.push(i);
    }
    // The loop leaves 2, 3, 4, 5 and this pop removes 2. The copy is thus made from a ring that is
    // partly filled and runs over the end of its storage.
    ring.pop();
    const Ring copy = ring;
    EXPECT_EQ(copy.getCapacity(), 4u);
    EXPECT_EQ(copy.getCount(), ring.getCount());
    EXPECT_EQ(copy.getHead(), ring.getHead());
    EXPECT_EQ(copy.getTail(), ring.getTail());
    EXPECT_EQ(contents(copy), (std::vector<int>{3, 4, 5}));
    ring.push(6);
    EXPECT_EQ(contents(copy), (std::vector<int>{3, 4, 5})) << "the copy has storage of its own";
    Ring assigned(1);
    // Assignment takes over the storage size as well: the target had room for one element and has
    // room for four afterwards.
    assigned = copy;
    EXPECT_EQ(contents(assigned), contents(copy));
    EXPECT_EQ(assigned.getCapacity(), 4u);
}

TEST(Ring, EmptyingKeepsTheStorage) {
    Ring ring(3);
    ring.push(1);
    ring.push(2);
    ring.pop();
    // One element is left and the marks have moved off 0, so the checks below show that clearing
    // resets them and does not merely drop the count.
    ring.clear();
    EXPECT_TRUE(ring.isEmpty());
    EXPECT_EQ(ring.getCapacity(), 3u);
    EXPECT_EQ(ring.getHead(), 0u);
    EXPECT_EQ(ring.getTail(), 0u);
    // Filling all three places again shows that the whole storage is usable after clearing; a
    // fourth push is refused as before.
    for (int i = 0; i < 3; ++i) ring.push(10 + i);
    EXPECT_EQ(contents(ring), (std::vector<int>{10, 11, 12}));
    EXPECT_EQ(lengthError([&] { ring.push(13); }), "Ring buffer full!");
}

} // namespace
