/*
 * Tests a callback list that may be changed while it runs, and two small helpers for stream
 * indentation and byte order. Each list entry is a function with a data pointer; the tests pass a
 * probe, whose name is logged in a shared recorder before its optional action removes entries or
 * throws. The order of the logged names then shows which entries ran.
 */
#include <koUtil/Callback.h>
#include <koUtil/Endian.h>
#include <koUtil/Indent.h>

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Each entry of a test list records its name and may act on the list.
struct Recorder {
    std::vector<std::string> calls;
    Ko::Callback list;
};

struct Probe {
    Recorder* rec;
    std::string name;
    // Runs inside the list's call; null means that the probe just logs its name.
    void (*action)(Probe&) = nullptr;
    uint32_t id = 0;
    uint32_t other = 0;
};

void record(void* data) {
    auto* p = static_cast<Probe*>(data);
    // Logged before the action, so an entry that removes itself or throws still appears in the
    // list of calls.
    p->rec->calls.push_back(p->name);
    if (p->action) p->action(*p);
}

TEST(Callback, IdsStartAtZeroAndCount) {
    Ko::Callback list;
    // Serves just as an address: this test never runs the list, so record does not take it for a
    // Probe.
    int x = 0;
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(list.add(&record, &x), 0u);
    EXPECT_EQ(list.add(&record, &x), 1u);
    EXPECT_EQ(list.size(), 2u);
    list.remove(7); // not present
    EXPECT_EQ(list.size(), 2u);
    list.remove(0);
    EXPECT_EQ(list.add(&record, &x), 2u); // ids are not reused
}

TEST(Callback, RemoveByFunctionAndPointerTakesFirstMatch) {
    Recorder rec;
    Probe a{&rec, "a"}, b{&rec, "b"};
    rec.list.add(&record, &a);
    rec.list.add(&record, &b);
    rec.list.add(&record, &a);
    rec.list.remove(&record, &a);
    rec.list.call();
    EXPECT_EQ(rec.calls, (std::vector<std::string>{"b", "a"}));
}

TEST(Callback, RemovalDuringCall) {
    struct Case {
        const char* name;
        void (*action)(Probe&);
        std::vector<std::string> expected;
    };
    // An entry removed before its turn must not run, so "b" is missing in the first case. Removing
    // the current entry must not make the loop skip its successor.
    const Case cases[] = {
        {"removes the next entry", [](Probe& p) { p.rec->list.remove(p.other); }, {"a", "c"}},
        {"removes itself", [](Probe& p) { p.rec->list.remove(p.id); }, {"a", "b", "c"}},
        {"removes an earlier entry", [](Probe& p) { p.rec->list.remove(uint32_t(0)); }, {"a", "b", "c"}},
    };
    for (const auto& c : cases) {
        Recorder rec;
        Probe a{&rec, "a", c.action}, b{&rec, "b"}, cc{&rec, "c"};
        a.id = rec.list.add(&record, &a);
        a.other = rec.list.add(&record, &b);
        rec.list.add(&record, &cc);
        rec.list.call();
        EXPECT_EQ(rec.calls, c.expected) << c.name;
        // The marker of a running call must be back at zero once the call returns.
        EXPECT_EQ(rec.list.isCalled(), 0u) << c.name;
    }
}

TEST(Callback, ExceptionStopsCallAndListStaysUsable) {
    Recorder rec;
    Probe a{&rec, "a",
            [](Probe&p) {
                EXPECT_NE(p.rec->list.isCalled(), 0u);
                throw std::runtime_error("x");
            }},
        b{&rec, "b"};
    const uint32_t ida = rec.list.add(&record, &a);
    rec.list.add(&record, &b);
    EXPECT_THROW(rec.list.call(), std::runtime_error);
    EXPECT_EQ(rec.calls, std::vector<std::string>{"a"});
    // The marker must be cleared on the way out of an exception too, or the list would look as if
    // it were still running.
    EXPECT_EQ(rec.list.isCalled(), 0u);
    rec.list.remove(ida);
    rec.list.call();
    // The log keeps "a" from the interrupted call; the second call adds "b" alone.
    EXPECT_EQ(rec.calls, (std::vector<std::string>{"a", "b"}));
}

TEST(Indent, WritesBlanksAndKeepsWidth) {
    struct Case {
        int count;
        char fill;
        std::string expected;
    };
    const Case cases[] = {{4, ' ', "a    b"}, {0, ' ', "ab"}, {-3, ' ', "ab"}, {2, '*', "a**b"}};
    for (const auto& c : cases) {
        std::ostringstream out;
        out.fill(c.fill);
        out.width(7);
        std::streamsize const before = out.width();
        out.width(0);
        out << "a";
        // Writing "a" resets the width, so it is set again right before the indent. The indent
        // must neither pad to it nor reset it.
        out.width(before);
        // A negative count writes nothing, like zero.
        out << Ko::indent(c.count);
        EXPECT_EQ(out.width(), before) << c.count;
        out.width(0);
        out << "b";
        EXPECT_EQ(out.str(), c.expected) << c.count;
    }
}

TEST(Indent, Assignment) {
    Ko::indent a(1);
    a = Ko::indent(3);
    std::ostringstream out;
    out << a << "x";
    EXPECT_EQ(out.str(), "   x");
}

TEST(Endian, LittleOnThisMachineAndStable) {
    // Holds on little-endian machines; a big-endian one would fail here.
    EXPECT_EQ(Ko::getEndian(), Ko::EndianLittle);
    EXPECT_EQ(Ko::getEndian(), Ko::EndianLittle);
}

} // namespace
