// The body and frame mirrors: what the class map makes, how they follow
// their model objects, their pick squares and bounding spheres.
#include "support/TestView.h"
#include "support/TinyModel.h"

#include <koKest/Error.h>
#include <koKest/Fields.h>
#include <koKest/Path.h>
#include <koTest/QtApp.h>
#include <koTesuKest/automation/Buffer.h>
#include <koTesuKest/kinematics/Frame.h>
#include <koTesuKest/kinematics/Track.h>
#include <koTesuKest/model/Project.h>
#include <koTesuKestGUI/Body.h>
#include <koTesuKestGUI/Buffer.h>
#include <koTesuKestGUI/Project.h>

#include <gtest/gtest.h>

#include <QtGui/QFontMetrics>
#include <QtGui/QImage>
#include <QtGui/QPainter>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

namespace Kest = Ko::Tesu::Kest;
namespace KGUI = Ko::Tesu::Kest::GUI;
using Ko::PtrT;
using Ko::RefT;
using KoTesuKestGUITest::ptr;
using KoTesuKestGUITest::TestView;

// Row-major 4x4 with the offset in the last column, elements 3, 7 and 11. That is why a mirror's
// matrix is read back at m[3] for x and m[7] for y.
std::vector<double> translation(double x, double y, double z) {
    return {1, 0, 0, x, 0, 1, 0, y, 0, 0, 1, z, 0, 0, 0, 1};
}

// Gives each test a view, the class map that belongs to it, and update counters that are
// disconnected before they are freed. Members are initialised in the order they stand here, so the
// application exists before the view, and the view before the reference to its map.
struct MirrorTest : ::testing::Test {
    QApplication& app = KoTest::qtApp();
    TestView view;
    KGUI::ClassMap& map = view.getKestGUIMap();
    // Only gives a QPainter something to open on, since a drawing context needs one; no test reads
    // these pixels.
    QImage image{8, 8, QImage::Format_ARGB32};

    // Asks the map under the base type and converts the answer to the mirror type expected. The
    // caller has to keep the reference: the map does not hold the mirror alive, and its entry goes
    // with the last reference.
    template <class M, class T>
    RefT<M> mirror(const RefT<T>& object) {
        return RefT<M>(map.get(RefT<Kest::DataClass>(object)));
    }
    /// Counts the mirror's updates.
    int* count(KGUI::DataClass& m) {
        // Each counter has its own heap cell, so the address caught by the slot below stays good
        // when the vector grows for a second counter.
        counts.push_back(std::make_unique<int>(0));
        int* n = counts.back().get();
        connections.push_back(m.sigUpdate.connect([n](const Ko::SigVoidData&) { ++*n; }));
        return n;
    }
    // Runs before any member is destroyed. The counters go before the view does, so a slot still
    // connected by then could write to a freed int.
    ~MirrorTest() override {
        for (auto& c : connections) c.disconnect();
    }
    std::vector<std::unique_ptr<int>> counts;
    std::vector<Ko::Signal::Connection> connections;
};

