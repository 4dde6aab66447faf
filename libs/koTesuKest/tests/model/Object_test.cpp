// Structural objects: the tree refuses cycles, roles are locked and pass
// down, bounds are lazy, leaving the project drops every relation.
#include <koKest/Error.h>
#include <koTesuKest/geometry/BodyProto.h>
#include <koTesuKest/kinematics/Body.h>
#include <koTesuKest/model/Error.h>
#include <koTesuKest/model/Object.h>
#include <koTesuKest/model/Project.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace Ko::Tesu::Kest;
using Ko::PtrT;
using Ko::RefT;
using TesuObj = Ko::Tesu::Kest::Object;

// Wraps any model object in the core pointer type that the list fields take, sparing each call the
// conversion from its own class.
PtrT<Ko::Kest::Object> ptr(Ko::Kest::Object& o) { return PtrT<Ko::Kest::Object>(&o); }

TEST(Object, ChildrenNeverFormACycle) {
    // The first three become the chain a, b, c; sibling stays outside it to show later that a
    // harmless child is still accepted.
    RefT<TesuObj> a(new TesuObj()), b(new TesuObj()), c(new TesuObj()), sibling(new TesuObj());
    a->name.set("A");
    a->children.add(ptr(*b));
    b->children.add(ptr(*c));
    // The bottom object may take neither its grandparent, its parent nor itself as a child, so all
    // three lengths of cycle are tried.
    for (TesuObj* o : {a.get(), b.get(), c.get()}) {
        SCOPED_TRACE(o->name.get());
        EXPECT_THROW(c->children.add(ptr(*o)), ErrorClassLocked);
    }
    try {
        b->children.add(ptr(*a));
        FAIL();
    } catch (const ErrorClassLocked& e) {
        // The message names the object that was to be added, A, and not the owner of the list,
        // which has no name here.
        EXPECT_NE(e.getFullText().find("'A'"), std::string::npos) << e.getFullText();
    }
    // The refused add leaves the list as it was, with c as its one child.
    EXPECT_EQ(b->children.getNum(), 1u);
    a->children.add(ptr(*sibling));
    EXPECT_EQ(a->children.getNum(), 2u);
}

TEST(Object, RoleIsLockedAndChecked) {
    RefT<TesuObj> a(new TesuObj());
    // A direct write is refused as locked even with a valid role; setRole is the way in, and it
    // leaves flag 1 clear afterwards.
    EXPECT_THROW(a->role.set(1), Ko::Kest::ErrorFieldLocked);
    a->setRole(RoleResource);
    EXPECT_EQ(a->role.get(), RoleResource);
    EXPECT_FALSE(a->testFlags(1));
    // With flag 1 set the lock no longer answers first, so the writes below reach the range check
    // and fail with a different error.
    a->setFlags(1);
    EXPECT_THROW(a->role.set(3), Ko::Kest::ErrorWrongValue);
    EXPECT_THROW(a->role.set(-1), Ko::Kest::ErrorWrongValue);
    a->setRole(RoleProduct);
    // A flag that was set before setRole is still set after it, so the call restores the former
    // state instead of simply clearing the flag.
    EXPECT_TRUE(a->testFlags(1));
}

TEST(Object, RolesPassDownAndRemovedChildrenLoseThem) {
    RefT<TesuObj> a(new TesuObj()), child(new TesuObj());
    RefT<Body> body(new Body());
    a->children.add(ptr(*child));
    child->bodies.add(ptr(*body));
    a->setRole(RoleProduct);
    EXPECT_EQ(child->role.get(), RoleProduct);
    EXPECT_EQ(body->role.get(), RoleProduct);
    // The body is taken out while child is still a product. Done after the child's removal, this
    // would not show that leaving an object keeps the body's role.
    child->bodies.remove(0);
    EXPECT_EQ(body->role.get(), RoleProduct); // a body keeps its role
    a->children.remove(0);
    EXPECT_EQ(child->role.get(), RoleNone);
}

/// The bodies take the role in the order of the tree: each object's
/// children's subtrees before its own bodies.
TEST(Object, RolesReachBodiesDepthFirst) {
    RefT<TesuObj> a(new TesuObj()), b(new TesuObj()), c(new TesuObj()), d(new TesuObj());
    std::vector<RefT<Body>> bodies;
    std::vector<std::string> order;
    // Declared after order, the connections are destroyed before it, so no slot is left that could
    // write to a vector already gone.
    std::vector<Ko::Kest::ScopedConnection> conns;
    const auto addBody = [&](TesuObj& owner, const char* name) {
        RefT<Body> body(new Body());
        body->name.set(name);
        owner.bodies.add(ptr(*body));
        // The slot keeps the name as a pointer, which is fine for the string literals passed
        // below, and records when the role of its body is set.
        conns.emplace_back(body->role.sigSet.connect(
            [&order, name](const Ko::Kest::FieldInt::SigSetData&) { order.push_back(name); }));
        bodies.push_back(body);
    };
    a->children.add(ptr(*b));
    a->children.add(ptr(*c));
    b->children.add(ptr(*d));
    addBody(*a, "a1");
    addBody(*b, "b1");
    addBody(*b, "b2");
    addBody(*c, "c1");
    addBody(*d, "d1");
    a->setRole(RoleResource);
    // From a the walk enters b, and from there d, giving d1; then follow b1 and b2, then c1 from
    // the second child, and a1 last.
    EXPECT_EQ(order, (std::vector<std::string>{"d1", "b1", "b2", "c1", "a1"}));
    for (TesuObj* o : {b.get(), c.get(), d.get()}) EXPECT_EQ(o->role.get(), RoleResource);
}

