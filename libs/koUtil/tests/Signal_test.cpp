#include <koUtil/Class.h>
#include <koUtil/Signal.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <latch>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

struct Data : Ko::SigVoidData {
    int value = 0;
};

using Sig = Ko::SignalT<Data>;

struct SignalTest : ::testing::Test {
    Sig sig;
    std::vector<int> calls;
    Ko::Signal::Connection record(int tag) {
        return sig.connect([this, tag](const Data&) { calls.push_back(tag); });
    }
    std::vector<int> emitOnce() {
        calls.clear();
        sig.emit(Data());
        return calls;
    }
};

TEST_F(SignalTest, SlotsRunInConnectionOrder) {
    auto c1 = record(1);
    auto c2 = record(2);
    auto c3 = record(3);
    EXPECT_EQ(emitOnce(), (std::vector<int>{1, 2, 3}));
    c1.disconnect();
    auto c4 = record(4);
    auto c1b = record(1);
    EXPECT_EQ(emitOnce(), (std::vector<int>{2, 3, 4, 1}));
}

TEST_F(SignalTest, EmitPassesTheRecord) {
    int seen = 0;
    sig.connect([&](const Data& d) { seen = d.value; });
    Data d;
    d.value = 42;
    sig.emit(d);
    EXPECT_EQ(seen, 42);
}

TEST_F(SignalTest, SlotDisconnectingItselfKeepsItsCallableUntilItReturns) {
    Ko::Signal::Connection self;
    auto text = std::make_shared<std::string>("captured text");
    std::string seenAfter;
    std::weak_ptr<std::string> watch = text;
    self = sig.connect([&, text](const Data&) {
        self.disconnect();
        seenAfter = *text; // the capture still lives
        calls.push_back(1);
    });
    text.reset();
    record(2);
    EXPECT_EQ(emitOnce(), (std::vector<int>{1, 2}));
    EXPECT_EQ(seenAfter, "captured text");
    EXPECT_TRUE(watch.expired()); // gone after its call returned
    EXPECT_FALSE(self.isConnected());
    EXPECT_EQ(emitOnce(), (std::vector<int>{2}));
}

