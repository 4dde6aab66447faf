// Pick menu entries that unfold related objects, offscreen: what each kind
// makes from the model, where its sub-parts go and how they follow the mouse.
#include "support/TestView.h"
#include "support/TinyModel.h"

#include <koTest/QtApp.h>
#include <koTesuKest/automation/Buffer.h>
#include <koTesuKest/geometry/GState.h>
#include <koTesuKest/geometry/Material.h>
#include <koTesuKest/geometry/Texture.h>
#include <koTesuKest/geometry/Vertex.h>
#include <koTesuKest/kinematics/Frame.h>
#include <koTesuKest/kinematics/JointKinds.h>
#include <koTesuKestGUI/PickMenuKinds.h>

#include <gtest/gtest.h>

#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>

#include <vector>

namespace {

namespace Kest = Ko::Tesu::Kest;
namespace KGUI = Ko::Tesu::Kest::GUI;
using Ko::PtrT;
using Ko::RefT;
using KoTesuKestGUITest::ptr;
using KoTesuKestGUITest::TestView;

// Turns a counting reference into the pointer kind the menu entries take. The test keeps the
// reference, so it decides how long the object lives and can let it go while an entry still points
// at it.
template <class T>
PtrT<T> weak(const RefT<T>& object) {
    return PtrT<T>(object);
}

/// A prototype whose points and triangles use the given graphics states.
RefT<Kest::BodyProto> makeProto(const std::vector<RefT<Kest::GState>>& points,
                                const std::vector<RefT<Kest::GState>>& tris) {
    RefT<Kest::BodyProto> proto(new Kest::BodyProto());
    Kest::BodyProto::GeoManager m(*proto, "p");
    const auto type = Ko::Tesu::Vertex::TypePos;
    // Three corners with x, y and z each: (0, 0, 0), (1, 0, 0) and (1, 1, 0). The point lists
    // below use index 0 and the triangle lists 0, 1, 2, so no index runs past these vertices.
    m.getVtxBuffer(type) = Ko::Tesu::BufferT<float>(std::vector<float>{0, 0, 0, 1, 0, 0, 1, 1, 0});
    // The graphics state is the key inside one primitive kind and vertex type. A state given in
    // both lists therefore gets one buffer under Points and another under Triangles, and a null
    // state is passed through as a key too.
    for (const RefT<Kest::GState>& g : points)
        m.getIndexBuffers()[Kest::BodyProto::Points][type][g] = Ko::Tesu::BufferT<unsigned>(std::vector<unsigned>{0});
    for (const RefT<Kest::GState>& g : tris)
        m.getIndexBuffers()[Kest::BodyProto::Triangles][type][g] =
            Ko::Tesu::BufferT<unsigned>(std::vector<unsigned>{0, 1, 2});
    // Comes after both loops, because the buffers they fill are what is handed to the prototype
    // here.
    m.commit();
    return proto;
}

RefT<Kest::Body> makeNamedBody(const char* name) {
    RefT<Kest::Body> body(new Kest::Body());
    body->name.set(name);
    return body;
}

RefT<Kest::Object> makeObject(const char* name) {
    RefT<Kest::Object> object(new Kest::Object());
    object->name.set(name);
    return object;
}

struct KindsTest : ::testing::Test {
    // Members are built in declaration order, so the application object exists before the view is
    // made and before fonts are measured.
    QApplication& app = KoTest::qtApp();
    TestView view;
    QImage image{1200, 900, QImage::Format_ARGB32};
    KindsTest() {
        // The parent chain test counts on this value: its entries step sideways by 16 pixels.
        view.labelIconSize.set(16);
        image.fill(Qt::black);
    }
    // Entries get their rectangles while the menu is painted, so a test has to paint before it
    // reads a rectangle or aims the mouse at one. The painter ends with this call, which frees the
    // image for the next painter.
    void paint(KGUI::PickMenu& menu) {
        QPainter painter(&image);
        menu.paint(painter);
    }
    // Makes a root menu with this single entry at (600, 450), the middle of the 1200 by 900 image,
    // which leaves room for the parts that unfold to each side. The caller keeps its own reference
    // to the entry to look at its sub-parts.
    RefT<KGUI::PickMenu> open(const RefT<KGUI::PickMenuItemDataClass>& item) {
        const std::vector<RefT<KGUI::PickMenuItemDataClass>> items{item};
        return RefT<KGUI::PickMenu>(new KGUI::PickMenuDataClasses(view, items, QPoint(600, 450)));
    }
};

/// A body in a scene object under a group, on a prototype with one graphics
/// state, with two joints to other bodies.
struct BodyKindTest : KindsTest {
    RefT<Kest::Object> group = makeObject("group");
    RefT<Kest::Object> object = makeObject("object");
    RefT<Kest::GState> gState{new Kest::GState()};
    RefT<Kest::BodyProto> proto = makeProto({}, {gState});
    RefT<Kest::Body> body = makeNamedBody("body");
    RefT<Kest::Body> other1 = makeNamedBody("other1");
    RefT<Kest::Body> other2 = makeNamedBody("other2");
    RefT<Kest::JointFix> joint1{new Kest::JointFix()};
    RefT<Kest::JointFix> joint2{new Kest::JointFix()};
    RefT<KGUI::PickMenuBody> item;
    RefT<KGUI::PickMenu> menu;