/// A tree as deep as a generated cell may make it, built from its root, takes
/// its role down to the last body without a stack frame per level.
TEST(Object, RolesReachTheBottomOfADeepTree) {
    constexpr int depth = 100000;
    std::vector<RefT<TesuObj>> chain;
    chain.reserve(depth);
    for (int i = 0; i < depth; ++i) {
        chain.emplace_back(new TesuObj());
        // Each object joins a parent that already hangs in the tree, so the check for cycles runs
        // with ever more ancestors above it.
        if (i > 0) chain[i - 1]->children.add(ptr(*chain[i]));
    }
    RefT<Body> body(new Body());
    chain.back()->bodies.add(ptr(*body));
    chain.front()->setRole(RoleProduct);
    EXPECT_EQ(chain.back()->role.get(), RoleProduct);
    EXPECT_EQ(body->role.get(), RoleProduct);
    // A cycle through the whole depth is still refused.
    EXPECT_THROW(chain.back()->children.add(ptr(*chain.front())), ErrorClassLocked);
    // Taking the role away has to travel the same 100000 levels as giving it.
    chain.front()->setRole(RoleNone);
    EXPECT_EQ(body->role.get(), RoleNone);
    // The bounds, asked of the root, are gathered from the bottom up: none,
    // as the one body has no geometry.
    EXPECT_FALSE(chain.front()->getBSphere().valid);
    // An object halfway down gives the same answer when asked after the root.
    EXPECT_FALSE(chain[depth / 2]->getBSphere().valid);
}

TEST(Object, AHundredThousandChildrenSetAtOnceEachJoinTheirParent) {
    // As a loaded project sets a whole list: in one replace.
    constexpr std::size_t width = 100000;
    RefT<TesuObj> parent(new TesuObj());
    std::vector<RefT<TesuObj>> kids;
    std::vector<PtrT<Ko::Kest::Object>> values;
    kids.reserve(width);
    values.reserve(width);
    for (std::size_t i = 0; i < width; ++i) {
        kids.emplace_back(new TesuObj());
        values.push_back(ptr(*kids.back()));
    }
    // One call sets the whole list, unlike the tests above that add children singly; each child
    // must still be linked to the parent.
    parent->children.set(values);
    ASSERT_EQ(parent->children.getNum(), width);
    parent->setRole(RoleProduct);
    // The first, middle and last child stand for the whole list.
    for (std::size_t i : {std::size_t(0), width / 2, width - 1}) EXPECT_EQ(kids[i]->role.get(), RoleProduct) << i;
    // Only the child that leaves loses its role. The one behind it moves to index 0 and keeps its
    // own.
    parent->children.remove(0);
    EXPECT_EQ(kids[0]->role.get(), RoleNone);
    EXPECT_EQ(kids[1]->role.get(), RoleProduct);
    EXPECT_EQ(parent->children.getNum(), width - 1);
}

TEST(Object, BoundsAreLazyAndFormerChildrenAreNotHeard) {
    RefT<TesuObj> a(new TesuObj()), child(new TesuObj());
    EXPECT_FALSE(a->getBSphere().valid);
    int fired = 0;
    auto c = a->sigBoundSet.connect([&](const Ko::SigVoidData&) { ++fired; });
    RefT<Body> body(new Body());
    a->bodies.add(ptr(*body));
    a->children.add(ptr(*child));
    // The bounds were read before the slot was connected, so the added body fires once. The child
    // then adds nothing, as the bounds are already out of date and have not been read since.
    EXPECT_EQ(fired, 1);
    a->getBSphere();
    a->children.remove(0);
    EXPECT_EQ(fired, 2);
    // Reading the bounds again makes the next change audible. Without it the count would stay at 2
    // even if a still listened to its former child.
    a->getBSphere();
    child->bodies.add(PtrT<Ko::Kest::Object>(RefT<Body>(new Body())));
    EXPECT_EQ(fired, 2);
    // The slot refers to fired, which is destroyed before a, so the connection ends here.
    c.disconnect();
}

TEST(Object, LeavingTheProjectDropsEveryRelation) {
    RefT<Project> p(new Project());
    RefT<TesuObj> a(new TesuObj()), b(new TesuObj());
    RefT<Body> body(new Body());
    p->objects.add(ptr(*a));
    p->objects.add(ptr(*b));
    p->bodies.add(ptr(*body));
    a->children.add(ptr(*b));
    a->bodies.add(ptr(*body));
    p->products.add(ptr(*a));
    // Index 0 is a, the first object added. Its own lists, its parent link and its place among the
    // products must all go with it.
    p->objects.remove(0);
    EXPECT_EQ(a->children.getNum(), 0u);
    EXPECT_EQ(a->bodies.getNum(), 0u);
    EXPECT_FALSE(a->parent.get());
    EXPECT_EQ(p->products.getNum(), 0u);
    // The child b remains in the project but must not keep a link to the parent that left.
    EXPECT_FALSE(b->parent.get());
}

} // namespace
