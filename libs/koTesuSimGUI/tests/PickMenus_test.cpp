// Node pick and drop menus: entry texts and icons, which elements make
// entries, and the disabled entries of occupied buffers.
#include "support/SimGUITest.h"

#include <koKestGUI/ObjectIconDB.h>
#include <koTest/QtApp.h>
#include <koTesuKest/automation/Buffer.h>
#include <koTesuSim/core/SrcRef.h>
#include <koTesuSim/kinematics/JointKinds.h>
#include <koTesuSimGUI/PickMenus.h>

#include <gtest/gtest.h>

#include <QtGui/QPixmap>
#include <QtWidgets/QApplication>

namespace {

namespace Sim = Ko::Tesu::Sim;
namespace SG = Ko::Tesu::Sim::GUI;
using Ko::PtrT;
using Ko::RefT;
using KoSimGUITest::Cell;
using KoSimGUITest::TestView;

/// An icon table that knows one icon for every object.
class AnyIconDB : public Ko::Kest::GUI::ObjectIconDB {
public:
    // QPixmap needs a running QApplication, so this may be constructed only after the fixture has
    // obtained one. The filled pixmap makes the icon non-null, which lets the tests tell a found
    // icon from a missing one.
    AnyIconDB() {
        QPixmap pixmap(16, 16);
        pixmap.fill(Qt::red);
        icon = QIcon(pixmap);
    }
    QIcon find(const RefT<Ko::Kest::Object>&) const override { return icon; }
    QIcon icon;
};

// Members are initialised in the order they are declared: the application has to exist before the
// view, and the cell before the two bodies made from it. Moving a member can break the setup.
struct NodeMenus : ::testing::Test {
    QApplication& app = KoTest::qtApp();
    TestView view;
    Cell cell;
    RefT<Sim::Body> resource = cell.body("R", Sim::RoleResource);
    RefT<Sim::Body> product = cell.body("P", Sim::RoleProduct);