    BodyKindTest() {
        // The links are set before the entry is made, since the entry builds its object, prototype
        // and joint parts from the model when it is constructed.
        group->children.add(ptr(object));
        object->bodies.add(ptr(body));
        body->bodyProto.set(ptr(proto));
        // The body is the second body of joint1 and the first body of joint2, so its joint list
        // has to collect joints from both ends.
        joint1->body1.set(ptr(other1));
        joint1->body2.set(ptr(body));
        joint2->body1.set(ptr(body));
        joint2->body2.set(ptr(other2));
        item = RefT<KGUI::PickMenuBody>(new KGUI::PickMenuBody(view, weak(body), true));
        menu = open(RefT<KGUI::PickMenuItemDataClass>(item));
        paint(*menu);
    }
    const KGUI::PickMenu& joints() const { return *item->menuJoints(); }
    // The index is not checked. It counts in the order of the joints menu, where the fixture
    // allows 0 for joint1 and 1 for joint2.
    PtrT<KGUI::PickMenuJoint> joint(std::size_t i) const { return PtrT<KGUI::PickMenuJoint>(joints().getItems()[i]); }
};

TEST_F(BodyKindTest, TheFirstPaintShowsTheThreeSidesAroundTheBody) {
    ASSERT_TRUE(item->itemObject() && item->itemBodyProto() && item->menuJoints());
    ASSERT_EQ(joints().getItems().size(), 2u);
    EXPECT_TRUE(item->isActive());
    const QRect r = item->getRect();
    const QRect o = item->itemObject()->getRect();
    const QRect p = item->itemBodyProto()->getRect();
    const QRect j = joints().getRect();
    // QRect::right() and bottom() name the last pixel inside, so touching rectangles differ by
    // one: if the body entry starts at x = 100, the object entry ends at 99. An equal value would
    // mean an overlap of one column.
    EXPECT_EQ(o.right(), r.left() - 1);
    EXPECT_EQ(o.top(), r.top());
    EXPECT_EQ(o.bottom(), r.bottom());
    EXPECT_EQ(p.left(), r.right() + 1);
    EXPECT_EQ(p.top(), r.top());
    EXPECT_EQ(p.bottom(), r.bottom());
    EXPECT_EQ(j.top(), r.bottom() + 1);
    EXPECT_EQ(j.left(), r.left());
    EXPECT_EQ(j.width(), r.width());
    // The entries have different classes, and an initializer list needs one element type, hence
    // the casts to the common base.
    for (const auto* e : {static_cast<const KGUI::PickMenuItem*>(item->itemObject().get()),
                          static_cast<const KGUI::PickMenuItem*>(item->itemBodyProto().get()),
                          static_cast<const KGUI::PickMenuItem*>(joint(0).get()),
                          static_cast<const KGUI::PickMenuItem*>(joint(1).get())}) {
        EXPECT_TRUE(e->isVisible());
        EXPECT_FALSE(e->isActive());
    }
    EXPECT_TRUE(joints().isVisible());
    // Only the active entry's own sub-parts unfold.
    ASSERT_TRUE(item->itemObject()->itemParent());
    EXPECT_FALSE(item->itemObject()->itemParent()->isVisible());
    EXPECT_FALSE(item->itemBodyProto()->menuGStates()->isVisible());

    // The point (5, 5) is far from the menu in the middle of the image, so no entry is hit. The
    // result is null and the three sides fold away again.
    EXPECT_FALSE(menu->setActive(QPoint(5, 5)));
    EXPECT_FALSE(item->itemObject()->isVisible());
    EXPECT_FALSE(item->itemBodyProto()->isVisible());
    EXPECT_FALSE(joints().isVisible());
}

TEST_F(BodyKindTest, ThePrototypeUnfoldsItsGraphicsStatesAndHidesTheRest) {
    const QRect p = item->itemBodyProto()->getRect();
    // The search goes into the unfolded parts: the result is the prototype's entry and not the
    // body's entry that it hangs on.
    EXPECT_EQ(menu->setActive(p.center()).get(), item->itemBodyProto().get());
    EXPECT_FALSE(item->itemObject()->isVisible());
    EXPECT_FALSE(joints().isVisible());
    const KGUI::PickMenu& gStates = *item->itemBodyProto()->menuGStates();
    EXPECT_TRUE(gStates.isVisible());
    EXPECT_EQ(gStates.getPos(), QPoint(p.right() + 1, p.top()));
    ASSERT_EQ(gStates.getItems().size(), 1u);
    EXPECT_EQ(PtrT<KGUI::PickMenuGState>(gStates.getItems()[0])->get().get(), gState.get());
}

TEST_F(BodyKindTest, AJointReachedFromTheBodyNamesItsPlaceInTheBodysJoints) {
    const PtrT<KGUI::PickMenuJoint> j = joint(1);
    // With a joint under the mouse the object entry stays open and only the prototype entry folds,
    // whereas the prototype under the mouse folds both the object and the joints.
    EXPECT_EQ(menu->setActive(j->getRect().center()).get(), j.get());
    EXPECT_TRUE(item->itemObject()->isVisible());
    EXPECT_FALSE(item->itemObject()->isActive());
    EXPECT_FALSE(item->itemBodyProto()->isVisible());
    ASSERT_TRUE(j->itemBody1() && j->itemBody2());
    EXPECT_TRUE(j->itemBody1()->isVisible());
    EXPECT_TRUE(j->itemBody2()->isVisible());
    EXPECT_EQ(j->itemBody1()->getRect().right(), j->getRect().left() - 1);
    EXPECT_EQ(j->itemBody2()->getRect().left(), j->getRect().right() + 1);
    EXPECT_EQ(j->itemBody2()->get().get(), other2.get());

    Ko::Kest::Path path;
    // Reached through the body, the joint is described as one step: root body, field joints, and
    // the joint's index there. The index is compared with findIndex, so the check does not depend
    // on a fixed position in the list.
    j->get(path);
    EXPECT_EQ(path.getRootObj().get(), body.get());
    EXPECT_EQ(path.getType(), Ko::Kest::Path::TypeValue);
    ASSERT_EQ(path.getNum(), 1u);
    EXPECT_EQ(path.getLast().field.get(), &body->joints);
    EXPECT_EQ(path.getLast().index, body->joints.findIndex(joint2.get()));
    EXPECT_EQ(path.getObj().get(), joint2.get());

    // Onto the second body: the first hides.
    EXPECT_EQ(menu->setActive(j->itemBody2()->getRect().center()).get(), j->itemBody2().get());
    EXPECT_FALSE(j->itemBody1()->isVisible());
}

TEST_F(BodyKindTest, AJointTakenOffItsBodyWhileTheMenuIsOpenNamesItself) {
    const PtrT<KGUI::PickMenuJoint> j = joint(1);
    // Clearing this end takes joint2 out of the body's joint list, while the entry already made
    // for it stays in the open menu.
    joint2->body1.set({});
    ASSERT_TRUE(j);
    // For an object that is not in the list, findIndex gives a value no smaller than getNum().
    // This confirms that the joint has really left before the fallback is tested.
    ASSERT_GE(body->joints.findIndex(joint2.get()), body->joints.getNum());
    Ko::Kest::Path path;
    j->get(path);
    EXPECT_EQ(path.getRootObj().get(), joint2.get());
    // A path without steps has the same object as root and as target, so the joint can still be
    // named without its body.
    EXPECT_EQ(path.getNum(), 0u);
    EXPECT_EQ(path.getObj().get(), joint2.get());
}

TEST_F(KindsTest, AJointPickedDirectlyOrWhoseBodyIsGoneNamesItself) {
    RefT<Kest::JointFix> joint(new Kest::JointFix());
    RefT<Kest::Body> body = makeNamedBody("b");
    joint->body1.set(ptr(body));
    KGUI::PickMenuJoint direct(view, weak(joint), true, {});
    KGUI::PickMenuJoint fromBody(view, weak(joint), true, weak(body));
    EXPECT_TRUE(direct.itemBody1());
    EXPECT_FALSE(direct.itemBody2());
    // Nothing but the test's reference keeps the body, neither the joint's link nor the entry's
    // pointer. From here on fromBody has a parent that no longer exists and has to give the same
    // path as direct, which never had one.
    body.reset();
    for (const KGUI::PickMenuJoint* j : {&direct, &fromBody}) {
        Ko::Kest::Path path;
        j->get(path);
        EXPECT_EQ(path.getRootObj().get(), joint.get());
        EXPECT_EQ(path.getNum(), 0u);
    }
}

TEST_F(KindsTest, TheParentChainUnfoldsUpwardsOneIconWidthFurtherLeft) {
    RefT<Kest::Object> top = makeObject("top"), middle = makeObject("middle"), low = makeObject("low");
    RefT<Kest::Object> child = makeObject("child");
    top->children.add(ptr(middle));
    middle->children.add(ptr(low));
    low->children.add(ptr(child));
    // The entry stands for low, the third of four levels, so it has two ancestors to unfold
    // upwards and one child to list downwards.
    RefT<KGUI::PickMenuObject> item(new KGUI::PickMenuObject(view, weak(low), true, true, true));
    RefT<KGUI::PickMenu> menu = open(RefT<KGUI::PickMenuItemDataClass>(item));
    paint(*menu);

    const RefT<KGUI::PickMenuObject>& parent = item->itemParent();
    ASSERT_TRUE(parent && parent->itemParent());
    EXPECT_FALSE(parent->itemParent()->itemParent());
    // An entry reached upwards has no list of children, so low does not turn up a second time
    // beneath middle.
    EXPECT_FALSE(parent->menuChildren());
    const QRect r = item->getRect();
    EXPECT_TRUE(parent->isVisible());
    // The parent's last row lies directly above the entry. With the entry at (600, 440) and a
    // parent 22 pixels high, the parent starts at (584, 418).
    EXPECT_EQ(parent->getRect().topLeft(), QPoint(r.left() - 16, r.top() - parent->getSize().height()));
    EXPECT_FALSE(parent->itemParent()->isVisible());
    ASSERT_TRUE(item->menuChildren());
    EXPECT_TRUE(item->menuChildren()->isVisible());
    EXPECT_EQ(item->menuChildren()->getPos(), QPoint(r.left() + 16, r.bottom() + 1));

    // Moving up one level shifts the unfolding along: the children of the first entry fold and the
    // next ancestor opens by the same offset rule.
    EXPECT_EQ(menu->setActive(parent->getRect().center()).get(), parent.get());
    EXPECT_FALSE(item->menuChildren()->isVisible());
    const RefT<KGUI::PickMenuObject>& grand = parent->itemParent();
    EXPECT_TRUE(grand->isVisible());
    EXPECT_EQ(grand->getRect().topLeft(),
              QPoint(parent->getRect().left() - 16, parent->getRect().top() - grand->getSize().height()));

    Ko::Kest::Path path;
    PtrT<KGUI::PickMenuItemDataClass>(menu->setActive(grand->getRect().center()))->get(path);
    EXPECT_EQ(path.getRootObj().get(), top.get());
}

TEST_F(KindsTest, GraphicsStateMaterialsAndTexture) {
    RefT<Kest::Material> front(new Kest::Material()), back(new Kest::Material());
    RefT<Kest::Texture> texture(new Kest::Texture());
    struct Case {
        bool front, back, texture;
        std::size_t entries;
    };
    // The entries keep the order front material, back material, texture, and what is not set
    // leaves no gap: three links give three entries, front alone gives one.
    for (const Case& c : {Case{true, false, false, 1}, Case{false, false, false, 0}, Case{true, true, true, 3}}) {
        RefT<Kest::GState> g(new Kest::GState());
        if (c.front) g->frontMaterial.set(ptr(front));
        if (c.back) g->backMaterial.set(ptr(back));
        if (c.texture) g->texture.set(ptr(texture));
        RefT<KGUI::PickMenuGState> item(new KGUI::PickMenuGState(view, weak(g), true));
        RefT<KGUI::PickMenu> menu = open(RefT<KGUI::PickMenuItemDataClass>(item));
        paint(*menu);
        if (!c.entries) {
            // With nothing to list there is no menu at all rather than an empty one, so callers
            // must test the pointer. The entry itself can still be chosen.
            EXPECT_FALSE(item->menuMaterials());
            EXPECT_EQ(menu->setActive(item->getRect().center()).get(), item.get());
            continue;
        }
        ASSERT_TRUE(item->menuMaterials());
        const auto& entries = item->menuMaterials()->getItems();
        ASSERT_EQ(entries.size(), c.entries);
        EXPECT_EQ(PtrT<KGUI::PickMenuItemDataClass>(entries[0])->get().get(), front.get());
        if (c.entries == 3) {
            EXPECT_EQ(PtrT<KGUI::PickMenuItemDataClass>(entries[1])->get().get(), back.get());
            EXPECT_EQ(PtrT<KGUI::PickMenuItemDataClass>(entries[2])->get().get(), texture.get());
        }
        EXPECT_TRUE(item->menuMaterials()->isVisible());
    }
}

TEST_F(KindsTest, APrototypeListsEachGraphicsStateOnceByAddress) {
    RefT<Kest::GState> a(new Kest::GState()), b(new Kest::GState());
    // Five keys in all: a and b occur under both kinds, in opposite order, and one state is null.
    // Two entries must remain.
    RefT<Kest::BodyProto> proto = makeProto({a, b}, {b, a, RefT<Kest::GState>()});
    KGUI::PickMenuBodyProto item(view, weak(proto), true);
    ASSERT_TRUE(item.menuGStates());
    const auto& entries = item.menuGStates()->getItems();
    ASSERT_EQ(entries.size(), 2u);
    const auto* first = PtrT<KGUI::PickMenuGState>(entries[0])->get().get();
    const auto* second = PtrT<KGUI::PickMenuGState>(entries[1])->get().get();
    // Comparing unrelated pointers with the built-in operator gives no guaranteed order, but
    // std::less is a total order for them.
    EXPECT_TRUE(std::less<const void*>()(first, second));
    EXPECT_FALSE(item.menuGStates()->isVisible()) << "the entry starts inactive";
    // The prototype is a temporary that ends with this statement, so the check below rests only on
    // what the constructor made. Its one key is null and yields no entry, hence no menu.
    KGUI::PickMenuBodyProto none(view, weak(makeProto({}, {RefT<Kest::GState>()})), true);
    EXPECT_FALSE(none.menuGStates());
}

TEST_F(KindsTest, ABufferOnAFrameOnABodyShowsOnlyTheFrameAfterTheFirstPaint) {
    RefT<Kest::Body> body = makeNamedBody("body");
    RefT<Kest::Frame> frame(new Kest::Frame());
    RefT<Kest::Buffer> buffer(new Kest::Buffer());
    body->frames.add(ptr(frame));
    buffer->resource.set(ptr(frame));
    RefT<KGUI::PickMenuBuffer> item(new KGUI::PickMenuBuffer(view, weak(buffer)));
    const PtrT<KGUI::PickMenuFrame> frameItem(item->itemResource());
    ASSERT_TRUE(frameItem && frameItem->itemBody());
    // Before the first paint no folding has taken place and the whole chain is visible. The paint
    // makes the buffer entry active and leaves only its direct part open.
    EXPECT_TRUE(item->isVisible() && frameItem->isVisible() && frameItem->itemBody()->isVisible());

    RefT<KGUI::PickMenu> menu = open(RefT<KGUI::PickMenuItemDataClass>(item));
    paint(*menu);
    EXPECT_TRUE(item->isActive());
    EXPECT_TRUE(frameItem->isVisible());
    EXPECT_FALSE(frameItem->isActive());
    EXPECT_FALSE(frameItem->itemBody()->isVisible());
    EXPECT_EQ(frameItem->getRect().top(), item->getRect().bottom() + 1);
    EXPECT_EQ(frameItem->getRect().width(), item->getRect().width());

    // Moving the menu carries the unfolded parts along.
    const QPoint before = frameItem->itemBody()->getPos();
    // The body entry is hidden at this point and still moves by (7, -3), so it is in the right
    // place when it unfolds later.
    menu->moveTo(menu->getPos() + QPoint(7, -3));
    EXPECT_EQ(frameItem->itemBody()->getPos(), before + QPoint(7, -3));
}

TEST_F(KindsTest, ABufferOnABodyAndABufferWithoutResource) {
    RefT<Kest::Buffer> buffer(new Kest::Buffer());
    RefT<Kest::Body> body = makeNamedBody("carrier");
    buffer->resource.set(ptr(body));
    KGUI::PickMenuBuffer onBody(view, weak(buffer));
    // The resource entry is held by a base type. The cast gives null for another kind of entry, so
    // this checks that a body got a body entry.
    ASSERT_TRUE(PtrT<KGUI::PickMenuBody>(onBody.itemResource()));
    EXPECT_EQ(onBody.itemResource()->get().get(), body.get());
    KGUI::PickMenuBuffer empty(view, weak(RefT<Kest::Buffer>(new Kest::Buffer())));
    EXPECT_FALSE(empty.itemResource());
}

} // namespace
