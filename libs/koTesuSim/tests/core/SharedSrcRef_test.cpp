// The source reference of the simulation's objects: what an object made from
// another object's reference, from a plain reference or from none reads back,
// and how long a shared reference lives.
#include <koKest/Object.h>
#include <koTesuSim/core/Class.h>

#include <gtest/gtest.h>

#include <latch>
#include <string>
#include <thread>
#include <vector>

namespace Ko::Tesu::Sim {
namespace {

// Checks by reading back through getSrcRef that an object holds the right source reference and, by
// comparing addresses, whether two objects hold the very same one. The holder exposes the
// constructors of Class under test, the owner gives the reference an object to point to, and
// ownedSrcRef builds the filled reference the tests start from. The later tests release the
// original object first and then read from the ones made of its reference, the last one doing so
// from several threads.
struct SrcRefHolder final : Class {
    SrcRefHolder() = default;
    explicit SrcRefHolder(const SrcRef& srcRef) : Class(srcRef) {}
    SrcRefHolder(const SrcRefHolder& other) = default;
};

struct SrcRefOwner final : Ko::Kest::Object {
    static const Ko::Kest::ClassInfo classInfo;
    const Ko::Kest::ClassInfo& getClassInfo() const override { return classInfo; }
};
const Ko::Kest::ClassInfo SrcRefOwner::classInfo = {&Ko::Kest::Object::classInfo, "SrcRefOwner"};

// Fills object, field, file, line and column with non-default values, so that a member lost on the
// way to a holder shows up in the comparisons.
SrcRef ownedSrcRef(const RefT<Ko::Kest::Object>& owner) {
    return SrcRef(owner, "script", FilePos(RefT<FilePath>(new FilePath("a.tesu")), 3, 7));
}

TEST(SharedSrcRef, WhatAnObjectReadsBack) {
    RefT<Ko::Kest::Object> owner(new SrcRefOwner());
    const SrcRef plain = ownedSrcRef(owner);
    RefT<SrcRefHolder> original(new SrcRefHolder(plain));
    struct Case {
        const char* what;
        RefT<SrcRefHolder> made;
        // The rows that pass a temporary stay valid: brace initialization of an aggregate binds it
        // directly to this member, which extends its life to that of the array.
        const SrcRef& expected;
        bool sharesOriginal;
    } cases[] = {
        {"another object's reference", RefT<SrcRefHolder>(new SrcRefHolder(original->getSrcRef())), plain, true},
        {"a copy of the object", RefT<SrcRefHolder>(new SrcRefHolder(*original)), plain, true},
        {"a plain reference", RefT<SrcRefHolder>(new SrcRefHolder(plain)), plain, false},
        {"another position of the reference",
         RefT<SrcRefHolder>(new SrcRefHolder(SrcRef(original->getSrcRef(), FilePos(RefT<FilePath>(), 4, 1)))),
         SrcRef(plain, FilePos(RefT<FilePath>(), 4, 1)), false},
        {"an empty reference", RefT<SrcRefHolder>(new SrcRefHolder(SrcRef())), SrcRef(), false},
        {"no reference", RefT<SrcRefHolder>(new SrcRefHolder()), SrcRef(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const SrcRef& got = c.made->getSrcRef();
        EXPECT_EQ(c.expected.object, got.object);
        EXPECT_EQ(c.expected.field, got.field);
        EXPECT_EQ(c.expected.file, got.file);
        EXPECT_EQ(c.expected.line, got.line);
        EXPECT_EQ(c.expected.col, got.col);
        EXPECT_EQ(c.expected.getLocText(), got.getLocText());
        // Compares addresses, not content. The row made from `plain` reads back equal values but
        // has a reference of its own, so equal members alone would not tell the two apart.
        EXPECT_EQ(c.sharesOriginal, &got == &original->getSrcRef());
    }
}

TEST(SharedSrcRef, OutlivesTheObjectItWasMadeFor) {
    RefT<Ko::Kest::Object> owner(new SrcRefOwner());
    RefT<SrcRefHolder> original(new SrcRefHolder(ownedSrcRef(owner)));
    const std::string text = original->getSrcRef().getLocText();
    RefT<SrcRefHolder> copy(new SrcRefHolder(original->getSrcRef()));
    // The text was taken before this point because `original` can't be read afterwards; `copy`
    // must now keep the reference alive by itself.
    original.reset();
    EXPECT_EQ(text, copy->getSrcRef().getLocText());
    EXPECT_EQ(owner, copy->getSrcRef().object);
}

// Each thread makes and drops its own objects of one shared reference while
// the original goes on the main thread.
TEST(SharedSrcRef, ObjectsOfOneReferenceOnSeveralThreads) {
    constexpr unsigned numThreads = 8;
    RefT<Ko::Kest::Object> owner(new SrcRefOwner());
    RefT<SrcRefHolder> original(new SrcRefHolder(ownedSrcRef(owner)));
    const std::string text = original->getSrcRef().getLocText();
    // Counts the eight threads and the main thread, nine arrivals in all, so nobody passes before
    // all the objects are made.
    std::latch made(numThreads + 1);
    std::vector<std::string> seen(numThreads);
    std::vector<std::thread> threads;
    // The init capture `first` is built on the main thread before the new thread starts. The
    // threads therefore never touch `original`, and its reset below can't race with them.
    for (unsigned t = 0; t < numThreads; ++t)
        threads.emplace_back([&, t, first = RefT<SrcRefHolder>(new SrcRefHolder(original->getSrcRef()))] {
            std::vector<RefT<SrcRefHolder>> mine;
            for (int i = 0; i < 200; ++i) mine.emplace_back(new SrcRefHolder(first->getSrcRef()));
            made.arrive_and_wait();
            seen[t] = mine.back()->getSrcRef().getLocText();
        });
    made.arrive_and_wait();
    // Runs while the threads may still be reading their last object or dropping their 201 holders,
    // so releases of the one reference overlap.
    original.reset();
    for (std::thread& t : threads) t.join();
    for (unsigned t = 0; t < numThreads; ++t) EXPECT_EQ(text, seen[t]) << t;
}

} // namespace
} // namespace Ko::Tesu::Sim
