// A simulation node shown as a model object: the fields follow the node's
// identifier and name and empty when it goes.
#include "support/SimGUITest.h"

#include <koKest/FieldT.h>
#include <koTesuKest/kinematics/Body.h>
#include <koTesuSim/core/SrcRef.h>
#include <koTesuSimGUI/SimNode.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

namespace Sim = Ko::Tesu::Sim;
using Ko::RefT;
using Ko::Tesu::Kest::SimNode;
using KoSimGUITest::Cell;

struct SimNodeTest : ::testing::Test {
    Cell cell;
    RefT<Ko::Tesu::Kest::Body> model{new Ko::Tesu::Kest::Body()};
    // Needs the cell and the model object, so it has to stay declared after both. The node refers
    // to the model object as its source, which is what the object field later shows.
    RefT<Sim::Body> node = RefT<Sim::Body>(
        new Sim::Body(cell.project, Sim::SrcRef(RefT<Ko::Kest::Object>(model)), "id1", "name1", Sim::RoleResource));

    // Gives the four text fields in a fixed order: type, exact type, id, name. The object field
    // holds a reference and is checked separately.
    static std::vector<std::string> strings(const SimNode& o) {
        return {o.fieldType.get(), o.fieldExactType.get(), o.fieldId.get(), o.fieldName.get()};
    }
};

TEST_F(SimNodeTest, TheClassRecordAndTheFieldsInOrder) {
    SimNode object{RefT<Sim::Node>(node)};
    // Compares addresses, not contents: the class record is one static object that every instance
    // returns.
    EXPECT_EQ(&object.getClassInfo(), &SimNode::classInfo);
    EXPECT_STREQ(SimNode::classInfo.name, "TesuSimNode");
    EXPECT_EQ(SimNode::classInfo.base, &Ko::Kest::Object::classInfo);
    const std::vector<std::string> names{"type", "exactType", "id", "name", "object"};
    ASSERT_EQ(object.getNumFields(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(object.getField(i)->getName(), names[i]);
        EXPECT_EQ(object.getField(i)->getFlags(), 1u) << "skipped by modification tracking";
    }
    // The exact type is empty here although the node has a model object.
    EXPECT_EQ(strings(object), (std::vector<std::string>{"body", "", "id1", "name1"}));
    EXPECT_EQ(object.fieldObject.get().get(), model.get());
    EXPECT_EQ(object.get().get(), node.get());
}

TEST_F(SimNodeTest, IdAndNameFollowTheNodeEachOnItsOwn) {
    SimNode object{RefT<Sim::Node>(node)};
    // Sets a new value at the state's own present step, so the step doesn't advance. The field
    // follows at once, with no update call between.
    node->getStateId().set(node->getStateId().getStep(), "id2");
    EXPECT_EQ(object.fieldId.get(), "id2");
    EXPECT_EQ(object.fieldName.get(), "name1");
    node->getStateName().set(node->getStateName().getStep(), "name2");
    EXPECT_EQ(object.fieldName.get(), "name2");
}

TEST_F(SimNodeTest, ADestroyedNodeEmptiesTheObjectAndEachCopyOnce) {
    RefT<SimNode> object(new SimNode(RefT<Sim::Node>(node)));
    RefT<SimNode> copy(new SimNode(*object));
    EXPECT_EQ(strings(*copy), strings(*object));
    int copySets = 0;
    // Connected after the copy is made, so the counter sees only what happens to the copy from
    // here on and not its first filling.
    copy->fieldType.sigSet.connect([&](const Ko::SigVoidData&) { ++copySets; });

    // The list holds the last reference but ours.
    cell.project.removeBody(node);
    // Dropping the last reference destroys the node, which shows that neither the object nor its
    // copy keeps it alive.
    node = RefT<Sim::Body>();

    for (const SimNode* o : {object.get(), copy.get()}) {
        // A vector of four empty strings: every text field has to be cleared, not just the id and
        // name.
        EXPECT_EQ(strings(*o), (std::vector<std::string>(4)));
        EXPECT_FALSE(o->fieldObject.get());
        EXPECT_FALSE(o->get());
    }
    // The copy follows the node by itself, and its type field is set exactly once when the node
    // goes.
    EXPECT_EQ(copySets, 1);
}

TEST_F(SimNodeTest, EmptyReferenceAndNodeWithoutModelObject) {
    SimNode empty;
    EXPECT_EQ(strings(empty), (std::vector<std::string>(4)));
    EXPECT_FALSE(empty.fieldObject.get());
    EXPECT_FALSE(empty.get());

    // Without a source reference the type is still "body", so it comes from the node and not from
    // a model object; only the object field stays empty.
    RefT<Sim::Body> loose(new Sim::Body(cell.project, Sim::SrcRef(), "l", "loose", Sim::RoleResource));
    SimNode object{RefT<Sim::Node>(loose)};
    EXPECT_EQ(strings(object), (std::vector<std::string>{"body", "", "l", "loose"}));
    EXPECT_FALSE(object.fieldObject.get());
}

} // namespace