// The entry goes with whichever side dies first: the mirror in the first half, the body in the
// second.
TEST_F(MirrorTest, TheMapMakesOneMirrorPerBodyAndForgetsItWithEitherSide) {
    RefT<Kest::Body> body(new Kest::Body());
    RefT<Kest::Track> track(new Kest::Track());
    RefT<KGUI::Body> m = mirror<KGUI::Body>(body);
    ASSERT_TRUE(m);
    // Asking again returns the mirror already made, and find() sees the same one, so comparing
    // addresses is enough.
    EXPECT_EQ(m.get(), map.get(RefT<Kest::DataClass>(body)).get());
    EXPECT_EQ(m.get(), map.find(RefT<Kest::DataClass>(body)).get());
    // The mirror made here lives only in a temporary that ends with this statement, so the size on
    // the next line is back to the body's single entry.
    EXPECT_TRUE(mirror<KGUI::Body>(track)) << "a track is mirrored as a body";
    EXPECT_EQ(map.size(), 1u) << "the track's mirror was dropped at once";

    m.reset();
    EXPECT_EQ(map.size(), 0u);
    // This time the mirror is kept and the model object goes. The mirror stays usable, but its
    // get() is null and the map no longer counts it.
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
    // Held across the replace, so that the mirror of the dropped frame still exists and can send
    // its signal at the end of the test.
    const RefT<KGUI::Frame> removed = m->getFrames()[3];
    const RefT<KGUI::Frame> kept = m->getFrames()[4];
    int* updates = count(*m);

    RefT<Kest::Frame> fresh(new Kest::Frame());
    const decltype(body->frames)::Value value(ptr(fresh));
    // From index 2, two frames out and one in: 0 1 2 3 4 becomes 0 1 fresh 4. The mirror once at
    // index 4 must now stand at 3, and the whole replace counts as one update.
    body->frames.replace(2, 2, 1, &value);
    ASSERT_EQ(m->getFrames().size(), 4u);
    EXPECT_EQ(*updates, 1);
    EXPECT_EQ(m->getFrames()[2]->get().get(), fresh.get());
    EXPECT_EQ(m->getFrames()[3].get(), kept.get());

    // The new frame's mirror was made during the replace; this shows it is also connected to the
    // body mirror.
    fresh->matL.set(translation(1, 2, 3));
    EXPECT_EQ(*updates, 2);
    kept->sigUpdate.emit(Ko::SigVoidData());
    EXPECT_EQ(*updates, 3) << "the connection moved with the mirror";
    // The body mirror must have let go of this one, so the count stays at 3.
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
    // Moving the body changes where the frame ends up but sends no update from the frame's mirror.
    // The new position is still there when getMat() is asked, as the 20 below shows.
    body->mat.set(translation(20, 0, 0));
    EXPECT_EQ(*updates, 0);
    frame->refCSMode.set(1);
    EXPECT_EQ(*updates, 1);
    frame->matL.set(translation(0, 3, 0));
    EXPECT_EQ(*updates, 2);
    // Back to mode 0 before the matrix is read: the result then combines both, x = 20 from the
    // body and y = 3 from the frame.
    frame->refCSMode.set(0);
    EXPECT_FLOAT_EQ(m->getMat().m[3], 20.0f);
    EXPECT_FLOAT_EQ(m->getMat().m[7], 3.0f);

    QPainter painter(&image);
    view.drawModes.set(KGUI::View3d::DrawModeFrames);
    KGUI::Context ctx(view, painter, Ko::Matrix4x4T<float>());
    // The flags choose what counts: the first takes what is drawn, the second only what is
    // selected. A frame adds just its origin, hence radius 0.
    const Ko::BSphereT<double> s = m->getBSphere(ctx, true, false, false);
    ASSERT_TRUE(s.valid);
    EXPECT_DOUBLE_EQ(s.centre.x, 20.0);
    EXPECT_DOUBLE_EQ(s.radius, 0.0);
    EXPECT_FALSE(m->getBSphere(ctx, false, true, false).valid);
    m->setHighlight(Ko::Tesu::Kest::GL::HLModeSel, true, false);
    EXPECT_TRUE(m->getBSphere(ctx, false, true, false).valid);
    // Taken out of the body and then released, the frame is destroyed while its mirror lives on.
    // The mirror is still selected, yet must give no sphere for either flag.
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
    // With only empty bodies' axes drawn, a body that has a prototype adds nothing to the sphere.
    EXPECT_FALSE(m->getBSphere(ctx, true, false, false).valid);
    int* updates = count(*m);
    // The last owner of the prototype; the body does not keep it alive. Its end reaches the body's
    // mirror as one update, and from then on the body counts by its origin at (1, 2, 3).
    proto.reset();
    EXPECT_EQ(*updates, 1);
    EXPECT_FALSE(m->hasBodyProto());
    const Ko::BSphereT<double> s = m->getBSphere(ctx, true, false, false);
    ASSERT_TRUE(s.valid);
    EXPECT_DOUBLE_EQ(s.centre.z, 3.0);
    body->visible.set(false);
    EXPECT_FALSE(m->getBSphere(ctx, true, false, false).valid);
}

