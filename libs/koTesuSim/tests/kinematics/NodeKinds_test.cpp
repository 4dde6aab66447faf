// The four constructor kinds of bodies, tracks, joints and objects, their
// copies, the registered type texts of their states and the creation
// numbers that order the sets of nodes.
#include <koTesuKest/automation/BuiltInStatesDB.h>
#include <koTesuKest/kinematics/Body.h>
#include <koTesuKest/kinematics/JointKinds.h>
#include <koTesuKest/kinematics/Track.h>
#include <koTesuKest/model/Object.h>
#include <koTesuSim/core/Type.h>
#include <koTesuSim/kinematics/KinBody.h>
#include <koTesuSim/project/ProjectImg.h>

#include "support/Cell.h"
#include "support/TestNodes.h"

#include <string>
#include <vector>

namespace Ko::Tesu::Sim {
namespace {

/// The flags of a class's states in the four kinds, compiler, decoder,
/// copy and image: '1' read-only, '0' writable. States that a copy copies
/// or an image takes from an unbound state are writable here.
struct FlagRow {
    const char* state;
    // One character per kind, indexed by the enum below. For "object", "1010" means read-only in
    // the compiled body and the copy, writable in the decoded body and the image.
    const char* flags;
};

// The values are positions in the flag strings, so a change of their order would change the
// meaning of every row.
enum Kind { Compiler = 0, Decoder = 1, Copy = 2, Image = 3 };

// Looks the states up by name in the node's own table. A name that is missing ends the call before
// the iterator is used; the rest of the rows are then skipped, while the calling test goes on.
void expectFlags(const Node& node, Kind kind, std::initializer_list<FlagRow> rows, const char* what) {
    for (const FlagRow& row : rows) {
        const auto it = node.getStates().find(row.state);
        ASSERT_NE(node.getStates().end(), it) << what << " " << row.state;
        EXPECT_EQ(row.flags[kind] == '1', it->second->isReadOnly()) << what << " " << row.state << " kind " << kind;
    }
}

const std::initializer_list<FlagRow> nodeRows = {{"id", "1011"}, {"name", "1011"}};
// Used for tracks as well as bodies. The rows for "mat" and "cog" hold for an unbound source: only
// the compiled node's state is read-only, and a bound source makes the copy's "mat" read-only too.
const std::initializer_list<FlagRow> bodyRows = {
    {"object", "1010"},
    {"joints", "1011"},
    {"buffers", "1011"},
    {"role", "1011"},
    {"mat", "1000"},
    {"cog", "1000"},
    {"fix", "0000"},
    {"highlight", "0000"},
    {"colorHighlight", "0000"},
    {"mixHighlight", "0000"},
    {"alpha", "0000"},
    {"visible", "0000"},
    {"clickable", "0000"},
    {"origin", "1011"},
    {"instance", "1011"},
    {"collisions", "0000"},
    {"collisionHints", "0000"},
    {"touches", "0000"},
    {"untouches", "0000"},
    {"target", "0000"},
    {"flagsTarget", "0000"},
};
const std::initializer_list<FlagRow> jointRows = {
    {"body1", "0000"},    {"body2", "0000"}, {"role", "1011"},   {"lockMat1", "0000"},
    {"lockMat2", "0000"}, {"mat", "0000"},   {"origin", "1011"}, {"instance", "1011"},
};
// For the joints with an axis, prismatic and revolute. "split" is writable in the copy alone, the
// reverse of the usual pattern.
const std::initializer_list<FlagRow> axisRows = {
    {"axis", "1000"},  {"min", "0000"},    {"max", "0000"},   {"value0", "0000"},
    {"value", "0000"}, {"active", "0000"}, {"split", "1101"},
};
// Kept apart from the axis rows because "value0" differs: here it is read-only in the compiled
// joint and the image, while a joint with an axis leaves it writable in all four kinds.
const std::initializer_list<FlagRow> trackJointRows = {{"value0", "1001"}, {"value", "0000"}, {"active", "0000"}};
// "origin" and "instance" are read-only even in a decoded object, unlike in bodies and joints,
// where the decoder's are writable.
const std::initializer_list<FlagRow> objectRows = {
    {"parent", "1011"}, {"children", "1011"}, {"bodies", "1011"}, {"sensors", "1011"},
    {"ctrls", "1011"},  {"role", "1011"},     {"origin", "1111"}, {"instance", "1111"},
};

struct NodeKinds : TestSupport::Cell {
    ProjectImg image{manager, 0};

