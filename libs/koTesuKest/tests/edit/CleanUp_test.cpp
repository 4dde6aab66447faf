// Project clean-up: empty entries, unused prototypes, graphics states,
// materials and textures.
#include "CopyFixtures.h"

#include <koTesuKest/automation/StateBase.h>
#include <koTesuKest/edit/CleanUp.h>
#include <koTesuKest/geometry/BodyProto.h>
#include <koTesuKest/geometry/GState.h>
#include <koTesuKest/geometry/Material.h>
#include <koTesuKest/geometry/Texture.h>
#include <koTesuKest/kinematics/Body.h>
#include <koTesuKest/kinematics/JointKinds.h>
#include <koTesuKest/kinematics/TrackPopulate.h>

#include <gtest/gtest.h>

namespace {

using namespace Ko::Tesu::Kest;
using namespace CopyTest;

// Ties the prototype to the graphics state through geometry, not a link field: one triangle of
// vertices 0, 1 and 2 is stored with the state as its key.
void useGState(BodyProto& proto, const RefT<GState>& gs) {
    BodyProto::GeoManager m(proto, "");
    m.getTriIndexBuffers()[Ko::Tesu::Vertex::TypePos][gs] = Ko::Tesu::BufferT<unsigned>(std::vector<unsigned>{0, 1, 2});
    m.commit();
}

// Counts how often the watched lists signal a replacement. The slots hold a pointer to this
// object, so it must stay where it is while connected, and the destructor cuts the connections
// before the counter goes.
struct Changes {
    int n = 0;
    std::vector<Ko::Signal::Connection> c;
    void watch(MFieldRefDblLink& l) {
        c.push_back(l.sigReplace.connect([this](const MFieldRefDblLink::SigReplaceData&) { ++n; }));
    }
    ~Changes() {
        for (auto& x : c) x.disconnect();
    }
};

// A cell where everything is in use: a body on a prototype whose geometry
// uses a graphics state with two materials and a texture.
struct Cell {
    RefT<Project> p{new Project()};
    RefT<BodyProto> proto = add(p->bodyProtos);
    RefT<Body> body = add(p->bodies);
    RefT<GState> gs = add(p->gStates);
    RefT<Material> front = add(p->materials), back = add(p->materials);
    RefT<Texture> tex = add(p->textures);
    Cell() {
        body->bodyProto.set(ptr(proto));
        gs->frontMaterial.set(ptr(front));
        gs->backMaterial.set(ptr(back));
        gs->texture.set(ptr(tex));
        useGState(*proto, gs);
    }
};

TEST(CleanUp, ProjectInUseIsLeftUntouched) {
    Cell c;
    Changes changes;
    // The casts give the differently typed lists one pointer type, which the braced list needs. A
    // count of 0 shows that lists with nothing to remove are not even rewritten with equal
    // content.
    for (MFieldRefDblLink* l :
         {static_cast<MFieldRefDblLink*>(&c.p->bodyProtos), static_cast<MFieldRefDblLink*>(&c.p->gStates),
          static_cast<MFieldRefDblLink*>(&c.p->materials), static_cast<MFieldRefDblLink*>(&c.p->textures),
          static_cast<MFieldRefDblLink*>(&c.p->bodies)})
        changes.watch(*l);
    cleanUp(c.p);
    cleanUp(RefT<Project>());
    EXPECT_EQ(changes.n, 0);
    EXPECT_EQ(c.p->materials.getNum(), 2u);
}

TEST(CleanUp, UnusedPrototypeGoesWithItsAppearance) {
    Cell c;
    RefT<BodyProto> populated = add(c.p->bodyProtos);
    RefT<TrackExtrude> ext(new TrackExtrude());
    // This link alone keeps the second prototype, which no body uses.
    ext->bodyProto.set(ptr(populated));
    // The only body of the prototype goes: the prototype, its graphics
    // state and the materials and texture only that state used go too.
    c.p->bodies.remove(0);
    // A state that no geometry uses, holding a material only as its back side. Both have to go in
    // the same call, so materials can be judged only after the states are gone.
    RefT<GState> loose = add(c.p->gStates);
    RefT<Material> onlyBack = add(c.p->materials);
    loose->backMaterial.set(ptr(onlyBack));
    cleanUp(c.p);
    // The cell still holds the removed body, which still links its prototype. Only bodies in the
    // project count as use.
    ASSERT_EQ(c.p->bodyProtos.getNum(), 1u);
    EXPECT_EQ(c.p->bodyProtos.get(0).get(), populated.get());
    EXPECT_EQ(c.p->gStates.getNum(), 0u);
    EXPECT_EQ(c.p->materials.getNum(), 0u);
    EXPECT_EQ(c.p->textures.getNum(), 0u);
}

TEST(CleanUp, UnusedStateGoesAndKeptStateKeepsItsMaterials) {
    Cell c;
    RefT<GState> twice = add(c.p->gStates);
    cleanUp(c.p);
    ASSERT_EQ(c.p->gStates.getNum(), 1u);
    EXPECT_EQ(c.p->gStates.get(0).get(), c.gs.get());
    EXPECT_EQ(c.p->materials.getNum(), 2u);
}

TEST(CleanUp, EmptyWeakEntriesGoBelowTheProject) {
    Cell c;
    RefT<JointAttach> kept = add(c.p->joints);
    {
        // Never joins the project's joints, so this local is its only owner. When the block ends
        // the joint dies, and the weak list keeps an empty entry in its place.
        RefT<JointAttach> gone(new JointAttach());
        c.body->snapJoints.add(ptr(gone));
        c.body->snapJoints.add(ptr(kept));
    }
    ASSERT_EQ(c.body->snapJoints.getNum(), 2u);
    EXPECT_FALSE(c.body->snapJoints.get(0));
    cleanUp(c.p);
    ASSERT_EQ(c.body->snapJoints.getNum(), 1u);
    EXPECT_EQ(c.body->snapJoints.get(0).get(), kept.get());
    EXPECT_EQ(c.p->bodies.getNum(), 1u);
}

} // namespace
