// Watches: the node and state that follow a watched state object, "inKest"
// from the object's fields and the built-in states, and the locked fields.
#include "AutomationFixtures.h"

#include <koTesuKest/automation/BuiltInStatesDB.h>
#include <koTesuKest/automation/StateBase.h>
#include <koTesuKest/automation/Watch.h>
#include <koTesuKest/kinematics/Body.h>

#include <gtest/gtest.h>

namespace {

using namespace Ko::Tesu::Kest;
using namespace AutoTest;

struct Watches : ::testing::Test {
    RefT<Body> body{new Body()};
    RefT<Body> other{new Body()};
    RefT<State> st{new State()};

    void SetUp() override {
        static bool registered = false;
        if (!registered) {
            // "visible" is a field of a body and a built-in state; "cog" only
            // a built-in state.
            BuiltInStatesDB::add(Body::classInfo, "visible", "bool");
            BuiltInStatesDB::add(Body::classInfo, "cog", "vec3");
            registered = true;
        }
        st->name.set("level");
        body->states.add(ptr(st));
    }
};

TEST_F(Watches, WithoutObject) {
    RefT<Watch> w(new Watch(RefT<Class>(), "x"));
    EXPECT_FALSE(w->node.get());
    EXPECT_FALSE(w->inKest.get());
    EXPECT_EQ(w->state.get(), "x");
    EXPECT_NO_THROW(w->state.set("y"));
}

TEST_F(Watches, FollowTheStateObject) {
    RefT<Watch> w(new Watch(st));
    EXPECT_EQ(w->node.get().getClass(), body.get());
    EXPECT_EQ(w->state.get(), "level");
    EXPECT_TRUE(w->inKest.get());
    st->name.set("height");
    EXPECT_EQ(w->state.get(), "height");
    other->states.add(ptr(st));
    EXPECT_EQ(w->node.get().getClass(), other.get());

    const std::string text = errorText<Ko::Kest::ErrorFieldLocked>([&] { w->state.set("z"); });
    EXPECT_EQ(text, "Illegal write access to locked field TesuWatch.state!");
    EXPECT_THROW(w->node.set(ptr(body)), Ko::Kest::ErrorFieldLocked);
    EXPECT_THROW(w->inKest.set(false), Ko::Kest::ErrorFieldLocked);

    // Switching to a plain object: the state object is no longer heard.
    w->object.set(ptr(body));
    st->name.set("again");
    EXPECT_EQ(w->state.get(), "height");
    EXPECT_EQ(w->node.get().getClass(), body.get());

    // Destroying the watched state object.
    w->object.set(ptr(st));
    other->states.clear();
    st.reset();
    EXPECT_FALSE(w->object.get());
    EXPECT_FALSE(w->node.get());
    EXPECT_EQ(w->state.get(), "again");
    EXPECT_TRUE(w->inKest.get());
}

TEST_F(Watches, InKestOfAPlainObject) {
    RefT<Watch> w(new Watch(body, "visible"));
    EXPECT_EQ(w->node.get().getClass(), body.get());
    EXPECT_TRUE(w->inKest.get());
    w->state.set("cog"); // built in, but no field
    EXPECT_FALSE(w->inKest.get());
    w->state.set("name"); // a field, but not built in
    EXPECT_FALSE(w->inKest.get());
    w->state.set("");
    EXPECT_FALSE(w->inKest.get());
    w->state.set("visible");

    RefT<Watch> c(w->clone());
    EXPECT_EQ(c->object.get().getClass(), body.get());
    EXPECT_EQ(c->state.get(), "visible");
    EXPECT_TRUE(c->inKest.get());
    EXPECT_EQ(c->node.get().getClass(), body.get());
    EXPECT_EQ(c->type.get(), "");
    EXPECT_FALSE(c->readOnly.get());
}

} // namespace
