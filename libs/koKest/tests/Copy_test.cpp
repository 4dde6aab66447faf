/*
 * Tests how Copy::Context copies graphs of objects and what becomes of the pointers between them.
 * Copying comes first; pointers to objects that were copied too are moved to the copies later, by
 * end() or, without it, by the context's destructor. The tests compare addresses to tell a copy
 * from its source, and connect slots to the copies' signals to watch or refuse the moving of
 * pointers.
 */
#include "support/Model.h"

#include <koKest/Copy.h>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace KestTest;
using Ko::PtrT;
using Ko::RefT;

namespace {

RefT<Node> makeNode() { return RefT<Node>(new Node); }

} // namespace

TEST(Copy, PointersFollowCopiedTargetsOnly) {
    RefT<Node> a = makeNode(), b = makeNode();
    a->p.set(PtrT<Object>(b));
    {
        Copy::Context ctx;
        // When a is copied, b has no copy yet, so the pointer can find its new target only in
        // end().
        RefT<Object> ca = ctx.copy(*a);
        RefT<Object> cb = ctx.copy(*b);
        ctx.end();
        EXPECT_EQ(static_cast<Node&>(*ca).p.get().get(), cb.get());
    }
    {
        Copy::Context ctx;
        RefT<Object> ca = ctx.copy(*a);
        ctx.end();
        // b was not copied in this context, so the copy of a goes on pointing to the source's b.
        EXPECT_EQ(static_cast<Node&>(*ca).p.get().get(), b.get());
    }
    {
        // Without end(): the destructor re-points.
        RefT<Object> ca, cb;
        {
            Copy::Context ctx;
            ca = ctx.copy(*a);
            cb = ctx.copy(*b);
        }
        EXPECT_EQ(static_cast<Node&>(*ca).p.get().get(), cb.get());
    }
}

TEST(Copy, OwnedObjectsAreCopiedOnceAndSharableOnesShared) {
    RefT<Node> root = makeNode();
    RefT<Node> child = makeNode();
    RefT<Object> shared(new Shared);
    root->ref.set(child);
    root->refs.add(child);
    root->refs.add(shared);
    // The empty entry must keep its place: the copy is checked for it at index 2.
    root->refs.add(RefT<Object>());
    root->ps.add(PtrT<Object>(child));

    Copy::Context ctx;
    RefT<Object> copy = ctx.copy(*root);
    EXPECT_EQ(ctx.copy(*root).get(), copy.get()); // asked twice, one copy
    ctx.end();
    auto& c = static_cast<Node&>(*copy);
    ASSERT_TRUE(c.ref.get());
    EXPECT_NE(c.ref.get().get(), child.get());
    // The child is held by both ref and refs, and both must lead to the same copy.
    EXPECT_EQ(c.refs.get(0).get(), c.ref.get().get());
    EXPECT_EQ(c.refs.get(1).get(), shared.get());
    EXPECT_FALSE(c.refs.get(2));
    EXPECT_EQ(c.ps.get(0).get(), c.ref.get().get()); // re-pointed
    // The source is untouched.
    EXPECT_EQ(root->ref.get().get(), child.get());
    EXPECT_EQ(root->ps.get(0).get(), child.get());
}

TEST(Copy, VectorForms) {
    RefT<Object> node(makeNode()), shared(new Shared);
    std::vector<RefT<Object>> objs{node, RefT<Object>(), shared};
    Copy::Context ctx;
    auto copies = ctx.copy(objs);
    // copy() leaves out the empty entry, so three objects give two copies and copies[1] belongs to
    // the sharable one, which is really copied here.
    ASSERT_EQ(copies.size(), 2u);
    EXPECT_NE(copies[1].get(), shared.get());
    auto clones = ctx.clone(objs);
    // clone() keeps the empty entry in place and hands back the sharable object itself, even
    // though this context has copied it before. The node gives the copy already made.
    ASSERT_EQ(clones.size(), 3u);
    EXPECT_EQ(clones[0].get(), copies[0].get());
    EXPECT_FALSE(clones[1]);
    EXPECT_EQ(clones[2].get(), shared.get());
    EXPECT_EQ(ctx.clone(*node).get(), copies[0].get());
    ctx.end();
}

TEST(Copy, UntouchedPointerListIsNotWritten) {
    RefT<Node> a = makeNode();
    Object outside;
    a->ps.add(PtrT<Object>(outside));
    Copy::Context ctx;
    RefT<Object> ca = ctx.copy(*a);
    int replaced = 0;
    // Connected after copying, so that only writes made by end() are counted.
    static_cast<Node&>(*ca).ps.sigReplace.connect([&](const auto&) { ++replaced; });
    ctx.end();
    EXPECT_EQ(replaced, 0);
    EXPECT_EQ(static_cast<Node&>(*ca).ps.get(0).get(), &outside);
}

TEST(Copy, ReleasedCopyIsSkipped) {
    RefT<Node> a = makeNode(), b = makeNode();
    b->p.set(PtrT<Object>(a));
    Copy::Context ctx;
    // The returned reference is a temporary and the context does not keep the copy alive, so it
    // dies before end() runs.
    ctx.copy(*a); // released at once
    RefT<Object> cb = ctx.copy(*b);
    ctx.end();
    EXPECT_FALSE(static_cast<Node&>(*cb).p.get()); // a's copy has gone
}

TEST(Copy, EndRaisesAndDestructorDoesNot) {
    RefT<Node> a = makeNode(), b = makeNode();
    a->p.set(PtrT<Object>(b));
    RefT<Object> ca, cb;
    {
        Copy::Context ctx;
        ca = ctx.copy(*a);
        cb = ctx.copy(*b);
        // The slot sits on the copy's own pointer field, so copying goes through and only the
        // moving of the pointer fails.
        static_cast<Node&>(*ca).p.sigCanSet.connect([](const auto&) { throw std::runtime_error("locked"); });
        EXPECT_THROW(ctx.end(), std::runtime_error);
        // Nothing left to re-point: the destructor does not try again.
    }
    // The refused write leaves the pointer at the source's b.
    EXPECT_EQ(static_cast<Node&>(*ca).p.get().get(), b.get());

    // An error while the destructor re-points stays inside it.
    EXPECT_NO_THROW({
        Copy::Context ctx;
        ca = ctx.copy(*a);
        cb = ctx.copy(*b);
        static_cast<Node&>(*ca).p.sigCanSet.connect([](const auto&) { throw std::runtime_error("locked"); });
    });
    EXPECT_EQ(static_cast<Node&>(*ca).p.get().get(), b.get());
}

// Copies already handed out keep no pointer into the source, even when the
// caller's work fails after copying.
TEST(Copy, RepointsWhileUnwinding) {
    RefT<Node> a = makeNode(), b = makeNode();
    a->p.set(PtrT<Object>(b));
    RefT<Object> ca, cb;
    try {
        Copy::Context ctx;
        ca = ctx.copy(*a);
        cb = ctx.copy(*b);
        // Unwinding destroys the context before the handler runs, while ca and cb, declared
        // outside the try block, live on to be checked.
        throw std::runtime_error("later step failed");
    } catch (const std::runtime_error&) {}
    EXPECT_EQ(static_cast<Node&>(*ca).p.get().get(), cb.get());
}