// The origin (100.2, 50.7) rounds to pixel (100, 51), and a 16 pixel square reaches 7 pixels
// before it and 8 after: x from 93 to 108, y from 44 to 59. Truncating 50.7 would give 43 to 58,
// which the y cases would catch.
TEST_F(MirrorTest, ASnapBodyIsPickedByTheIconSquareAroundItsOrigin) {
    view.labelIconSize.set(16);
    RefT<Kest::Body> body(new Kest::Body());
    body->mat.set(translation(100.2, 50.7, 0));
    body->snap.set(true);
    RefT<KGUI::Body> m = mirror<KGUI::Body>(body);
    // Runs one pick with a fresh context and an identity screen matrix, so model units are pixels.
    // It picks twice into the same list to show that a body already entered is not added again.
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
    // The same point at the centre misses once snap is off, and also when the context does not ask
    // for bodies.
    EXPECT_FALSE(hit(100, 50, false));
    EXPECT_FALSE(hit(100, 50, true, false));

    // Hovered only: a candidate in neither pass.
    m->setHighlight(Ko::Tesu::Kest::GL::HLModeHover, true, false);
    EXPECT_FALSE(hit(100, 50));
    EXPECT_FALSE(hit(100, 50, true, true, Ko::Tesu::Kest::GL::HLModeSel));
    // The hover flag set above stays on, so the body is now both; being selected is enough for the
    // selection pass.
    m->setHighlight(Ko::Tesu::Kest::GL::HLModeSel, true, false);
    EXPECT_TRUE(hit(100, 50, true, true, Ko::Tesu::Kest::GL::HLModeSel));
    EXPECT_TRUE(m->isHighlighted());
}

} // namespace

