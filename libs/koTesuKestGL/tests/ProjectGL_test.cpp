// A whole cell end to end through the project's drawer: the sample cell
// with a revolute joint, a frame, a track with a track joint and a sensor,
// and a library entry with a touch point; drawn, picked, and drawn again by
// the same drawers in a new GL context.
#include <koTest/GLRecorder.h>
#include <koTesuKest/automation/Sensor.h>
#include <koTesuKest/kinematics/JointKinds.h>
#include <koTesuKest/model/LibraryTree.h>
#include <koTesuKestGL/Body.h>
#include <koTesuKestGL/Context.h>
#include <koTesuKestGL/Grid.h>
#include <koTesuKestGL/Joint.h>
#include <koTesuKestGL/LibEntry.h>
#include <koTesuKestGL/Project.h>
#include <koTesuKestGL/Render.h>
#include <koTesuKestGL/Sensor.h>
#include <koTesuKestGL/Track.h>

#include "support/GLView.h"
#include "support/KestGLTest.h"
#include "support/SampleCell.h"

#include <gtest/gtest.h>

namespace {

using namespace KoKestGLTest;
using KoTest::GLRecorder;
using KoTest::RGBA;

/// The camera shows x −1 … 7 and y −3 … 5 at 8 pixels a unit; axes are half
/// a unit long, grips 0.6 units wide.
struct Frame {
    const Camera cam = orthoCamera(-1, 7, -3, 5);

