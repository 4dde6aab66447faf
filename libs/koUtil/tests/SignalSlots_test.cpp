// Slot bookkeeping under heavy change while an emission runs: removed slots
// leave gaps that are squeezed out while the emission goes on, and the
// emission must still visit exactly the slots still connected, in id order.

#include <koUtil/Class.h>
#include <koUtil/Signal.h>

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Data : Ko::SigVoidData {};
using Sig = Ko::SignalT<Data>;

struct SlotsTest : ::testing::Test {
    Sig sig;
    std::vector<int> calls;
    std::vector<Ko::Signal::Connection> handles;

    void add(int tag) {
        handles.push_back(sig.connect([this, tag](const Data&) { calls.push_back(tag); }));
    }
    std::vector<int> emitOnce() {
        calls.clear();
        sig.emit(Data());
        return calls;
    }
};

TEST_F(SlotsTest, RemovingMostSlotsDuringEmissionSkipsThemAndKeepsOrder) {
    // Slot 0 removes every odd slot and every slot from 12 on, then the
    // emission must go on with slot 2 and call the even ones below 12.
    handles.reserve(64);
    bool once = true;
    handles.push_back(sig.connect([&](const Data&) {
        calls.push_back(0);
        if (!once) return;
        once = false;
        for (std::size_t i = 1; i < handles.size(); ++i)
            if (i % 2 == 1 || i >= 12) handles[i].disconnect();
    }));
    for (int i = 1; i < 40; ++i) add(i);
    EXPECT_EQ(emitOnce(), (std::vector<int>{0, 2, 4, 6, 8, 10}));
    EXPECT_EQ(emitOnce(), (std::vector<int>{0, 2, 4, 6, 8, 10}));
    add(50);
    EXPECT_EQ(emitOnce(), (std::vector<int>{0, 2, 4, 6, 8, 10, 50}));
}

TEST_F(SlotsTest, RunningSlotRemovingItselfAndTheRestThenConnecting) {
    // The running slot takes itself and all after it out and connects a new
    // slot: the cursor stood at the end, so the new slot waits for the next
    // emission, as it would after the last slot.
    handles.reserve(16);
    bool once = true;
    handles.push_back(sig.connect([&](const Data&) {
        calls.push_back(0);
        if (!once) return;
        once = false;
        for (auto& h : handles) h.disconnect();
        add(99);
    }));
    for (int i = 1; i < 6; ++i) add(i);
    EXPECT_EQ(emitOnce(), (std::vector<int>{0}));
    EXPECT_EQ(emitOnce(), (std::vector<int>{99}));
}

TEST_F(SlotsTest, RemovalThenConnectionDuringEmissionCallsTheNewSlot) {
    // Slot 1 removes slot 2 (the next) and connects a new one: the cursor
    // moved on to slot 3, so the new slot runs in the same emission.
    handles.reserve(16);
    add(0);
    handles.push_back(sig.connect([&](const Data&) {
        calls.push_back(1);
        if (handles[2].isConnected()) {
            handles[2].disconnect();
            add(7);
        }
    }));
    add(2);
    add(3);
    EXPECT_EQ(emitOnce(), (std::vector<int>{0, 1, 3, 7}));
    EXPECT_EQ(emitOnce(), (std::vector<int>{0, 1, 3, 7}));
}

TEST_F(SlotsTest, ManyConnectionsAndRemovalsKeepLookupRight) {
    for (int i = 0; i < 200; ++i) add(i);
    for (int i = 0; i < 200; ++i)
        if (i % 3 != 0) handles[static_cast<std::size_t>(i)].disconnect();
    std::vector<int> expected;
    for (int i = 0; i < 200; i += 3) expected.push_back(i);
    EXPECT_EQ(emitOnce(), expected);
    for (int i = 0; i < 200; ++i) EXPECT_EQ(handles[static_cast<std::size_t>(i)].isConnected(), i % 3 == 0) << i;
}

TEST_F(SlotsTest, NestedEmissionEndsTheOuterOne) {
    bool nested = false;
    add(0);
    sig.connect([&](const Data&) {
        calls.push_back(1);
        if (!nested) {
            nested = true;
            sig.emit(Data());
        }
    });
    add(2);
    // The inner emission runs every slot and leaves the cursor at the end.
    EXPECT_EQ(emitOnce(), (std::vector<int>{0, 1, 0, 1, 2}));
}

TEST_F(SlotsTest, SlotWithoutReceiversClearsTheRecord) {
    struct Target : Ko::Class {};
    Ko::RefT<Target> target(new Target);
    sig.connect([](const Data&) {}, Ko::PtrT<Ko::Class>(target.get()), Ko::RefT<Ko::Class>(target));
    Ko::Class* seen = target.get();
    sig.connect([&](const Data& d) { seen = d.ref.get(); });
    Data d;
    sig.emit(d);
    EXPECT_EQ(seen, nullptr);
    EXPECT_FALSE(d.ptr);
    EXPECT_FALSE(d.ref);
    EXPECT_EQ(target->getNumRefs(), 2u); // ours and the first slot's
}

} // namespace