namespace {

/// A buffer on a body at (200.4, 100.6) in pixels (the screen matrix is the
/// identity), with a white base and black text.
struct BufferTest : MirrorTest {
    RefT<Kest::Body> body{new Kest::Body()};
    RefT<Kest::Buffer> buffer{new Kest::Buffer()};
    RefT<KGUI::Buffer> m;
    QImage canvas{400, 300, QImage::Format_ARGB32};
    BufferTest() {
        view.labelIconSize.set(16);
        // Colours are fixed through the view's palette, so the expected fill values do not depend
        // on the desktop's theme.
        QPalette palette = view.palette();
        palette.setColor(QPalette::Base, Qt::white);
        palette.setColor(QPalette::Text, Qt::black);
        view.setPalette(palette);
        view.drawModes.set(KGUI::View3d::DrawModeBuffers);
        body->mat.set(translation(200.4, 100.6, 0));
        buffer->name.set("b1");
        buffer->resource.set(ptr(body));
        m = mirror<KGUI::Buffer>(buffer);
        canvas.fill(Qt::transparent);
    }
    /// One pass: normal without a mode.
    void paint(Ko::Tesu::Kest::GL::HLMode mode = Ko::Tesu::Kest::GL::HLModeNone) {
        // The painter ends with this function, so the canvas may be read or painted on again as
        // soon as it returns.
        QPainter painter(&canvas);
        KGUI::Context ctx(view, painter, Ko::Matrix4x4T<float>());
        ctx.screenMat = Ko::Matrix4x4T<float>();
        if (mode == Ko::Tesu::Kest::GL::HLModeNone) {
            m->paint(ctx);
        } else {
            // The mode has to be on the context before paintHL(), which decides by it whether the
            // label belongs to this pass.
            ctx.setHLMode(mode, Ko::Matrix4x4T<float>());
            m->paintHL(ctx);
        }
    }
    // Tests against the rectangle of the last layout, which only painting brings up to date; call
    // paint() first after a change.
    bool picked(int x, int y, Ko::Tesu::Kest::GL::HLMode mode = Ko::Tesu::Kest::GL::HLModeNone) {
        KGUI::Pick::Context ctx(view, true, false);
        ctx.hlMode = mode;
        std::vector<RefT<KGUI::DataClass>> hits;
        m->pick(x, y, ctx, hits);
        return !hits.empty();
    }
    // A pixel just inside the lower left corner, meant to show fill and not text. It also depends
    // on the last layout's rectangle.
    QColor fillAt() const { return canvas.pixelColor(m->getRect().left() + 2, m->getRect().bottom() - 1); }
};

TEST_F(BufferTest, TheLabelIsLaidOutFromTheFontAndCentredOnTheAnchorByItsHeight) {
    ASSERT_TRUE(m && m->getBody());
    paint();
    QFont font;
    {
        // The expected sizes are measured with the font a painter on this canvas starts with. The
        // block ends the painter before the canvas is used again.
        QPainter painter(&canvas);
        font = painter.font();
    }
    const QRect r = QFontMetrics(font).boundingRect(m->getText());
    const int h = r.bottom() - r.top() + 1;
    // The taller of icon and text decides. With a text 14 high the label is 16 + 4 + 2 = 22 high;
    // with one 20 high it is 26.
    const int height = std::max(16, h) + 4 + 2;
    EXPECT_EQ(m->getRect().width(), (r.right() - r.left() + 1) - r.left() + 6 + 2 + 16);
    EXPECT_EQ(m->getRect().height(), height);
    // The text's top is negative, as it is measured from the baseline. For height 22, h 14 and top
    // -11 this gives 4 + 11 + 3 = 18.
    EXPECT_EQ(m->getYText(), (height - h) / 2 - r.top() + 3);
    // The anchor (200.4, 100.6) rounds to (200, 101). Half the height is taken off in both
    // directions, so the anchor sits in the square at the left end and the text runs on to the
    // right.
    EXPECT_EQ(m->getRect().topLeft(), QPoint(200 - height / 2, 101 - height / 2));
    EXPECT_TRUE(m->getText().contains("b1"));
    const QColor fill = fillAt();
    EXPECT_EQ(fill.alpha(), 128);
    EXPECT_TRUE(picked(m->getRect().left(), m->getRect().top()));
    EXPECT_FALSE(picked(m->getRect().right() + 1, m->getRect().top()));
}

TEST_F(BufferTest, HighlightColoursMixThePaletteWithThePassColour) {
    struct Case {
        // Each fill channel is half the white base plus half the pass colour: 0.5 gives 127.5 +
        // 63.75, about 191, and 0.1 gives about 140. -2 would give -127.5 and is clamped to 0.
        Ko::Vector4T<float> colour;
        int r, g, b;
    };
    // Components leaving 0 … 255 are clamped (white base: 127.5 + 1.5 · 127.5
    // would be 318).
    for (const Case& c : {Case{{1, 0, 0, 1}, 255, 127, 127}, Case{{1, 0.5f, 0.1f, 1}, 255, 191, 140},
                          Case{{1.5f, -2, 0.5f, 1}, 255, 0, 191}}) {
        view.colorHL2.set(c.colour);
        // The fill is half transparent, so what an earlier case left on the canvas would show
        // through and shift the colours.
        canvas.fill(Qt::transparent);
        m->setHighlight(Ko::Tesu::Kest::GL::HLModeSel, true, false);
        paint();
        EXPECT_EQ(canvas.pixelColor(205, 100).alpha(), 0) << "not in the normal pass";
        paint(Ko::Tesu::Kest::GL::HLModeSel);
        const QColor fill = fillAt();
        // One step of tolerance, as halves such as 127.5 may be rounded either way.
        EXPECT_NEAR(fill.red(), c.r, 1);
        EXPECT_NEAR(fill.green(), c.g, 1);
        EXPECT_NEAR(fill.blue(), c.b, 1);
        EXPECT_EQ(fill.alpha(), 128);
    }
    // Selected and hovered: only the hover pass draws it.
    m->setHighlight(Ko::Tesu::Kest::GL::HLModeHover, true, false);
    canvas.fill(Qt::transparent);
    paint(Ko::Tesu::Kest::GL::HLModeSel);
    EXPECT_EQ(fillAt().alpha(), 0);
    paint(Ko::Tesu::Kest::GL::HLModeHover);
    EXPECT_EQ(fillAt().alpha(), 128);
}

TEST_F(BufferTest, LabelChangesAskForOneRepaintUntilTheNextLayout) {
    paint();
    int* updates = count(*m);
    // Two changes without a paint between them: the first asks for the repaint, the second finds
    // it already asked for. Each paint() below lays the label out and so lets the next change
    // count again.
    view.typeName.set(false);
    view.typeName.set(true);
    EXPECT_EQ(*updates, 1);
    paint();
    buffer->name.set("renamed");
    EXPECT_EQ(*updates, 2);
    paint();
    EXPECT_TRUE(m->getText().contains("renamed"));
    body->mat.set(translation(100, 100, 0));
    EXPECT_EQ(*updates, 3) << "the anchor moved";
}

TEST_F(BufferTest, TheLabelFollowsItsResourceAndItsVisibility) {
    paint();
    const QRect before = m->getRect();
    // The buffer's resource field does not own the body, so this destroys it and the label loses
    // its anchor.
    body.reset();
    EXPECT_FALSE(m->getBody());
    EXPECT_EQ(m->getRect(), before) << "kept for picking";
    canvas.fill(Qt::transparent);
    paint();
    EXPECT_EQ(fillAt().alpha(), 0) << "no anchor, no label";
    EXPECT_TRUE(picked(before.center().x(), before.center().y())) << "still hit at its last place";
    {
        QPainter painter(&canvas);
        KGUI::Context ctx(view, painter, Ko::Matrix4x4T<float>());
        EXPECT_FALSE(m->getBSphere(ctx, true, true, true).valid);
    }
    RefT<Kest::Body> other(new Kest::Body());
    other->mat.set(translation(50, 60, 0));
    RefT<Kest::Frame> frame(new Kest::Frame());
    other->frames.add(ptr(frame));
    // The frame sits at 50 + 10 = 60 in x. The label is drawn there, while the bounding sphere
    // below uses the body's own 50.
    frame->matL.set(translation(10, 0, 0));
    buffer->resource.set(ptr(frame));
    ASSERT_TRUE(m->getBody() && m->getFrame());
    paint();
    EXPECT_EQ(m->getRect().left(), 60 - m->getRect().height() / 2) << "at the frame";
    EXPECT_TRUE(picked(m->getRect().center().x(), m->getRect().center().y()));
    EXPECT_FALSE(picked(before.center().x(), before.center().y()));
    {
        QPainter painter(&canvas);
        KGUI::Context ctx(view, painter, Ko::Matrix4x4T<float>());
        EXPECT_DOUBLE_EQ(m->getBSphere(ctx, true, false, false).centre.x, 50.0) << "at the body";
    }

    const QPoint inside = m->getRect().center();
    buffer->visible.set(false);
    EXPECT_FALSE(picked(inside.x(), inside.y()));
    EXPECT_FALSE(picked(inside.x(), inside.y(), Ko::Tesu::Kest::GL::HLModeSel));
    // Selection overrides visibility: the hidden label can be hit again, though only in the
    // selection pass.
    m->setHighlight(Ko::Tesu::Kest::GL::HLModeSel, true, false);
    EXPECT_TRUE(picked(inside.x(), inside.y(), Ko::Tesu::Kest::GL::HLModeSel));
}

} // namespace