    // The cast is unchecked, so this may be used only on menus whose items are all node entries.
    // An index past the end throws from at(), which is why the tests assert the item count first.
    const SG::PickMenuItemNode& entry(const Ko::Tesu::Kest::GUI::PickMenu& menu, size_t i) {
        return static_cast<const SG::PickMenuItemNode&>(*menu.getItems().at(i));
    }
};

TEST_F(NodeMenus, EntryTextAndIcon) {
    RefT<Ko::Tesu::Kest::Buffer> model(new Ko::Tesu::Kest::Buffer());
    // The two buffers differ in both inputs of an entry: this one has a model object and a name,
    // the other has neither.
    RefT<Sim::Buffer> withModel(new Sim::Buffer(cell.project, Sim::SrcRef(RefT<Ko::Kest::Object>(model)), "u", "Name",
                                                PtrT<Sim::Body>(resource)));
    RefT<Sim::Buffer> unnamed(new Sim::Buffer(cell.project, Sim::SrcRef(), "v", "", PtrT<Sim::Body>(resource)));

    // The view has no icon table yet, so the icon stays null although the node has a model object.
    // This entry has to be made before setObjIconDB below.
    SG::PickMenuItemNode noDB(view, RefT<Sim::Node>(withModel));
    EXPECT_EQ(noDB.getText(), QString("Name"));
    EXPECT_TRUE(noDB.getIcon().isNull());
    EXPECT_EQ(noDB.node.get(), withModel.get());

    view.setObjIconDB(RefT<Ko::Kest::GUI::ObjectIconDB>(new AnyIconDB()));
    SG::PickMenuItemNode withDB(view, RefT<Sim::Node>(withModel));
    EXPECT_FALSE(withDB.getIcon().isNull());
    // The table now answers for every object, so a null icon here can only come from the node
    // having no model object to look up.
    SG::PickMenuItemNode noModel(view, RefT<Sim::Node>(unnamed));
    EXPECT_TRUE(noModel.getIcon().isNull());
    EXPECT_TRUE(noModel.getText().isEmpty());
    // An entry can be made from a null node: it is visible and enabled but not active, with no
    // text and no icon.
    SG::PickMenuItemNode none(view, RefT<Sim::Node>());
    EXPECT_TRUE(none.getText().isEmpty());
    EXPECT_TRUE(none.getIcon().isNull());
    EXPECT_TRUE(none.isVisible());
    EXPECT_FALSE(none.isActive());
    EXPECT_TRUE(none.isEnabled());

    // A later rename leaves the entry's text.
    withModel->getStateName().set(Sim::Step(cell.manager.getStep().get() + 1), std::string("Other"));
    EXPECT_EQ(noDB.getText(), QString("Name"));
}

TEST_F(NodeMenus, DropMenuOffersBuffersOccupiedOnesDisabled) {
    RefT<Sim::Buffer> occupied = cell.buffer("full", resource);
    RefT<Sim::Buffer> empty = cell.buffer("empty", resource);
    // The joint connects the resource and the product. Putting it into the buffer's product state
    // is what makes the buffer occupied.
    RefT<Sim::JointFix> joint(new Sim::JointFix(cell.project, Sim::SrcRef(), "j", "j", Ko::Matrix4x4T<double>(),
                                                PtrT<Sim::Body>(resource), PtrT<Sim::Body>(product), false, false));
    // The value is entered one step after the manager's current one. The assertion that follows
    // makes sure the buffer really counts as occupied before the menu is built.
    occupied->getStateProduct().set(Sim::Step(cell.manager.getStep().get() + 1), PtrT<Sim::Joint>(joint));
    ASSERT_TRUE(occupied->isOccupied());

    // The product body comes first on purpose: it isn't a buffer and gets no entry, so the three
    // nodes give two entries, with the occupied buffer at index 0 and the empty one at index 1.
    SG::DropMenuBuffers menu(view, {RefT<Sim::Node>(product), RefT<Sim::Node>(occupied), RefT<Sim::Node>(empty)},
                             QPoint(10, 20));
    ASSERT_EQ(menu.getItems().size(), 2u);
    EXPECT_EQ(entry(menu, 0).node.get(), occupied.get());
    EXPECT_FALSE(entry(menu, 0).isEnabled());
    EXPECT_EQ(entry(menu, 1).node.get(), empty.get());
    EXPECT_TRUE(entry(menu, 1).isEnabled());
    EXPECT_TRUE(menu.isVisible());
    EXPECT_TRUE(menu.isActive());
    EXPECT_EQ(menu.getPos(), QPoint(10, 20));
}

TEST_F(NodeMenus, MenusFromNodesSkipEmptyElements) {
    // A menu without entries still reports itself visible and active.
    SG::PickMenuNodes empty(view, std::vector<RefT<Sim::Node>>(), QPoint(5, 5));
    EXPECT_TRUE(empty.getItems().empty());
    EXPECT_TRUE(empty.isVisible());
    EXPECT_TRUE(empty.isActive());

    // The null element sits in the middle, so the resource moves up from element 2 to entry 1.
    const std::vector<RefT<Sim::Node>> simNodes{RefT<Sim::Node>(product), RefT<Sim::Node>(), RefT<Sim::Node>(resource)};
    SG::PickMenuNodes fromSim(view, simNodes, QPoint(0, 0));
    ASSERT_EQ(fromSim.getItems().size(), 2u);
    EXPECT_EQ(entry(fromSim, 0).node.get(), product.get());
    EXPECT_EQ(entry(fromSim, 1).node.get(), resource.get());

    SG::Project scene;
    scene.set(cell.ref());
    // Scene nodes come into being in update(), not in set(); the second part of its result holds
    // the nodes just added.
    const auto nodes = scene.update().second;
    std::vector<RefT<SG::Node>> withHole = nodes;
    // With the hole in front, entry i has to match element i + 1 of the list passed in, which is
    // nodes[i]. An index that wasn't closed up would show at once.
    withHole.insert(withHole.begin(), RefT<SG::Node>());
    SG::PickMenuNodes fromScene(view, withHole, QPoint(0, 0));
    ASSERT_EQ(fromScene.getItems().size(), nodes.size());
    for (size_t i = 0; i < nodes.size(); ++i) EXPECT_EQ(entry(fromScene, i).node.get(), nodes[i]->getSimNode().get());
}

} // namespace