    void draw(KoTest::GLContext& gl, KGL::Context& ctx, const std::vector<RefT<KGL::DataClass>>& scene,
              const std::vector<RefT<KGL::DataClass>>& aux, unsigned drawMode) {
        Ko::glBindFramebuffer(GL_FRAMEBUFFER, gl.getFBO());
        ::glClearColor(0.2f, 0.4f, 0.6f, 1.0f);
        ::glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        KGL::render(ctx, scene, aux, gl.getFBO(), 64, 64, drawMode, 0, 0, cam.cameraMat, cam.viewProjMat,
                    Ko::GL::DirectionalLight(), false, 0, 0.5, 0.6, 2, {1, 0, 0, 1}, {0, 1, 0, 1}, M(), M());
        gl.expectNoGLError();
    }
    static RGBA at(KoTest::GLContext& gl, double x, double y) { return gl.pixel(int((x + 1) * 8), int((y + 3) * 8)); }
};

TEST(ProjectGL, CellDrawnPickedAndDrawnAgain) {
    RefT<Kest::Project> project = loadSampleCell();
    ASSERT_TRUE(project);
    RefT<Kest::Body> body1 = project->bodies.get(0), body2 = project->bodies.get(1);
    setMat(*body2, M::makeTranslation({2, 0, 0}));
    RefT<Kest::JointRevolute> revolute(new Kest::JointRevolute());
    setMat(revolute->mat, M::makeTranslation({1.5, 0.5, 0}));
    revolute->body1.set(ptr(body1));
    revolute->body2.set(ptr(body2));
    project->joints.add(ptr(revolute));
    addFrame(*body1, M::makeTranslation({0, 1, 0}));
    RefT<Kest::Track> track = lineTrack({V(6, 0, 0)});
    setMat(*track, M::makeTranslation({0, -2, 0}));
    project->bodies.add(ptr(track));
    RefT<Kest::JointTrack> trackJoint(new Kest::JointTrack());
    setMat(trackJoint->mat, M::makeTranslation({5, -2, 0}));
    trackJoint->body1.set(ptr(track));
    trackJoint->value0.set(5);
    project->joints.add(ptr(trackJoint));
    RefT<Kest::SensorTrack> sensor(new Kest::SensorTrack());
    sensor->track.set(ptr(track));
    sensor->value1.set(2);
    sensor->value2.set(-2);
    project->sensors.add(ptr(sensor));
    RefT<Kest::LibEntry> entry(new Kest::LibEntry("entry"));
    const M touch = M::makeTranslation({6, 3, 0});
    new Ko::Kest::MFieldReals(*entry, Kest::LibEntry::FieldTouchpoint, 0, std::vector<double>(touch.m, touch.m + 16));

    auto gl = std::make_unique<KoTest::GLContext>(64, 64);
    auto rec = std::make_unique<GLRecorder>();
    KGL::ClassMap map;
    auto ctx = std::make_unique<KGL::Context>();
    ctx->init(nullptr, nullptr);
    RefT<KGL::Project> drawer = drawerOf<KGL::Project>(map, project);
    RefT<KGL::LibEntry> entryDrawer(new KGL::LibEntry(map, *entry));
    RefT<KGL::Grid> grid(new KGL::Grid(map));
    grid->setType(KGL::Grid::TypeCart);
    grid->setBox(Ko::BBoxT<double>(V(4, 1, 0), V(5, 2, 0)));
    for (KGL::DataClass* d : std::initializer_list<KGL::DataClass*>{drawer.get(), entryDrawer.get(), grid.get()})
        d->incGLRef();
    // The grip drawers are kept across the context change.
    const RefT<KGL::JointTrack> trackJointDrawer = drawerOf<KGL::JointTrack>(map, trackJoint);
    const RefT<KGL::SensorTrack> sensorDrawer = drawerOf<KGL::SensorTrack>(map, sensor);
    const RefT<KGL::Track> trackDrawer = drawerOf<KGL::Track>(map, track);
    ASSERT_EQ(drawer->getJoints().size(), 2u);
    EXPECT_EQ(drawer->getJoints()[1], trackJointDrawer);

    Frame frame;
    frame.draw(*gl, *ctx, {drawer, entryDrawer}, {grid}, 0x2FF);
    const RGBA background{51, 102, 153, 255}, black{0, 0, 0, 255};
    // The squares, unlit without vertex colours.
    EXPECT_TRUE(near(Frame::at(*gl, 0.75, 0.2), black));
    EXPECT_TRUE(near(Frame::at(*gl, 2.7, 0.8), black));
    EXPECT_EQ(Frame::at(*gl, 1.5, 1.5), background);
    // The grips at their centres: the sensor's red and green, the track
    // joint's yellow, the touch point's green.
    struct GripCase {
        const char* what;
        double x, y;
        RGBA fill;
    };
    const GripCase grips[] = {
        {"sensor value 1", 2, -2, {255, 0, 0, 255}},
        {"sensor value 2", 4, -2, {0, 255, 0, 255}},
        {"track joint", 5, -2, {255, 255, 0, 255}},
        {"touch point", 6, 3, {0, 204, 0, 255}},
    };
    for (const GripCase& g : grips) EXPECT_TRUE(near(Frame::at(*gl, g.x, g.y), g.fill)) << g.what;
    EXPECT_NE(Frame::at(*gl, 4.5, 1.5), background) << "the grid";
    const std::vector<std::uint8_t> first = gl->readPixels();

    // Picks through the project's drawer.
    struct PickCase {
        const char* what;
        double x, y;
        unsigned drawMode;
        KGL::DataClass* expected;
        V normal;
    };
    RefT<KGL::Body> d1 = drawerOf<KGL::Body>(map, body1), d2 = drawerOf<KGL::Body>(map, body2);
    const PickCase picks[] = {
        {"a sensor grip", 4, -2, 0x0FD, sensorDrawer.get(), V()},
        {"the same place with the tracks' bit: the path, asked later", 4, -2, 0x0FF, trackDrawer.get(), V()},
        {"body 2's square away from glyphs", 2.7, 0.8, 0x0FF, d2.get(), V(0, 0, 1)},
        {"body 1's origin: its glyph over its square", 0, 0, 0x0FF, d1.get(), V()},
        {"the revolute joint's origin", 1.5, 0.5, 0x0FF, drawer->getJoints()[0].get(), V()},
    };
    for (const PickCase& p : picks) {
        Pick pick(p.x, p.y);
        KGL::Isect::Context ictx(KGL::HLModeNone, p.drawMode);
        KGL::Isect::Hit hit;
        ASSERT_TRUE(drawer->isect(pick.seg, pick.frustum, ictx, hit)) << p.what;
        EXPECT_EQ(hit.dataClass.get(), p.expected) << p.what;
        EXPECT_EQ(hit.normal, p.normal) << p.what;
        EXPECT_NEAR(hit.pos.z, 0, 1e-9) << p.what;
    }
    // The entry's touch point is no pick target; with draw mode 0x01 its
    // glyph pass draws nothing.
    {
        GLView::boundArrayBuffer();
        ctx->initHUDRender(frame.cam.cameraMat, frame.cam.viewProjMat, M(), 1, 0.6, KGL::HLModeNone, {});
        ctx->setDrawMode(0x01);
        ::glClear(GL_COLOR_BUFFER_BIT);
        entryDrawer->renderHUD(*ctx);
        EXPECT_EQ(Frame::at(*gl, 6, 3), (RGBA{51, 102, 153, 255}));
    }

    // The context goes: the views' uses dropped (body drawers hold one on
    // their prototype), the context and the registry released; every name
    // made is deleted. The grip drawers stay.
    d1.reset();
    d2.reset();
    for (KGL::DataClass* d : std::initializer_list<KGL::DataClass*>{drawer.get(), entryDrawer.get(), grid.get()})
        d->decGLRef();
    drawer.reset();
    grid.reset();
    ctx->release();
    EXPECT_EQ(map.release(), 0u);
    EXPECT_TRUE(rec->liveBuffers().empty());
    EXPECT_TRUE(rec->liveVertexArrays().empty());
    gl.reset();
    ctx.reset();

    // A new context: a new project drawer holds the same grip drawers, which
    // draw the same grips.
    gl = std::make_unique<KoTest::GLContext>(64, 64);
    ctx = std::make_unique<KGL::Context>();
    ctx->init(nullptr, nullptr);
    drawer = drawerOf<KGL::Project>(map, project);
    EXPECT_EQ(drawer->getJoints()[1], trackJointDrawer);
    EXPECT_EQ(drawer->getSensors()[0].get(), sensorDrawer.get());
    drawer->incGLRef();
    entryDrawer->incGLRef();
    frame.draw(*gl, *ctx, {drawer, entryDrawer}, {}, 0x0FF);
    for (const GripCase& g : grips) EXPECT_TRUE(near(Frame::at(*gl, g.x, g.y), g.fill)) << g.what << ", again";
    drawer->decGLRef();
    entryDrawer->decGLRef();
    drawer.reset();
    ctx->release();
    map.release();
}

} // namespace
