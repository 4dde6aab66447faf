/*
 * Checks the property type and two guards that hold a flag true for a scope. A set() first emits a
 * signal whose slots may refuse by throwing, then stores the value, then emits a second signal
 * that carries the old one; the tests log or count these calls to pin that order. LockBool works
 * on a plain bool, while LockPropBool goes through set() and so meets the same refusals, and also
 * has to cope with an owner that dies first.
 */
#include <koUtil/Error.h>
#include <koUtil/Prop.h>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

struct View : Ko::Object {
    Ko::PropT<int> fov{*this, 60};
    Ko::PropT<std::string> name{*this, "view"};
    Ko::PropT<bool> busy{*this, false};
};

TEST(Prop, InitialValueEmitsNothingAndOwnerIsKnown) {
    View view;
    EXPECT_EQ(view.fov.get(), 60);
    EXPECT_EQ(&view.fov.getObj(), &view);
    const View& cview = view;
    EXPECT_EQ(&cview.name.getObj(), &view);
}

TEST(Prop, SetEmitsCanSetThenStoresThenSet) {
    View view;
    std::vector<std::string> log;
    // Both slots log the stored value next to the one they are given, which shows on which side of
    // the store they run.
    view.fov.sigCanSet.connect([&](const Ko::PropT<int>::SigCanSetData& d) {
        log.push_back("can " + std::to_string(d.value) + " current " + std::to_string(view.fov.get()));
    });
    view.fov.sigSet.connect([&](const Ko::PropT<int>::SigSetData& d) {
        log.push_back("set old " + std::to_string(d.oldValue) + " now " + std::to_string(view.fov.get()));
    });
    view.fov.set(45);
    EXPECT_EQ(view.fov.get(), 45);
    EXPECT_EQ(log, (std::vector<std::string>{"can 45 current 60", "set old 60 now 45"}));
}

TEST(Prop, SettingTheSameValueStillEmitsBoth) {
    View view;
    int canSet = 0, set = 0;
    bool oldEqualsNew = false;
    view.name.sigCanSet.connect([&](const auto&) { ++canSet; });
    view.name.sigSet.connect([&](const Ko::PropT<std::string>::SigSetData& d) {
        ++set;
        oldEqualsNew = d.oldValue == view.name.get();
    });
    // get() may hand back the stored string itself, so set() must not spoil its argument while it
    // saves the old value.
    view.name.set(view.name.get()); // aliasing the stored value
    EXPECT_EQ(canSet, 1);
    EXPECT_EQ(set, 1);
    EXPECT_TRUE(oldEqualsNew);
    EXPECT_EQ(view.name.get(), "view");
}

TEST(Prop, LockedPropertyRefusesAndKeepsItsValue) {
    View view;
    bool locked = true;
    int later = 0, set = 0;
    view.fov.sigCanSet.connect([&](const Ko::PropT<int>::SigCanSetData&) {
        if (locked) throw Ko::ErrorPropLocked(view.fov);
    });
    // Connected after the refusing slot: the exception ends the emission, so this one must not run
    // while the property is locked.
    view.fov.sigCanSet.connect([&](const auto&) { ++later; });
    view.fov.sigSet.connect([&](const auto&) { ++set; });
    try {
        view.fov.set(10);
        FAIL() << "no exception";
    } catch (const Ko::ErrorPropLocked& e) {
        EXPECT_EQ(e.prop, &view.fov);
    }
    EXPECT_EQ(view.fov.get(), 60);
    EXPECT_EQ(later, 0);
    EXPECT_EQ(set, 0);
    locked = false;
    view.fov.set(10);
    EXPECT_EQ(view.fov.get(), 10);
    EXPECT_EQ(set, 1);
}

// The second signal comes after the store, so an exception there reaches the caller but does not
// roll the value back.
TEST(Prop, SetSlotExceptionLeavesTheValueStored) {
    View view;
    view.fov.sigSet.connect([](const auto&) { throw std::runtime_error("set slot"); });
    EXPECT_THROW(view.fov.set(30), std::runtime_error);
    EXPECT_EQ(view.fov.get(), 30);
}

// The guard does not restore the earlier value: a flag that was true before is false afterwards
// too.
TEST(LockBool, LeavesTheFlagFalse) {
    for (bool initial : {false, true}) {
        bool flag = initial;
        {
            Ko::LockBool lock(flag);
            EXPECT_TRUE(flag);
        }
        EXPECT_FALSE(flag);
    }
}

TEST(LockPropBool, SetsTrueForItsScopeThroughSet) {
    View view;
    std::vector<bool> seen;
    view.busy.sigSet.connect([&](const auto&) { seen.push_back(view.busy.get()); });
    {
        Ko::LockPropBool lock(view.busy);
        EXPECT_TRUE(view.busy.get());
    }
    EXPECT_FALSE(view.busy.get());
    EXPECT_EQ(seen, (std::vector<bool>{true, false}));
}

TEST(LockPropBool, OwnerGoneBeforeTheGuardEnds) {
    auto view = std::make_unique<View>();
    int sets = 0;
    view->busy.sigSet.connect([&](const auto&) { ++sets; });
    // Held on the heap so that the guard can be ended after its property's owner, the reverse of
    // normal scope order.
    auto lock = std::make_unique<Ko::LockPropBool>(view->busy);
    EXPECT_EQ(sets, 1);
    view.reset();
    lock.reset(); // must not touch the destroyed property
    EXPECT_EQ(sets, 1);
}

TEST(LockPropBool, RefusalAtTheStartRaisesAtTheEndIsReported) {
    View view;
    bool refuse = true;
    view.busy.sigCanSet.connect([&](const auto&) {
        if (refuse) throw Ko::ErrorPropLocked(view.busy);
    });
    EXPECT_THROW(Ko::LockPropBool lock(view.busy), Ko::ErrorPropLocked);
    EXPECT_FALSE(view.busy.get());

    refuse = false;
    {
        Ko::LockPropBool lock(view.busy);
        // Set once the guard holds the flag, so that just the set(false) in its destructor is
        // refused. The flag therefore stays true after the scope.
        refuse = true;
        ::testing::internal::CaptureStderr();
    } // a destructor lets no exception out
    EXPECT_FALSE(::testing::internal::GetCapturedStderr().empty());
    EXPECT_TRUE(view.busy.get());
}

} // namespace
