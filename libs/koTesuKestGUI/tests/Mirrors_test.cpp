// The body and frame mirrors: what the class map makes, how they follow
// their model objects, their pick squares and bounding spheres.
#include "support/TestView.h"
#include "support/TinyModel.h"

#include <koTesuKest/kinematics/Frame.h>
#include <koTesuKest/kinematics/Track.h>
#include <koTesuKestGUI/Body.h>
#include <koTest/QtApp.h>

#include <gtest/gtest.h>

#include <QtGui/QImage>
#include <QtGui/QPainter>

#include <vector>

namespace {

namespace Kest = Ko::Tesu::Kest;
namespace KGUI = Ko::Tesu::Kest::GUI;
using Ko::PtrT;
using Ko::RefT;
using KoTesuKestGUITest::ptr;
using KoTesuKestGUITest::TestView;

std::vector<double> translation(double x, double y, double z) {
    return {1, 0, 0, x, 0, 1, 0, y, 0, 0, 1, z, 0, 0, 0, 1};
}

struct MirrorTest : ::testing::Test {
    QApplication& app = KoTest::qtApp();
    TestView view;
    KGUI::ClassMap& map = view.getKestGUIMap();
    QImage image{8, 8, QImage::Format_ARGB32};

    template <class M, class T>
    RefT<M> mirror(const RefT<T>& object) {
        return RefT<M>(map.get(RefT<Kest::DataClass>(object)));
    }
    /// Counts the mirror's updates.
    int* count(KGUI::DataClass& m) {
        counts.push_back(std::make_unique<int>(0));
        int* n = counts.back().get();
        connections.push_back(m.sigUpdate.connect([n](const Ko::SigVoidData&) { ++*n; }));
        return n;
    }
    ~MirrorTest() override {
        for (auto& c : connections) c.disconnect();
    }
    std::vector<std::unique_ptr<int>> counts;
    std::vector<Ko::Signal::Connection> connections;
};

TEST_F(MirrorTest, TheMapMakesOneMirrorPerBodyAndForgetsItWithEitherSide) {
    RefT<Kest::Body> body(new Kest::Body());
    RefT<Kest::Track> track(new Kest::Track());
    RefT<KGUI::Body> m = mirror<KGUI::Body>(body);
    ASSERT_TRUE(m);
    EXPECT_EQ(m.get(), map.get(RefT<Kest::DataClass>(body)).get());
    EXPECT_EQ(m.get(), map.find(RefT<Kest::DataClass>(body)).get());
    EXPECT_TRUE(mirror<KGUI::Body>(track)) << "a track is mirrored as a body";
    EXPECT_EQ(map.size(), 1u) << "the track's mirror was dropped at once";

    m.reset();
    EXPECT_EQ(map.size(), 0u);
    m = mirror<KGUI::Body>(body);
    body.reset();
    EXPECT_EQ(map.size(), 0u);
    EXPECT_FALSE(m->get());
}

TEST_F(MirrorTest, ReplacingTwoOfFiveFramesByOneKeepsTheFrameMirrorsIndexAligned) {
    RefT<Kest::Body> body(new Kest::Body());
    std::vector<RefT<Kest::Frame>> frames;
    for (int i = 0; i < 5; ++i) {
        frames.emplace_back(new Kest::Frame());
        body->frames.add(ptr(frames.back()));
    }
    RefT<KGUI::Body> m = mirror<KGUI::Body>(body);
    ASSERT_EQ(m->getFrames().size(), 5u);
    const RefT<KGUI::Frame> removed = m->getFrames()[3];
    const RefT<KGUI::Frame> kept = m->getFrames()[4];
    int* updates = count(*m);

    RefT<Kest::Frame> fresh(new Kest::Frame());
    const decltype(body->frames)::Value value(ptr(fresh));
    body->frames.replace(2, 2, 1, &value);
    ASSERT_EQ(m->getFrames().size(), 4u);
    EXPECT_EQ(*updates, 1);
    EXPECT_EQ(m->getFrames()[2]->get().get(), fresh.get());
    EXPECT_EQ(m->getFrames()[3].get(), kept.get());

    fresh->matL.set(translation(1, 2, 3));
    EXPECT_EQ(*updates, 2);
    kept->sigUpdate.emit(Ko::SigVoidData());
    EXPECT_EQ(*updates, 3) << "the connection moved with the mirror";
    removed->sigUpdate.emit(Ko::SigVoidData());
    EXPECT_EQ(*updates, 3);
}

TEST_F(MirrorTest, AFrameMirrorFollowsItsOwnFieldsNotItsBody) {
    RefT<Kest::Body> body(new Kest::Body());
    RefT<Kest::Frame> frame(new Kest::Frame());
    body->frames.add(ptr(frame));
    body->mat.set(translation(10, 0, 0));
    frame->matL.set(translation(0, 2, 0));
    RefT<KGUI::Frame> m = mirror<KGUI::Frame>(frame);
    int* updates = count(*m);
    body->mat.set(translation(20, 0, 0));
    EXPECT_EQ(*updates, 0);
    frame->refCSMode.set(1);
    EXPECT_EQ(*updates, 1);
    frame->matL.set(translation(0, 3, 0));
    EXPECT_EQ(*updates, 2);
    frame->refCSMode.set(0);
    EXPECT_FLOAT_EQ(m->getMat().m[3], 20.0f);
    EXPECT_FLOAT_EQ(m->getMat().m[7], 3.0f);

    QPainter painter(&image);
    view.drawModes.set(KGUI::View3d::DrawModeFrames);
    KGUI::Context ctx(view, painter, Ko::Matrix4x4T<float>());
    const Ko::BSphereT<double> s = m->getBSphere(ctx, true, false, false);
    ASSERT_TRUE(s.valid);
    EXPECT_DOUBLE_EQ(s.centre.x, 20.0);
    EXPECT_DOUBLE_EQ(s.radius, 0.0);
    EXPECT_FALSE(m->getBSphere(ctx, false, true, false).valid);
    m->setHighlight(Ko::Tesu::Kest::GL::HLModeSel, true, false);
    EXPECT_TRUE(m->getBSphere(ctx, false, true, false).valid);
    body->frames.remove(0);
    frame.reset();
    EXPECT_FALSE(m->getBSphere(ctx, true, true, false).valid) << "the frame is gone";
}

TEST_F(MirrorTest, ABodyWhosePrototypeDiesCountsAsAnEmptyBody) {
    RefT<Kest::BodyProto> proto = KoTesuKestGUITest::makeSquareProto();
    RefT<Kest::Body> body = KoTesuKestGUITest::makeBody(*proto);
    body->mat.set(translation(1, 2, 3));
    RefT<KGUI::Body> m = mirror<KGUI::Body>(body);
    EXPECT_TRUE(m->hasBodyProto());
    QPainter painter(&image);
    view.drawModes.set(KGUI::View3d::DrawModeCSEmptyBodies);
    KGUI::Context ctx(view, painter, Ko::Matrix4x4T<float>());
    EXPECT_FALSE(m->getBSphere(ctx, true, false, false).valid);
    int* updates = count(*m);
    proto.reset();
    EXPECT_EQ(*updates, 1);
    EXPECT_FALSE(m->hasBodyProto());
    const Ko::BSphereT<double> s = m->getBSphere(ctx, true, false, false);
    ASSERT_TRUE(s.valid);
    EXPECT_DOUBLE_EQ(s.centre.z, 3.0);
    body->visible.set(false);
    EXPECT_FALSE(m->getBSphere(ctx, true, false, false).valid);
}

TEST_F(MirrorTest, ASnapBodyIsPickedByTheIconSquareAroundItsOrigin) {
    view.labelIconSize.set(16);
    RefT<Kest::Body> body(new Kest::Body());
    body->mat.set(translation(100.2, 50.7, 0));
    body->snap.set(true);
    RefT<KGUI::Body> m = mirror<KGUI::Body>(body);
    const auto hit = [&](int x, int y, bool snap = true, bool pickBodies = true,
                         Ko::Tesu::Kest::GL::HLMode mode = Ko::Tesu::Kest::GL::HLModeNone) {
        body->snap.set(snap);
        KGUI::Pick::Context ctx(view, false, pickBodies);
        ctx.screenMat = Ko::Matrix4x4T<float>();
        ctx.hlMode = mode;
        std::vector<RefT<KGUI::DataClass>> hits;
        m->pick(x, y, ctx, hits);
        m->pick(x, y, ctx, hits);
        EXPECT_LE(hits.size(), 1u) << "entered once";
        return hits.size() == 1;
    };
    struct Case {
        int x, y;
        bool expected;
    };
    for (const Case& c : {Case{93, 50, true}, Case{108, 50, true}, Case{92, 50, false}, Case{109, 50, false},
                          Case{100, 44, true}, Case{100, 59, true}, Case{100, 43, false}, Case{100, 60, false}})
        EXPECT_EQ(hit(c.x, c.y), c.expected) << c.x << ", " << c.y;
    EXPECT_FALSE(hit(100, 50, false));
    EXPECT_FALSE(hit(100, 50, true, false));

    // Hovered only: a candidate in neither pass.
    m->setHighlight(Ko::Tesu::Kest::GL::HLModeHover, true, false);
    EXPECT_FALSE(hit(100, 50));
    EXPECT_FALSE(hit(100, 50, true, true, Ko::Tesu::Kest::GL::HLModeSel));
    m->setHighlight(Ko::Tesu::Kest::GL::HLModeSel, true, false);
    EXPECT_TRUE(hit(100, 50, true, true, Ko::Tesu::Kest::GL::HLModeSel));
    EXPECT_TRUE(m->isHighlighted());
}

} // namespace
