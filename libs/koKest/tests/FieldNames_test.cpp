// Field names as the fields of one name share them: on several threads at
// once, member fields' names kept, names made at run time dropped with
// their last field, and copies naming themselves after their source died.
#include "support/Model.h"

#include <koTest/CountedNew.h>

#include <gtest/gtest.h>

#include <cstring>
#include <latch>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace KestTest;
using Ko::RefT;

constexpr int NumThreads = 4;

/// Runs work(thread) on NumThreads threads that start together.
template <class F>
void onThreads(F work) {
    std::latch start(NumThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < NumThreads; ++t)
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            work(t);
        });
    for (std::thread& thread : threads) thread.join();
}

TEST(FieldNames, MemberFieldsOfAClassShareTheirNamesOnEveryThread) {
    // The threads are the first to name fields so.
    std::vector<std::vector<const std::string*>> seen(NumThreads);
    onThreads([&](int t) {
        for (int k = 0; k < 200; ++k) {
            const RefT<Node> node(new Node());
            const RefT<Object> copy = node->clone();
            if (k > 0) continue;
            for (const Object* obj : {static_cast<const Object*>(node.get()), static_cast<const Object*>(copy.get())})
                for (const auto& field : obj->getFields()) seen[t].push_back(&field->getName());
        }
    });
    const RefT<Node> first(new Node());
    for (const auto& names : seen) {
        ASSERT_EQ(names.size(), 2 * first->getNumFields());
        for (std::size_t i = 0; i < names.size(); ++i) {
            const auto& field = first->getField(i % first->getNumFields());
            EXPECT_EQ(names[i], &field->getName()) << field->getName();
        }
    }
}

TEST(FieldNames, NamesMadeAtRunTimeGoWithTheirLastFieldAndCopiesKeepThem) {
    // Each round names its fields anew; what the first round left (the
    // table's buckets) the second one reuses.
    auto round = [](int roundNo) {
        onThreads([roundNo](int t) {
            for (int k = 0; k < 300; ++k) {
                const std::string name =
                    "dyn-" + std::to_string(roundNo) + "-" + std::to_string(t) + "-" + std::to_string(k);
                const RefT<Object> target(new Object());
                {
                    const RefT<Object> source(new Object());
                    new FieldInt(*source, name.c_str());
                    new FieldString(*source, "shared by every thread");
                    target->copyFields(*source);
                    source->getField(0)->copy(*target);
                }
                ASSERT_EQ(target->getNumFields(), 3u);
                EXPECT_EQ(target->getField(0)->getName(), name);
                EXPECT_EQ(target->getField(1)->getName(), "shared by every thread");
                EXPECT_EQ(target->getField(2)->getName(), name);
            }
        });
    };
    round(0);
    const std::size_t before = KoTest::liveBytes();
    round(1);
    EXPECT_EQ(KoTest::liveBytes(), before);
}

TEST(FieldNames, AMemberFieldNamesItselfByTheTextItWasBuiltWith) {
    // Member fields built from one buffer holding one text after another,
    // and a member field of a name that a dynamic field made first.
    const RefT<Object> obj(new Object());
    char text[8];
    std::strcpy(text, "first");
    FieldInt a(*obj, text);
    std::strcpy(text, "second");
    FieldInt b(*obj, text);
    std::strcpy(text, "third");
    {
        const RefT<Object> other(new Object());
        new FieldInt(*other, text);
        FieldInt c(*obj, text);
        EXPECT_EQ(c.getName(), "third");
    }
    FieldInt d(*obj, text);
    EXPECT_EQ(a.getName(), "first");
    EXPECT_EQ(b.getName(), "second");
    EXPECT_EQ(d.getName(), "third");
}

} // namespace