namespace {

/// Two bodies and three buffers, the first two on the bodies, the third on
/// nothing.
struct ProjectTest : MirrorTest {
    RefT<Kest::Project> project{new Kest::Project()};
    // These vectors keep the objects alive; the project is only given pointers to them.
    std::vector<RefT<Kest::Body>> bodies;
    std::vector<RefT<Kest::Buffer>> buffers;
    RefT<KGUI::Project> m;
    ProjectTest() {
        for (int i = 0; i < 2; ++i) {
            bodies.emplace_back(new Kest::Body());
            // Bodies at x = 0 and x = 4, so a sphere around both has centre 2 and radius 2.
            bodies.back()->mat.set(translation(i * 4.0, 0, 0));
            project->bodies.add(ptr(bodies.back()));
        }
        for (int i = 0; i < 3; ++i) {
            buffers.emplace_back(new Kest::Buffer());
            if (i < 2) buffers.back()->resource.set(ptr(bodies[static_cast<std::size_t>(i)]));
            project->buffers.add(ptr(buffers.back()));
        }
        m = mirror<KGUI::Project>(project);
    }
    Ko::BSphereT<double> sphere(bool all, bool sel) {
        QPainter painter(&image);
        KGUI::Context ctx(view, painter, Ko::Matrix4x4T<float>());
        return m->getBSphere(ctx, all, sel, false);
    }
};

TEST_F(ProjectTest, ChildMirrorsFollowTheProjectsFields) {
    ASSERT_TRUE(m);
    ASSERT_EQ(m->getBodies().size(), 2u);
    ASSERT_EQ(m->getBuffers().size(), 3u);
    // One project, two bodies and three buffers.
    EXPECT_EQ(map.size(), 6u);
    const RefT<KGUI::Buffer> removed = m->getBuffers()[1];
    const RefT<KGUI::Buffer> last = m->getBuffers()[2];
    int* updates = count(*m);
    project->buffers.remove(1);
    // How many updates a removal sends is left open, so the checks below count from the value
    // reached here.
    EXPECT_GE(*updates, 1);
    ASSERT_EQ(m->getBuffers().size(), 2u);
    EXPECT_EQ(m->getBuffers()[1].get(), last.get());
    const int before = *updates;
    last->sigUpdate.emit(Ko::SigVoidData());
    EXPECT_EQ(*updates, before + 1);
    removed->sigUpdate.emit(Ko::SigVoidData());
    EXPECT_EQ(*updates, before + 1);
    bodies[0]->mat.set(translation(1, 0, 0));
    EXPECT_GT(*updates, before + 1) << "a body's update reaches the project";
}

TEST_F(ProjectTest, HighlightingAndSpheresGoThroughTheLabels) {
    view.drawModes.set(KGUI::View3d::DrawModeBuffers);
    // Selecting the project with its children leaves the labels alone, while clearing it further
    // down with the same last argument does reach them.
    m->setHighlight(Ko::Tesu::Kest::GL::HLModeSel, true, true);
    for (const auto& b : m->getBuffers()) EXPECT_FALSE(b->isHighlighted());
    m->getBuffers()[0]->setHighlight(Ko::Tesu::Kest::GL::HLModeSel, true, false);
    // The third buffer has no resource and so no position. Only the first one counts, and a single
    // anchor gives radius 0.
    m->getBuffers()[2]->setHighlight(Ko::Tesu::Kest::GL::HLModeSel, true, false);
    EXPECT_TRUE(sphere(false, true).valid);
    EXPECT_DOUBLE_EQ(sphere(false, true).radius, 0.0) << "the unanchored label does not count";
    m->setHighlight(Ko::Tesu::Kest::GL::HLModeSel, false, true);
    for (const auto& b : m->getBuffers()) EXPECT_FALSE(b->isHighlighted());

    const Ko::BSphereT<double> s = sphere(true, false);
    ASSERT_TRUE(s.valid);
    EXPECT_DOUBLE_EQ(s.centre.x, 2.0);
    EXPECT_DOUBLE_EQ(s.radius, 2.0);
    // Only buffers are drawn in this mode, so with all labels hidden the two bodies, still
    // visible, do not bring the sphere back.
    for (const auto& b : buffers) b->visible.set(false);
    EXPECT_FALSE(sphere(true, false).valid);
}

TEST_F(ProjectTest, WithoutBufferDrawingOnlySelectedLabelsArePainted) {
    view.drawModes.set(KGUI::View3d::DrawModes(0));
    QImage canvas(200, 100, QImage::Format_ARGB32);
    canvas.fill(Qt::transparent);
    m->getBuffers()[0]->setHighlight(Ko::Tesu::Kest::GL::HLModeSel, true, false);
    QPainter painter(&canvas);
    KGUI::Context ctx(view, painter, Ko::Matrix4x4T<float>());
    // Scales by 40 and shifts by (20, 50): the bodies land at x = 20 and x = 180, both on the 200
    // pixel canvas. The second label is thus left out for not being selected, not for its place.
    ctx.screenMat = Ko::Matrix4x4T<float>(40, 0, 0, 20, 0, 40, 0, 50, 0, 0, 1, 0, 0, 0, 0, 1);
    m->paint(ctx);
    ctx.setHLMode(Ko::Tesu::Kest::GL::HLModeSel, Ko::Matrix4x4T<float>());
    m->paintHL(ctx);
    painter.end();
    EXPECT_GT(m->getBuffers()[0]->getRect().width(), 0);
    EXPECT_EQ(m->getBuffers()[1]->getRect().width(), 0) << "never laid out: not painted";
}

// ---- drop -------------------------------------------------------------------

struct DropTest : ::testing::Test {
    RefT<Kest::Body> holder{new Kest::Body()};
    // Both fields are built on the holder, which must therefore be declared before them. The test
    // never deletes them, and they outlast the temporary references passed to drop().
    Ko::Kest::FieldPtr* single = new Ko::Kest::FieldPtr(*holder, "single");
    Ko::Kest::MFieldPtrs* multi = new Ko::Kest::MFieldPtrs(*holder, "multi");
    RefT<Kest::Body> a{new Kest::Body()}, b{new Kest::Body()}, c{new Kest::Body()};
    std::vector<RefT<Ko::Kest::Object>> ab{RefT<Ko::Kest::Object>(a), RefT<Ko::Kest::Object>(b)};
};

TEST_F(DropTest, OnlyMoveAndLinkLinkObjectsIntoPointerFields) {
    int replaces = 0;
    Ko::Signal::Connection counter = multi->sigReplace.connect([&](const auto&) { ++replaces; });
    KGUI::drop(Qt::CopyAction, ab, RefT<Ko::Kest::Field>(single), 0);
    EXPECT_FALSE(single->get());
    KGUI::drop(Qt::CopyAction, ab, RefT<Ko::Kest::Field>(multi), 0);
    EXPECT_EQ(multi->getNum(), 0u);
    EXPECT_EQ(replaces, 0);
    // Refuses the first object only. The drop must survive the exception and go on to the next
    // object, so the field ends up with b.
    Ko::Signal::Connection veto = single->sigCanSet.connect([&](const auto& data) {
        if (data.value.get() == a.get()) throw Ko::Kest::ErrorFieldLocked(*single);
    });
    KGUI::drop(Qt::LinkAction, ab, RefT<Ko::Kest::Field>(single), 0);
    EXPECT_EQ(single->get().get(), b.get());
    veto.disconnect();

    multi->add(ptr(c));
    // Starts the count again after the add above, so that only the drop is measured.
    replaces = 0;
    KGUI::drop(Qt::MoveAction, ab, RefT<Ko::Kest::Field>(multi), 0);
    EXPECT_EQ(replaces, 1) << "one replace for all objects";
    ASSERT_EQ(multi->getNum(), 3u);
    EXPECT_EQ(multi->get(0).get(), a.get());
    EXPECT_EQ(multi->get(1).get(), b.get());
    EXPECT_EQ(multi->get(2).get(), c.get());
    // Back to c alone, so that an insert at index 99 can be seen to land behind it: c, a, b.
    multi->set(std::vector<Ko::PtrT<Ko::Kest::Object>>{ptr(c)});
    KGUI::drop(Qt::LinkAction, ab, RefT<Ko::Kest::Field>(multi), 99);
    ASSERT_EQ(multi->getNum(), 3u);
    EXPECT_EQ(multi->get(0).get(), c.get()) << "beyond the end: at the end";
    EXPECT_EQ(multi->get(2).get(), b.get());
    // The slot refers to a local of this test, while the field lives on in the fixture.
    counter.disconnect();
}

TEST_F(DropTest, ThePathFormActsOnFieldPathsOnly) {
    Ko::Kest::Path fieldPath(*holder);
    fieldPath.pushField(*single);
    const std::vector<Ko::Kest::Path> objectOnly{Ko::Kest::Path(*holder)};
    // Neither of these two calls may link anything: the first differs from the working call below
    // only in its flag, the second only in a path that ends at the object instead of a field.
    KGUI::drop(Qt::LinkAction, ab, true, {fieldPath}, 0);
    KGUI::drop(Qt::LinkAction, ab, false, objectOnly, 0);
    EXPECT_FALSE(single->get());
    KGUI::drop(Qt::LinkAction, ab, false, {fieldPath}, 0);
    // With nothing refused, a single pointer field takes the first object of the list.
    EXPECT_EQ(single->get().get(), a.get());
}

} // namespace