// Each slot of a run disconnects itself while it runs, alone or with a
// neighbour, and may emit again: its callable lives until its call returns,
// and the emission goes on with the slots still connected after it.
TEST(SignalSelfRemoval, EachPositionOfARunKeepsItsCallableAndGoesOn) {
    enum class Also { Nothing, DisconnectPrevious, DisconnectNext, EmitAgain };
    struct Case {
        int self; // of slots 0 to 3
        Also also;
        std::vector<int> first, second; // calls of the first and the second emission
    };
    const Case cases[] = {
        {0, Also::Nothing, {0, 1, 2, 3}, {1, 2, 3}},
        {1, Also::Nothing, {0, 1, 2, 3}, {0, 2, 3}},
        {2, Also::Nothing, {0, 1, 2, 3}, {0, 1, 3}},
        {3, Also::Nothing, {0, 1, 2, 3}, {0, 1, 2}},
        {1, Also::DisconnectPrevious, {0, 1, 2, 3}, {2, 3}},
        {3, Also::DisconnectPrevious, {0, 1, 2, 3}, {0, 1}},
        {0, Also::DisconnectNext, {0, 2, 3}, {2, 3}},
        {2, Also::DisconnectNext, {0, 1, 2}, {0, 1}},
        // The inner emission calls the others and ends the outer one.
        {1, Also::EmitAgain, {0, 1, 0, 2, 3}, {0, 2, 3}},
        {3, Also::EmitAgain, {0, 1, 2, 3, 0, 1, 2}, {0, 1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "slot " << c.self << " removes itself, also " << int(c.also));
        Sig sig;
        std::vector<int> calls;
        std::vector<Ko::Signal::Connection> handles(4);
        auto text = std::make_shared<std::string>("captured");
        std::weak_ptr<std::string> watch = text;
        bool liveInCall = false;
        for (int tag = 0; tag < 4; ++tag) {
            if (tag != c.self) {
                handles[std::size_t(tag)] = sig.connect([&calls, tag](const Data&) { calls.push_back(tag); });
                continue;
            }
            handles[std::size_t(tag)] = sig.connect([&, tag, text](const Data&) {
                calls.push_back(tag);
                if (!handles[std::size_t(tag)].isConnected()) return;
                handles[std::size_t(tag)].disconnect();
                if (c.also == Also::DisconnectPrevious) handles[std::size_t(tag - 1)].disconnect();
                if (c.also == Also::DisconnectNext) handles[std::size_t(tag + 1)].disconnect();
                if (c.also == Also::EmitAgain) sig.emit(Data());
                liveInCall = !watch.expired(); // the capture lives until the call returns
            });
        }
        text.reset();
        sig.emit(Data());
        EXPECT_EQ(calls, c.first);
        EXPECT_TRUE(liveInCall);
        EXPECT_TRUE(watch.expired());
        calls.clear();
        sig.emit(Data());
        EXPECT_EQ(calls, c.second);
    }
}

TEST_F(SignalTest, SlotDisconnectingTheNextOneSkipsIt) {
    Ko::Signal::Connection next;
    sig.connect([&](const Data&) {
        calls.push_back(1);
        next.disconnect();
    });
    next = record(2);
    record(3);
    EXPECT_EQ(emitOnce(), (std::vector<int>{1, 3}));
    EXPECT_EQ(emitOnce(), (std::vector<int>{1, 3}));
}

TEST_F(SignalTest, SlotConnectedDuringEmissionRunsUnlessConnectedByTheLast) {
    bool connectFromFirst = true;
    sig.connect([&](const Data&) {
        calls.push_back(1);
        if (connectFromFirst) {
            connectFromFirst = false;
            record(10);
        }
    });
    record(2);
    EXPECT_EQ(emitOnce(), (std::vector<int>{1, 2, 10}));

    Sig last;
    int lateCalls = 0;
    bool connected = false;
    last.connect([&](const Data&) {
        if (!connected) {
            connected = true;
            last.connect([&](const Data&) { ++lateCalls; });
        }
    });
    last.emit(Data());
    EXPECT_EQ(lateCalls, 0);
    last.emit(Data());
    EXPECT_EQ(lateCalls, 1);
}

TEST_F(SignalTest, HandlesDoNotOwnTheirSlots) {
    std::uint32_t slots = 0;
    {
        auto c = record(1);
        slots = 1;
    }
    EXPECT_EQ(emitOnce(), (std::vector<int>{1}));
    EXPECT_TRUE(sig.isConnected(slots));
}

TEST_F(SignalTest, CopiedAndMovedHandles) {
    auto first = record(1);
    Ko::Signal::Connection copy(first);
    EXPECT_TRUE(copy.isConnected());
    Ko::Signal::Connection moved(std::move(copy));
    EXPECT_FALSE(copy.isConnected());
    EXPECT_TRUE(moved.isConnected());
    copy.disconnect(); // unbound: nothing
    EXPECT_TRUE(first.isConnected());

    Ko::Signal::Connection assigned;
    assigned = first;
    assigned.disconnect();
    EXPECT_FALSE(assigned.isConnected());
    EXPECT_FALSE(first.isConnected());
    EXPECT_FALSE(moved.isConnected());
    EXPECT_TRUE(emitOnce().empty());

    auto second = record(2);
    Ko::Signal::Connection target = record(3);
    target = std::move(second);
    EXPECT_FALSE(second.isConnected());
    target.disconnect();
    EXPECT_EQ(emitOnce(), (std::vector<int>{3}));
}

TEST_F(SignalTest, CountsConnectedSlots) {
    EXPECT_EQ(sig.getNumSlots(), 0u);
    auto c1 = record(1);
    auto c2 = record(2);
    auto c3 = record(3);
    EXPECT_EQ(sig.getNumSlots(), 3u);
    c2.disconnect(); // a tombstone in the middle
    EXPECT_EQ(sig.getNumSlots(), 2u);
    c3.disconnect();
    c1.disconnect();
    EXPECT_EQ(sig.getNumSlots(), 0u);
}

TEST(SignalLifetime, HandlesOutliveTheirSignal) {
    Ko::Signal::Connection a, b;
    {
        Sig sig;
        a = sig.connect([](const Data&) {});
        b = a;
    }
    EXPECT_FALSE(a.isConnected());
    a.disconnect();
    b.disconnect();
    Ko::Signal::Connection c(b);
    EXPECT_FALSE(c.isConnected());
}

TEST(SignalSize, ASignalWithoutSlotsIsOnePointer) {
    // Every model object and field carries several signals, most of them
    // without a slot for their whole life.
    EXPECT_EQ(sizeof(Sig), sizeof(void*));
    Sig sig;
    EXPECT_FALSE(sig.isConnected(1));
    sig.disconnect(1);
    Data d;
    sig.emit(d);
}

TEST_F(SignalTest, SlotDisconnectingItselfInANestedEmissionLivesUntilTheOuterCallReturns) {
    Ko::Signal::Connection self;
    auto text = std::make_shared<std::string>("outer");
    std::weak_ptr<std::string> watch = text;
    int depth = 0;
    std::vector<std::string> seen;
    self = sig.connect([&, text](const Data&) {
        ++depth;
        if (depth == 1) {
            sig.emit(Data()); // calls this slot again, which disconnects it
            seen.push_back(*text + " after inner");
        } else {
            self.disconnect();
            seen.push_back(*text + " inner");
        }
        --depth;
    });
    text.reset();
    sig.emit(Data());
    EXPECT_EQ(seen, (std::vector<std::string>{"outer inner", "outer after inner"}));
    EXPECT_TRUE(watch.expired());
    EXPECT_TRUE(emitOnce().empty());
}

TEST_F(SignalTest, SlotDisconnectingItselfAndRaisingIsFreedAndStopsTheEmission) {
    Ko::Signal::Connection self;
    auto text = std::make_shared<std::string>("captured");
    std::weak_ptr<std::string> watch = text;
    self = sig.connect([&, text](const Data&) {
        self.disconnect();
        throw std::runtime_error(*text);
    });
    text.reset();
    record(2);
    EXPECT_THROW(sig.emit(Data()), std::runtime_error);
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(emitOnce(), (std::vector<int>{2}));
}

// A signal with one slot calls it on a path of its own; its calls must keep
// the rules of the general one.
TEST_F(SignalTest, LoneSlotDisconnectingOrRaisingIsFreedWhenItsCallReturns) {
    struct Case {
        bool disconnectInside;
        bool raise;
    };
    for (const Case c : {Case{true, false}, Case{false, true}, Case{true, true}}) {
        SCOPED_TRACE(::testing::Message() << "disconnect " << c.disconnectInside << " raise " << c.raise);
        Sig lone;
        Ko::Signal::Connection self;
        auto text = std::make_shared<std::string>("captured");
        std::weak_ptr<std::string> watch = text;
        std::string seenAfter;
        self = lone.connect([&, text](const Data&) {
            if (c.disconnectInside) self.disconnect();
            seenAfter = *text; // the capture lives until the call returns
            if (c.raise) throw std::runtime_error("refused");
        });
        text.reset();
        if (c.raise)
            EXPECT_THROW(lone.emit(Data()), std::runtime_error);
        else
            lone.emit(Data());
        EXPECT_EQ(seenAfter, "captured");
        EXPECT_EQ(watch.expired(), c.disconnectInside);
        if (!c.disconnectInside) {
            // A call that raised left nothing marked: disconnecting frees at once.
            self.disconnect();
            EXPECT_TRUE(watch.expired());
        }
        seenAfter.clear();
        lone.emit(Data());
        EXPECT_EQ(seenAfter, "");
    }
}

struct Receiver : Ko::Class {
    ~Receiver() override { ++destroyed; }
    static inline int destroyed = 0;
};

TEST(SignalReceivers, ReferenceKeepsTheReceiverAlive) {
    Receiver::destroyed = 0;
    Receiver* receiver = new Receiver;
    Ko::Class* seenRef = nullptr;
    Ko::Class* seenPtr = nullptr;
    auto sig = std::make_unique<Sig>();
    auto c = sig->connect(
        [&](const Data& d) {
            seenRef = d.ref.get();
            seenPtr = d.ptr.get();
        },
        Ko::PtrT<Ko::Class>(receiver), Ko::RefT<Ko::Class>(receiver));
    EXPECT_EQ(receiver->getNumRefs(), 1u);
    Data d;
    sig->emit(d);
    EXPECT_EQ(seenRef, receiver);
    EXPECT_EQ(seenPtr, receiver);
    EXPECT_EQ(d.ref.get(), receiver); // the record keeps the last receivers
    d.ref.reset();
    EXPECT_EQ(Receiver::destroyed, 0);
    c.disconnect();
    EXPECT_EQ(Receiver::destroyed, 1);
    EXPECT_FALSE(d.ptr);

    Receiver* second = new Receiver;
    sig->connect([](const Data&) {}, nullptr, Ko::RefT<Ko::Class>(second));
    sig.reset();
    EXPECT_EQ(Receiver::destroyed, 2);
}

TEST(SignalReceivers, EachCallSeesItsOwnSlotsReceiversWhileSlotsComeAndGo) {
    enum class During { Nothing, ConnectWithReceiver, DisconnectReceiverSlot };
    struct Case {
        const char* name;
        int receiverAt; // the one of slots 0 to 3 connected with a receiver, -1 for none
        During during;  // what slot 1 does in the first emission
        // (tag, whether the call saw the receiver) of the first and the second emission
        std::vector<std::pair<int, bool>> first, second;
    };
    const std::vector<Case> cases = {
        {"receiver in the middle",
         2,
         During::Nothing,
         {{0, false}, {1, false}, {2, true}, {3, false}},
         {{0, false}, {1, false}, {2, true}, {3, false}}},
        {"slot with receiver connected during the emission",
         -1,
         During::ConnectWithReceiver,
         {{0, false}, {1, false}, {2, false}, {3, false}, {9, true}},
         {{0, false}, {1, false}, {2, false}, {3, false}, {9, true}}},
        {"next slot, with receiver, disconnected",
         2,
         During::DisconnectReceiverSlot,
         {{0, false}, {1, false}, {3, false}},
         {{0, false}, {1, false}, {3, false}}},
        {"called slot with receiver disconnected",
         0,
         During::DisconnectReceiverSlot,
         {{0, true}, {1, false}, {2, false}, {3, false}},
         {{1, false}, {2, false}, {3, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Ko::RefT<Receiver> receiver(new Receiver);
        Sig sig;
        std::vector<std::pair<int, bool>> calls;
        auto recorder = [&](int tag) {
            return [&calls, &receiver, tag](const Data& d) { calls.emplace_back(tag, d.ref.get() == receiver.get()); };
        };
        bool first = true;
        std::vector<Ko::Signal::Connection> handles;
        for (int tag = 0; tag < 4; ++tag) {
            auto call = [&, tag](const Data& d) {
                recorder(tag)(d);
                if (tag != 1 || !first) return;
                first = false;
                if (c.during == During::ConnectWithReceiver)
                    sig.connect(recorder(9), Ko::PtrT<Ko::Class>(), Ko::RefT<Ko::Class>(receiver));
                else if (c.during == During::DisconnectReceiverSlot)
                    handles[static_cast<std::size_t>(c.receiverAt)].disconnect();
            };
            handles.push_back(tag == c.receiverAt
                                  ? sig.connect(call, Ko::PtrT<Ko::Class>(), Ko::RefT<Ko::Class>(receiver))
                                  : sig.connect(call));
        }
        sig.emit(Data());
        EXPECT_EQ(calls, c.first);
        calls.clear();
        sig.emit(Data());
        EXPECT_EQ(calls, c.second);
    }
}

TEST_F(SignalTest, ExceptionStopsTheEmission) {
    bool raise = true;
    record(1);
    sig.connect([&](const Data&) {
        calls.push_back(2);
        if (raise) throw std::runtime_error("refused");
    });
    record(3);
    calls.clear();
    EXPECT_THROW(sig.emit(Data()), std::runtime_error);
    EXPECT_EQ(calls, (std::vector<int>{1, 2}));
    raise = false;
    EXPECT_EQ(emitOnce(), (std::vector<int>{1, 2, 3}));
}

TEST_F(SignalTest, EmptyCallableRaisesBadFunctionCall) {
    sig.connect(Sig::Func());
    EXPECT_THROW(sig.emit(Data()), std::bad_function_call);
}

TEST(SignalMember, ConnectsAMemberFunction) {
    struct Listener {
        int sum = 0;
        void onSig(const Data& d) { sum += d.value; }
    } listener;
    Sig sig;
    auto c = sig.connect(listener, &Listener::onSig);
    Data d;
    d.value = 5;
    sig.emit(d);
    sig.emit(d);
    EXPECT_EQ(listener.sum, 10);
    c.disconnect();
    sig.emit(d);
    EXPECT_EQ(listener.sum, 10);
}

TEST(SignalDestruction, SlotReferenceMayDisconnectOtherSlots) {
    // Destroying the signal releases a receiver whose destructor disconnects
    // another slot of the same signal.
    struct Watcher : Ko::Class {
        Ko::Signal::Connection* other = nullptr;
        ~Watcher() override { other->disconnect(); }
    };
    auto sig = std::make_unique<Sig>();
    Watcher* w = new Watcher;
    Ko::Signal::Connection other;
    w->other = &other;
    sig->connect([](const Data&) {}, nullptr, Ko::RefT<Ko::Class>(w));
    other = sig->connect([](const Data&) {});
    sig->connect([](const Data&) {});
    sig.reset();
    EXPECT_FALSE(other.isConnected());
}

// A slot may drop the last reference to the object that owns the signal
// (the object's destructor destroys the signal): the running call finishes,
// no further slot is called, and nothing is freed under the emission.
struct Owner : Ko::Class {
    Sig sig;
    ~Owner() override { ++destroyed; }
    static inline int destroyed = 0;
};

TEST(SignalDeathDuringEmission, SlotsDroppingTheOwnerStopTheEmission) {
    struct Case {
        int numSlots; // slots connected, each records its index
        int dropIn;   // the slot that drops the owner
        bool nested;  // the dropping call runs in an emission nested in slot 0
        std::vector<int> expected;
    };
    const Case cases[] = {
        {1, 0, false, {0}},    {2, 0, false, {0}},   {3, 1, false, {0, 1}},
        {2, 1, false, {0, 1}}, {1, 0, true, {0, 0}}, {2, 1, true, {0, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.numSlots << " slots, slot " << c.dropIn << " drops the owner, nested " << c.nested);
        Owner::destroyed = 0;
        Ko::RefT<Owner> owner(new Owner);
        std::vector<int> calls;
        auto capture = std::make_shared<std::string>("captured");
        std::weak_ptr<std::string> watch = capture;
        Ko::Signal::Connection first;
        int depth = 0;
        for (int i = 0; i < c.numSlots; ++i) {
            Ko::Signal::Connection handle = owner->sig.connect([&, i, capture](const Data&) {
                calls.push_back(i);
                ++depth;
                if (c.nested && i == 0 && depth == 1) {
                    owner->sig.emit(Data());
                } else if (i == c.dropIn && (!c.nested || depth > 1)) {
                    owner.reset();
                    // The callable and its capture live until the call returns.
                    EXPECT_EQ(*capture, "captured");
                    EXPECT_FALSE(first.isConnected());
                }
                --depth;
            });
            if (i == 0) first = handle;
        }
        capture.reset();
        owner->sig.emit(Data());
        EXPECT_EQ(calls, c.expected);
        EXPECT_EQ(Owner::destroyed, 1);
        EXPECT_FALSE(owner);
        EXPECT_TRUE(watch.expired());
        EXPECT_FALSE(first.isConnected());
    }
}

TEST(SignalDeathDuringEmission, ReceiversAndRunningCallablesGoInOrder) {
    // The receivers of the other slots go with the signal; the running one's
    // receivers too, its callable when its call returns.
    Receiver::destroyed = 0;
    Ko::RefT<Owner> owner(new Owner);
    Owner::destroyed = 0;
    int destroyedInCall = -1;
    owner->sig.connect(
        [&](const Data&) {
            owner.reset();
            destroyedInCall = Receiver::destroyed;
        },
        nullptr, Ko::RefT<Ko::Class>(new Receiver));
    owner->sig.connect([](const Data&) { FAIL() << "called after the signal died"; }, nullptr,
                       Ko::RefT<Ko::Class>(new Receiver));
    owner->sig.emit(Data());
    EXPECT_EQ(Owner::destroyed, 1);
    // The record of the emission holds the running slot's receiver until the
    // emission ends.
    EXPECT_EQ(destroyedInCall, 1);
    EXPECT_EQ(Receiver::destroyed, 2);
}

// Slot bookkeeping under heavy change while an emission runs: removed slots
// leave gaps that are squeezed out while the emission goes on, and the
// emission must still visit exactly the slots still connected, in id order.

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

// Threads that each keep their own signals (connecting, emitting, dying)
// must not see one another's slots.
TEST(SignalThreads, SignalsOfSeveralThreadsKeepTheirSlots) {
    constexpr unsigned Threads = 4;
    constexpr unsigned PerThread = 1500;
    std::latch start(Threads);
    std::vector<int> intact(Threads, 1);
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < Threads; ++t)
        threads.emplace_back([&, t] {
            std::vector<std::unique_ptr<Sig>> sigs;
            std::vector<int> got(PerThread, -1);
            start.arrive_and_wait();
            for (unsigned round = 0; round < 3; ++round) {
                for (unsigned i = 0; i < PerThread; ++i) {
                    sigs.push_back(std::make_unique<Sig>());
                    const int tag = int(t * PerThread + i);
                    sigs.back()->connect([&got, i, tag](const Data& d) { got[i] = tag + d.value; });
                    // Every third signal also gets a second slot, which
                    // lives beside the state, not in it.
                    if (i % 3 == 0) {
                        std::string big(40, char('a' + t));
                        sigs.back()->connect([&got, i, big](const Data&) { got[i] += int(big.size()); });
                    }
                }
                for (unsigned i = 0; i < PerThread; ++i) {
                    Data d;
                    d.value = int(round);
                    sigs[i]->emit(d);
                    const int expected = int(t * PerThread + i + round) + (i % 3 == 0 ? 40 : 0);
                    if (got[i] != expected) intact[t] = 0;
                }
                // Every other one dies before the next round makes new ones.
                for (unsigned i = 0; i < PerThread; i += 2) sigs[i].reset();
                sigs.clear();
            }
        });
    for (std::thread& th : threads) th.join();
    for (unsigned t = 0; t < Threads; ++t) EXPECT_TRUE(intact[t]) << "thread " << t;
}

} // namespace

// A signal whose only slot needs no destructor keeps that slot alone in a
// small block, and moves to the general slot list as soon as something else
// happens, the slot staying where it is. Each case runs once with such a
// slot and once with a slot that owns a capture (the general list from the
// start): what the slots see must be the same.
namespace lone {

enum class Kind { Plain, OwnsCapture };

struct Harness {
    std::unique_ptr<Sig> sig = std::make_unique<Sig>();
    std::vector<std::string> calls;
    std::vector<std::function<void(const Data&)>> behaviours;
    Kind kind;

    explicit Harness(Kind k) : kind(k) { behaviours.reserve(16); }

    /// A slot that runs `behaviour`; `Plain` connects a callable of one
    /// pointer, the other kind the same pointer beside an owned capture.
    Ko::Signal::Connection connect(std::function<void(const Data&)> behaviour) {
        behaviours.push_back(std::move(behaviour));
        const auto* run = &behaviours.back();
        if (kind == Kind::Plain) return sig->connect([run](const Data& d) { (*run)(d); });
        return sig->connect([run, keep = std::make_shared<int>(1)](const Data& d) { (*run)(d); });
    }
    Ko::Signal::Connection recorder(const std::string& tag) {
        return connect([this, tag](const Data&) { calls.push_back(tag); });
    }
    std::vector<std::string> emitOnce() {
        calls.clear();
        Data d;
        sig->emit(d);
        return calls;
    }
};

using Strings = std::vector<std::string>;

TEST(SignalLoneSlot, ChangesDuringItsCallKeepTheRulesOfTheSlotList) {
    struct Case {
        const char* name;
        std::function<void(Harness&)> run;
    };
    const Case cases[] = {
        {"connects a second slot while it runs: called from the next emission on, after it",
         [](Harness& h) {
             bool connected = false;
             h.connect([&h, &connected](const Data&) {
                 h.calls.push_back("first");
                 if (!std::exchange(connected, true)) h.recorder("second");
             });
             EXPECT_EQ(h.emitOnce(), (Strings{"first"}));
             EXPECT_EQ(h.emitOnce(), (Strings{"first", "second"}));
             EXPECT_EQ(h.sig->getNumSlots(), 2u);
         }},
        {"disconnects itself while it runs: not called again, a later slot is",
         [](Harness& h) {
             Ko::Signal::Connection self;
             self = h.connect([&h, &self](const Data&) {
                 h.calls.push_back("self");
                 self.disconnect();
                 h.calls.push_back("after");
             });
             EXPECT_EQ(h.emitOnce(), (Strings{"self", "after"}));
             EXPECT_FALSE(self.isConnected());
             EXPECT_EQ(h.sig->getNumSlots(), 0u);
             EXPECT_TRUE(h.emitOnce().empty());
             h.recorder("later");
             EXPECT_EQ(h.emitOnce(), (Strings{"later"}));
         }},
        {"emits its own signal again: the inner emission calls it too",
         [](Harness& h) {
             int depth = 0;
             h.connect([&h, &depth](const Data&) {
                 h.calls.push_back("depth " + std::to_string(++depth));
                 if (depth == 1) {
                     Data inner;
                     h.sig->emit(inner);
                 }
                 --depth;
             });
             EXPECT_EQ(h.emitOnce(), (Strings{"depth 1", "depth 2"}));
             EXPECT_EQ(h.emitOnce(), (Strings{"depth 1", "depth 2"}));
         }},
        {"disconnects itself, then connects a new slot while it runs: the new one from the next emission on",
         [](Harness& h) {
             Ko::Signal::Connection self;
             self = h.connect([&h, &self](const Data&) {
                 h.calls.push_back("self");
                 self.disconnect();
                 h.recorder("new");
                 h.calls.push_back("after");
             });
             EXPECT_EQ(h.emitOnce(), (Strings{"self", "after"}));
             EXPECT_EQ(h.emitOnce(), (Strings{"new"}));
             EXPECT_EQ(h.sig->getNumSlots(), 1u);
         }},
        {"disconnects itself, then emits again: the inner emission calls nothing",
         [](Harness& h) {
             Ko::Signal::Connection self;
             self = h.connect([&h, &self](const Data&) {
                 h.calls.push_back("self");
                 self.disconnect();
                 Data inner;
                 h.sig->emit(inner);
                 h.calls.push_back("after");
             });
             EXPECT_EQ(h.emitOnce(), (Strings{"self", "after"}));
             EXPECT_TRUE(h.emitOnce().empty());
         }},
        {"is disconnected by its inner call: the outer call finishes, later emissions call nothing",
         [](Harness& h) {
             Ko::Signal::Connection self;
             int depth = 0;
             self = h.connect([&h, &self, &depth](const Data&) {
                 h.calls.push_back("depth " + std::to_string(++depth));
                 if (depth == 1) {
                     Data inner;
                     h.sig->emit(inner);
                     h.calls.push_back("outer goes on");
                 } else {
                     self.disconnect();
                 }
                 --depth;
             });
             EXPECT_EQ(h.emitOnce(), (Strings{"depth 1", "depth 2", "outer goes on"}));
             EXPECT_FALSE(self.isConnected());
             EXPECT_TRUE(h.emitOnce().empty());
             h.recorder("later");
             EXPECT_EQ(h.emitOnce(), (Strings{"later"}));
         }},
        {"disconnects itself, then destroys its signal while it runs: the call finishes with its callable",
         [](Harness& h) {
             Ko::Signal::Connection self;
             self = h.connect([&h, &self](const Data&) {
                 self.disconnect();
                 h.sig.reset();
                 h.calls.push_back("after the death");
             });
             EXPECT_EQ(h.emitOnce(), (Strings{"after the death"}));
             EXPECT_FALSE(h.sig);
         }},
        {"destroys its signal while it runs: the call finishes with its callable",
         [](Harness& h) {
             Ko::Signal::Connection handle = h.connect([&h](const Data&) {
                 h.sig.reset();
                 h.calls.push_back("after the death");
             });
             EXPECT_EQ(h.emitOnce(), (Strings{"after the death"}));
             EXPECT_FALSE(h.sig);
             EXPECT_FALSE(handle.isConnected());
             handle.disconnect();
         }},
        {"raises: the exception reaches the emitter and the slot stays",
         [](Harness& h) {
             h.connect([&h](const Data&) {
                 h.calls.push_back("raising");
                 throw std::runtime_error("refused");
             });
             Data d;
             EXPECT_THROW(h.sig->emit(d), std::runtime_error);
             EXPECT_THROW(h.sig->emit(d), std::runtime_error);
             EXPECT_EQ(h.calls, (Strings{"raising", "raising"}));
         }},
    };
    for (const Case& c : cases) {
        for (const Kind kind : {Kind::Plain, Kind::OwnsCapture}) {
            SCOPED_TRACE(::testing::Message() << c.name << (kind == Kind::Plain ? " (plain)" : " (owns capture)"));
            Harness h(kind);
            c.run(h);
        }
    }
}

TEST(SignalLoneSlot, IdsAndHandlesOutliveReconnectsAndTheMoveToTheSlotList) {
    for (const Kind kind : {Kind::Plain, Kind::OwnsCapture}) {
        SCOPED_TRACE(kind == Kind::Plain ? "plain" : "owns capture");
        Harness h(kind);
        Ko::Signal::Connection first = h.recorder("first");
        const Ko::Signal::Connection firstCopy = first;
        const std::uint32_t firstId = first.getId();
        EXPECT_EQ(firstId, 1u);
        first.disconnect();
        EXPECT_FALSE(firstCopy.isConnected());
        EXPECT_TRUE(h.sig->hasState());
        EXPECT_TRUE(h.emitOnce().empty());

        // A new slot in the block the first one left: a new id, which the
        // old handle and the old id do not reach.
        Ko::Signal::Connection second = h.recorder("second");
        EXPECT_EQ(second.getId(), 2u);
        EXPECT_FALSE(firstCopy.isConnected());
        h.sig->disconnect(firstId);
        Ko::Signal::Connection(firstCopy).disconnect();
        EXPECT_TRUE(second.isConnected());
        EXPECT_EQ(h.emitOnce(), (Strings{"second"}));

        // With receivers the slot list takes over; handles bound before
        // still reach their slot, and order and ids go on.
        Ko::RefT<Receiver> receiver(new Receiver);
        Ko::Class* seen = nullptr;
        const Ko::Signal::Connection third =
            h.sig->connect([&seen](const Data& d) { seen = d.ref.getClass(); }, nullptr, receiver);
        EXPECT_EQ(third.getId(), 3u);
        const Ko::Signal::Connection secondCopy = second;
        EXPECT_EQ(h.emitOnce(), (Strings{"second"}));
        EXPECT_EQ(seen, receiver.getClass());
        ASSERT_TRUE(secondCopy.isConnected());
        Ko::Signal::Connection(secondCopy).disconnect();
        EXPECT_FALSE(second.isConnected());
        EXPECT_TRUE(third.isConnected());
        EXPECT_EQ(h.sig->getNumSlots(), 1u);

        h.sig.reset();
        EXPECT_FALSE(second.isConnected());
        EXPECT_FALSE(third.isConnected());
    }
}

TEST(SignalLoneSlot, ARecordWithReceiversReachesALoneSlotEmpty) {
    for (const Kind kind : {Kind::Plain, Kind::OwnsCapture}) {
        SCOPED_TRACE(kind == Kind::Plain ? "plain" : "owns capture");
        Harness h(kind);
        Ko::RefT<Receiver> receiver(new Receiver);
        const Ko::Class* seenPtr = receiver.getClass();
        const Ko::Class* seenRef = receiver.getClass();
        h.connect([&](const Data& d) {
            seenPtr = d.ptr.getClass();
            seenRef = d.ref.getClass();
        });
        Data d;
        d.ptr = receiver;
        d.ref = receiver;
        h.sig->emit(d);
        EXPECT_EQ(seenPtr, nullptr);
        EXPECT_EQ(seenRef, nullptr);
    }
}

// The constructor of a callable may connect to the same signal (the slot
// being connected is not listed yet): that slot comes first.
struct ConnectingOnCopy {
    Sig* sig;
    std::vector<std::string>* calls;
    ConnectingOnCopy(Sig& s, std::vector<std::string>& c) : sig(&s), calls(&c) {}
    ConnectingOnCopy(const ConnectingOnCopy& other) : sig(other.sig), calls(other.calls) {
        auto* log = calls;
        sig->connect([log](const Data&) { log->push_back("made while copying"); });
    }
    ConnectingOnCopy& operator=(const ConnectingOnCopy&) = delete;
    void operator()(const Data&) const { calls->push_back("copied"); }
};

TEST(SignalLoneSlot, ACallableThatConnectsWhileItIsCopiedComesSecond) {
    Sig sig;
    std::vector<std::string> calls;
    const ConnectingOnCopy callable(sig, calls);
    const Ko::Signal::Connection c = sig.connect(callable);
    EXPECT_EQ(c.getId(), 2u);
    Data d;
    sig.emit(d);
    EXPECT_EQ(calls, (Strings{"made while copying", "copied"}));
}

} // namespace lone
