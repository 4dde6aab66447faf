// Drawers that outlive their project, and a drawer made half-way when its
// prototype drawer cannot be made.
#include "support/SimGLTest.h"

#include <koTesuKestGL/Isect.h>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using namespace KoSimGLTest;

struct Faults : ::testing::Test {
    Cube cube = makeCube();
    Cell cell;
    KGL::ClassMap map;
    RefT<Sim::Body> body = cell.body("body", cube.proto);
};

TEST_F(Faults, DrawersHeldPastTheProject) {
    RefT<SGL::Project> gl(new SGL::Project(map));
    gl->set(RefT<Sim::Project>(&cell.project));
    gl->update();
    RefT<SGL::Body> held(gl->find(body.get()));
    ASSERT_TRUE(held && held->getProto());
    Pick p(0.1, 0.1);
    KGL::Isect::Context ictx(KGL::HLModeNone, 0x1);
    SGL::Isect::Hit hit;
    held->isect(p.seg, p.frustum, ictx, hit);
    ASSERT_EQ(hit.node.get(), held.get());
    const RefT<KGL::DataClass> kest = map.find(RefT<Kest::DataClass>(cube.proto));
    ASSERT_TRUE(kest);
    EXPECT_EQ(kest->getNumGLRefs(), 1u);

    // The project goes first; the prototype drawer lets go of it and still
    // gives its use of the Kest drawer back at its end.
    gl.reset();
    EXPECT_FALSE(held->getGLProject());
    ASSERT_TRUE(held->getProto());
    EXPECT_EQ(kest->getNumGLRefs(), 1u);
    held.reset();
    EXPECT_EQ(kest->getNumGLRefs(), 1u) << "the hit holds the drawer";
    hit = SGL::Isect::Hit();
    EXPECT_EQ(kest->getNumGLRefs(), 0u);
    EXPECT_EQ(map.release(), 0u);
}

TEST_F(Faults, PrototypeFactoryThatThrows) {
    SGL::Project gl(map);
    gl.set(RefT<Sim::Project>(&cell.project));
    ASSERT_TRUE(map.registerDataClass(
        Kest::BodyProto::classInfo,
        [](KGL::ClassMap&, Kest::DataClass&) -> RefT<KGL::DataClass> { throw std::runtime_error("no drawer"); }));
    EXPECT_THROW(gl.update(), std::runtime_error);
    EXPECT_EQ(gl.getBodyList().getNum(), 0u);
    EXPECT_FALSE(gl.getBodyList().getFirst());
    EXPECT_FALSE(gl.find(body.get()));
    EXPECT_EQ(gl.getNumProtos(), 0u);

    // With the factory gone the next update makes the drawer.
    ASSERT_TRUE(map.unregisterDataClass(Kest::BodyProto::classInfo));
    const SGL::Project::Changes c = gl.update();
    EXPECT_EQ(c.second.size(), 1u);
    EXPECT_EQ(gl.getBodyList().getNum(), 1u);
    gl.set(RefT<Sim::Project>());
    gl.update();
}

} // namespace