    /// The decoder's, the copy's and the image's node beside the compiled
    /// one, each checked against `rows`.
    template <class N>
    void expectKinds(const RefT<N>& compiled, const RefT<Node>& decoded, std::initializer_list<FlagRow> rows,
                     const char* what) {
        // The copy and the image are derived from the compiled node here, so the source must be
        // unbound for the tables to hold. The decoded node has a constructor of its own and is
        // passed in by the caller.
        const RefT<Node> copy(compiled->clone());
        const RefT<Node> img = compiled->cloneImg(image, 0);
        expectFlags(*compiled, Compiler, rows, what);
        expectFlags(*decoded, Decoder, rows, what);
        expectFlags(*copy, Copy, rows, what);
        expectFlags(*img, Image, rows, what);
    }
};

// Covers each class with the rows it shares with others and those it adds. The decoded
// counterparts are built without id, name or role.
TEST_F(NodeKinds, StatesTakeTheFlagsOfTheirKind) {
    const Matrix4x4T<double> m = Matrix4x4T<double>::makeTranslation({1, 2, 3});
    RefT<Body> b = body("b", RoleResource, m);
    RefT<Body> decodedBody(new Body(project, SrcRef(), RefT<Ko::Tesu::Kest::BodyProto>(), false, false));
    // The rows for "id" and "name" are checked on the body only; the other classes go straight to
    // their own states.
    expectKinds(b, decodedBody, nodeRows, "body");
    expectKinds(b, decodedBody, bodyRows, "body");

    RefT<Track> t = track("t");
    RefT<Track> decodedTrack(new Track(project, SrcRef(), {Track::Line}, {Track::Vtx(), Track::Vtx()}, {}, 1e-3,
                                       RefT<Ko::Tesu::Kest::BodyProto>(), false, false));
    // The one state a track is checked for beyond those of a body, which follow in the next call.
    expectKinds(t, decodedTrack, {{"length", "1011"}}, "track");
    expectKinds(t, decodedTrack, bodyRows, "track");

    RefT<JointAttach> attach = joint<JointAttach>("a", b, body("c"));
    expectKinds(attach, RefT<Node>(new JointAttach(project, SrcRef())), jointRows, "attach");
    RefT<JointFix> fix = joint<JointFix>("f", b, body("d"));
    expectKinds(fix, RefT<Node>(new JointFix(project, SrcRef())), jointRows, "fix");
    RefT<JointPrismatic> prismatic =
        joint<JointPrismatic>("p", b, body("e"), Vector3T<double>(0, 0, 1), -1.0, 1.0, 0.5, true, true);
    RefT<Node> decodedPrismatic(new JointPrismatic(project, SrcRef()));
    expectKinds(prismatic, decodedPrismatic, jointRows, "prismatic");
    expectKinds(prismatic, decodedPrismatic, axisRows, "prismatic");
    RefT<JointRevolute> revolute = joint<JointRevolute>("r", b, body("g"));
    expectKinds(revolute, RefT<Node>(new JointRevolute(project, SrcRef())), axisRows, "revolute");
    RefT<JointTrack> onTrack = joint<JointTrack>("jt", RefT<Body>(t), body("h"), 1.0, true);
    RefT<Node> decodedJointTrack(new JointTrack(project, SrcRef()));
    expectKinds(onTrack, decodedJointTrack, jointRows, "track joint");
    expectKinds(onTrack, decodedJointTrack, trackJointRows, "track joint");

    RefT<Object> o(new Object(project, SrcRef(), "o", "o", RoleResource));
    expectKinds(o, RefT<Node>(new Object(project, SrcRef())), objectRows, "object");
}

TEST_F(NodeKinds, CopiesAndImagesFollowTheBindingOfTheirSource) {
    RefT<Body> b = body("b");
    // Binds one state that a copy copies and one that it does not, so that the clone below shows
    // the difference. Unbound, both would be writable in the copy and in the image.
    b->getStateMat().bindExpr(RefT<ExprT<TypePrimT<TypeIdMat4x4>>>(new TestSupport::LeafT<TypeIdMat4x4>()));
    b->getStateTarget().bindExpr(RefT<ExprT<TypePrimT<TypeIdMat4x4>>>(new TestSupport::LeafT<TypeIdMat4x4>()));
    const RefT<Body> copy = b->clone();
    EXPECT_TRUE(copy->getStateMat().isReadOnly()) << "copied";
    EXPECT_FALSE(copy->getStateTarget().isReadOnly()) << "a copy's target starts afresh";
    const RefT<Body> img(b->cloneImg(image, 0));
    // An image follows its source in both states, also in the target, which a copy leaves unbound.
    EXPECT_TRUE(img->getStateMat().isReadOnly());
    EXPECT_TRUE(img->getStateTarget().isReadOnly());
    // An image's axis is writable whatever its source's.
    RefT<JointRevolute> r = joint<JointRevolute>("r", RefT<Body>(), RefT<Body>());
    r->getStateAxis().bindExpr(RefT<ExprT<TypePrimT<TypeIdVec3>>>(new TestSupport::LeafT<TypeIdVec3>()));
    EXPECT_FALSE(RefT<JointRevolute>(r->cloneImg(image, 0))->getStateAxis().isReadOnly());
}

TEST_F(NodeKinds, ClonesCountTheirCopies) {
    RefT<Body> p = body("P");
    const Matrix4x4T<double> target = Matrix4x4T<double>::makeTranslation({0, 0, 7});
    // Both values differ from the defaults, so the copies show which one travels: the target falls
    // back to a default matrix, while the flags arrive as 3.
    p->getStateTarget().set(Step(), target);
    p->getStateFlagsTarget().set(Step(), 3);
    // Each copy takes the source's current instance number, then the source counts up. Starting at
    // 0 the copies get 0 and 1, and the source ends at 2.
    const RefT<Body> first = p->clone(), second = p->clone();
    EXPECT_EQ(0u, first->getStateInstance().getValue());
    EXPECT_EQ(1u, second->getStateInstance().getValue());
    EXPECT_EQ(2u, p->getStateInstance().getValue());
    for (const RefT<Body>& c : {first, second}) {
        EXPECT_EQ(RoleProduct, c->getStateRole().getValue());
        EXPECT_EQ(p.get(), c->getStateOrigin().getValue().get());
        EXPECT_EQ(Matrix4x4T<double>(), c->getStateTarget().getValue());
        EXPECT_EQ(3, c->getStateFlagsTarget().getValue());
        EXPECT_TRUE(c->isMoved());
        EXPECT_FALSE(c->getKinBody());
    }

    RefT<Object> o(new Object(project, SrcRef(), "O", "O", RoleResource));
    // Starts the count at 4 to show that it goes on from the present value: the copy gets 4 and
    // the source moves to 5. The state is read-only in this kind of object, but that does not stop
    // a direct set.
    o->getStateInstance().set(Step(), 4);
    // Gives the source a body, so that the empty list of the copy means something.
    o->getStateBodies().set(Step(), {PtrT<Body>(p)});
    const RefT<Object> oc = o->clone();
    EXPECT_EQ(4u, oc->getStateInstance().getValue());
    EXPECT_EQ(5u, o->getStateInstance().getValue());
    EXPECT_EQ(o.get(), oc->getStateOrigin().getValue().get());
    EXPECT_EQ(RoleProduct, oc->getStateRole().getValue());
    EXPECT_TRUE(oc->getStateBodies().getValues().empty()) << "a copy joins no structure";

    RefT<Body> r = body("R"), snapTarget = body("T");
    RefT<JointAttach> a = joint<JointAttach>("A", r, p, true, false);
    // What the joint accepts has to travel with the copy, although its bodies do not: the copy can
    // snap to T but not to R.
    accept(*a, {snapTarget});
    const RefT<Joint> ac = a->clone();
    EXPECT_FALSE(ac->getStateBody1().getValue());
    EXPECT_FALSE(ac->getStateBody2().getValue());
    EXPECT_EQ(RoleProduct, ac->getStateRole().getValue());
    EXPECT_EQ(a.get(), ac->getStateOrigin().getValue().get());
    EXPECT_EQ(1u, a->getStateInstance().getValue());
    EXPECT_TRUE(RefT<JointAttach>(ac)->canSnap(snapTarget));
    EXPECT_FALSE(RefT<JointAttach>(ac)->canSnap(r));
    // R must list the source joint exactly once. A copy that attached itself to its source's
    // bodies would show up as a second entry.
    EXPECT_EQ(std::vector<PtrT<Joint>>{PtrT<Joint>(a)}, r->getStateJoints().getValues()) << "the copy attaches nowhere";
}

TEST_F(NodeKinds, StatesAreRegisteredWithTheTextOfTheirType) {
    using DB = Ko::Tesu::Kest::BuiltInStatesDB;
    RefT<Body> b = body("b");
    RefT<Track> t = track("t");
    struct Case {
        // Only refers to the node, so the nodes above must stay alive as long as the table.
        const Node& node;
        const Ko::Kest::ClassInfo& info;
    };
    RefT<JointAttach> attach = joint<JointAttach>("a", RefT<Body>(), RefT<Body>());
    RefT<JointPrismatic> prismatic = joint<JointPrismatic>("p", RefT<Body>(), RefT<Body>());
    RefT<JointRevolute> revolute = joint<JointRevolute>("r", RefT<Body>(), RefT<Body>());
    RefT<JointTrack> onTrack = joint<JointTrack>("jt", RefT<Body>(), RefT<Body>());
    RefT<Object> o(new Object(project, SrcRef(), "o", "o", RoleResource));
    const Case cases[] = {
        {*b, Ko::Tesu::Kest::Body::classInfo},
        {*t, Ko::Tesu::Kest::Track::classInfo},
        {*attach, Ko::Tesu::Kest::JointAttach::classInfo},
        {*prismatic, Ko::Tesu::Kest::JointPrismatic::classInfo},
        {*revolute, Ko::Tesu::Kest::JointRevolute::classInfo},
        {*onTrack, Ko::Tesu::Kest::JointTrack::classInfo},
        {*o, Ko::Tesu::Kest::Object::classInfo},
    };
    // Walks every state a node has instead of a fixed list of names, so a state added to one of
    // these classes without a matching entry fails here.
    for (const Case& c : cases)
        for (const auto& [name, state] : c.node.getStates()) {
            const DB::Entry* entry = DB::find(c.info, name);
            // The one state without an entry. Its absence is asserted, and the row is left there
            // since no type text exists to compare.
            if (std::string(name) == "split") {
                EXPECT_EQ(nullptr, entry) << c.info.name;
                continue;
            }
            // Stops the test before the entry is read below.
            ASSERT_NE(nullptr, entry) << c.info.name << " " << name;
            EXPECT_EQ(Ko::getText(state->getType()), entry->type) << c.info.name << " " << name;
        }
}

TEST_F(NodeKinds, CreationNumbersRiseAndOrderTheSetsOfNodes) {
    RefT<Body> b = body("b");
    RefT<Body> copy = b->clone();
    RefT<Node> img = b->cloneImg(image, 0);
    RefT<Track> t = track("t");
    // Copies, images and new nodes of another class all draw from one rising sequence, so the
    // numbers follow the order in which the four were made.
    EXPECT_LT(b->getCreationNumber(), copy->getCreationNumber());
    EXPECT_LT(copy->getCreationNumber(), img->getCreationNumber());
    EXPECT_LT(img->getCreationNumber(), t->getCreationNumber());

    std::vector<RefT<JointTrack>> joints;
    for (const char* name : {"j0", "j1", "j2", "j3"}) joints.push_back(joint<JointTrack>(name, t, RefT<Body>()));
    // Inserted backwards, walked in the order of creation.
    for (auto it = joints.rbegin(); it != joints.rend(); ++it) t->getEndJoints().emplace(**it);
    std::vector<const JointTrack*> walked;
    for (const auto& entry : t->getEndJoints()) walked.push_back(entry.get());
    ASSERT_EQ(4u, walked.size());
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(joints[i].get(), walked[i]);
    // An entry whose joint died keeps its place until it is erased.
    TestSupport::destroyNode(joints[1]);
    ASSERT_EQ(4u, t->getEndJoints().size());
    // The second entry is that of j1. It now yields null, so code that walks this set has to check
    // each entry before using it.
    EXPECT_EQ(nullptr, std::next(t->getEndJoints().begin())->get());
    // The lookup takes the plain number and still finds j2 behind the dead entry, so the order of
    // the set does not depend on its joints being alive.
    EXPECT_EQ(1u, t->getEndJoints().count(joints[2]->getCreationNumber()));
}

} // namespace
} // namespace Ko::Tesu::Sim
