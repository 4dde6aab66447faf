// The buffer node: box arithmetic, label texts, the normal and highlighted
// looks painted into an image, and picking by the last painted box.
#include "support/SimGUITest.h"

#include <koKestGUI/ObjectIconDB.h>
#include <koTest/QtApp.h>
#include <koTesuKest/automation/Buffer.h>
#include <koTesuSim/core/SrcRef.h>
#include <koTesuSimGUI/Buffer.h>
#include <koTesuSimGUI/Scene.h>

#include <gtest/gtest.h>

#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QPixmap>
#include <QtWidgets/QApplication>

namespace {

namespace Sim = Ko::Tesu::Sim;
namespace SG = Ko::Tesu::Sim::GUI;
using Ko::RefT;
using KoSimGUITest::Cell;
using KoSimGUITest::TestView;
using KoSimGUITest::V;

// Frame 1 and margin 2 on both sides give 6, so the width is 60 + 16 + 2 + 6 = 84 and the height
// is 16 + 6 = 22, as the icon is taller than the text's 15. The baseline is the text's rise plus
// 6: 12 + 6 = 18.
TEST(BufferBox, SizeAndBaselineFromTheTextRectangle) {
    const SG::Buffer::LabelBox box = SG::Buffer::measureBox(QRect(0, -12, 60, 15), 2, 2, 16, 1);
    EXPECT_EQ(box.width, 84);
    EXPECT_EQ(box.height, 22);
    EXPECT_EQ(box.baseline, 18);
    // A text taller than the icon sets the height.
    const SG::Buffer::LabelBox tall = SG::Buffer::measureBox(QRect(0, -20, 10, 25), 2, 2, 16, 1);
    // Here the text's 25 exceeds the icon's 16: 25 + 6 = 31, and the baseline is 20 + 6 = 26.
    EXPECT_EQ(tall.height, 31);
    EXPECT_EQ(tall.baseline, 26);
}

/// World coordinates at z = −1 of window pixel (px, py) of the fixture's
/// 640 × 480 view.
V atPixel(double px, double py) { return V((px - 320.0) / 320.0, (240.0 - py) / 240.0, -1.0); }

// One buffer on a resource frame, painted into an image that starts out black, so any other colour
// shows that something was drawn. The member order matters: the cell comes before the resource
// made from it, and the resource before the buffer that stands on it.
struct BufferNode : ::testing::Test {
    QApplication& app = KoTest::qtApp();
    TestView view;
    QImage image{640, 480, QImage::Format_ARGB32};
    Cell cell;
    // Pixel (200, 100) maps to x = -120 / 320 = -0.375 and y = 140 / 240, about 0.583.
    RefT<Sim::Body> resource = cell.body("R", Sim::RoleResource, atPixel(200, 100));
    RefT<Sim::Buffer> simBuffer = cell.buffer("Buffer1", resource);
    SG::Project scene;
    SG::Buffer* node = nullptr;

    BufferNode() {
        scene.set(cell.ref());
        // Has to follow set and precede the list access, as node points into the updated scene.
        scene.update();
        node = scene.getBufferList().getFirst().get();
        image.fill(Qt::black);
    }
    // A negative hlMode runs the normal pass, any other value the highlight pass of that mode. The
    // painter ends with the call, so the image can be read afterwards.
    void paint(unsigned modes = SG::SceneView::DrawModeAll, int hlMode = -1) {
        QPainter painter(&image);
        const Ko::Matrix4x4T<float> mat = view.mat();
        SG::Context ctx(view, painter, mat, modes);
        if (hlMode < 0) {
            node->paint(ctx);
        } else {
            ctx.setHLMode(hlMode);
            node->paintHL(ctx);
        }
    }
    bool painted(int x, int y) const { return image.pixel(x, y) != QColor(Qt::black).rgb(); }
    size_t pick(int x, int y, int hlMode = -1, bool buffers = true) {
        SG::Pick::Context ctx(view, buffers, false);
        ctx.hlMode = hlMode;
        SG::NodeHits hits;
        node->pick(x, y, ctx, hits);
        return hits.size();
    }
    // Tests write changed states at the step after the manager's current one.
    Sim::Step nextStep() const { return Sim::Step(cell.manager.getStep().get() + 1); }
};

TEST_F(BufferNode, BoxSitsHalfItsHeightLeftOfAndAboveTheFrame) {
    paint();
    const int half = node->getBoxHeight() / 2;
    EXPECT_EQ(node->getBoxX(), 200 - half);
    EXPECT_EQ(node->getBoxY(), 100 - half);
    // The right side is 24, the width of frame, margins, gap and icon; more than that means the
    // label takes up room as well.
    EXPECT_GT(node->getBoxWidth(), 3 * 2 + 2 + 16);
    EXPECT_TRUE(painted(node->getBoxX() + node->getBoxWidth() / 2, 100));
}

TEST_F(BufferNode, LabelWithAndWithoutTheTypeAndFixedAtFirstPaint) {
    view.typeName.set(true);
    paint();
    EXPECT_EQ(node->getText(), QString("TesuBuffer 'Buffer1'"));
    simBuffer->getStateName().set(nextStep(), std::string("Renamed"));
    scene.update();
    // The second paint comes after the rename and the scene update, yet the label from the first
    // paint must remain.
    paint();
    EXPECT_EQ(node->getText(), QString("TesuBuffer 'Buffer1'"));

    // The fixture's label is already fixed by now, so the form without the type needs a buffer
    // that has not been painted.
    Cell other;
    auto r = other.body("R", Sim::RoleResource, atPixel(200, 100));
    other.buffer("Buffer1", r);
    SG::Project otherScene;
    otherScene.set(other.ref());
    otherScene.update();
    view.typeName.set(false);
    QPainter painter(&image);
    const Ko::Matrix4x4T<float> mat = view.mat();
    SG::Context ctx(view, painter, mat, SG::SceneView::DrawModeAll);
    otherScene.paint(ctx);
    EXPECT_EQ(otherScene.getBufferList().getFirst()->getText(), QString("'Buffer1'"));
}

TEST_F(BufferNode, SelectedIsLeftToTheHighlightPass) {
    node->setHighlight(0, true);
    paint();
    // The image needs no clearing before the next paint, because this pass drew nothing.
    EXPECT_FALSE(painted(200, 100));
    paint(SG::SceneView::DrawModeAll, 0);
    EXPECT_TRUE(painted(200, 100));

    // Selected and hovered: the hover pass paints it, the selection pass not.
    image.fill(Qt::black);
    node->setHighlight(1, true);
    // The buffer now carries both highlights, and mode 1 takes precedence over mode 0.
    paint(SG::SceneView::DrawModeAll, 0);
    EXPECT_FALSE(painted(200, 100));
    paint(SG::SceneView::DrawModeAll, 1);
    EXPECT_TRUE(painted(200, 100));
}

TEST_F(BufferNode, HiddenBuffersPaintNothingUnlessHighlighted) {
    paint(SG::SceneView::DrawModeBodies);
    EXPECT_FALSE(painted(200, 100));
    // Nothing has been painted yet and buffers are excluded from the pick, so there can be no hit.
    EXPECT_EQ(pick(200, 100, -1, false), 0u);
    node->setHighlight(0, true);
    paint(SG::SceneView::DrawModeBodies, 0);
    EXPECT_TRUE(painted(200, 100));
    // The highlight makes the buffer pickable in its own pass although the flag excludes buffers.
    EXPECT_EQ(pick(200, 100, 0, false), 1u);
    EXPECT_EQ(pick(200, 100, -1, true), 0u); // highlighted: not in the normal pass
    EXPECT_EQ(pick(200, 100, 1, true), 0u);  // not hovered
}

TEST_F(BufferNode, PickEdgesAndTheLastPaintedBox) {
    EXPECT_EQ(pick(200, 100), 0u); // never painted: no box
    paint();
    const int x = node->getBoxX();
    const int y = node->getBoxY();
    const int w = node->getBoxWidth();
    const int h = node->getBoxHeight();
    struct Case {
        int x, y;
        size_t hits;
    };
    // The box includes its left and top edges and excludes x + w and y + h: with x = 180 and w =
    // 100, pixel 279 hits and 280 misses.
    const Case cases[] = {{x, y, 1},    {x + w - 1, y + h - 1, 1}, {x + w, y, 0}, {x, y + h, 0}, {x - 1, y, 0},
                          {x, y - 1, 0}};
    for (const Case& c : cases) EXPECT_EQ(pick(c.x, c.y), c.hits) << c.x << ',' << c.y;

    // The frame moves behind the viewer: the box stays where it was.
    resource->getStateMat().set(nextStep(), Ko::Matrix4x4T<double>::makeTranslation(V(0, 0, 1)));
    // Cleared so that the check below sees this paint alone, not the box drawn earlier.
    image.fill(Qt::black);
    paint();
    EXPECT_FALSE(painted(200, 100));
    EXPECT_EQ(node->getBoxX(), x);
    // Picking goes by the stored box, so it still hits where nothing is drawn any more.
    EXPECT_EQ(pick(200, 100), 1u);
}

/// An icon table that gives every object a green square.
class GreenIconDB : public Ko::Kest::GUI::ObjectIconDB {
public:
    // Ignores the object; the pixmap is 16 pixels square, the icon size that the pixel checks rely
    // on.
    QIcon find(const RefT<Ko::Kest::Object>&) const override {
        QPixmap pixmap(16, 16);
        pixmap.fill(Qt::green);
        return QIcon(pixmap);
    }
};

TEST_F(BufferNode, IconSitsInsideFrameAndMargin) {
    view.setObjIconDB(RefT<Ko::Kest::GUI::ObjectIconDB>(new GreenIconDB()));
    RefT<Ko::Tesu::Kest::Buffer> model(new Ko::Tesu::Kest::Buffer());
    RefT<Sim::Buffer> withModel(new Sim::Buffer(cell.project, Sim::SrcRef(RefT<Ko::Kest::Object>(model)), "m", "M",
                                                Ko::PtrT<Sim::Body>(resource)));
    scene.update();
    // The fixture's node is the first in the list; the new buffer is expected at the end, which
    // the assertion confirms before any pixel is read.
    node = scene.getBufferList().getLast().get();
    ASSERT_EQ(node->getSimNode().get(), withModel.get());
    paint();
    const int x = node->getBoxX() + 1 + 2; // frame, then margin
    const int y = node->getBoxY() + 1 + 2;
    const QRgb green = QColor(Qt::green).rgb();
    EXPECT_EQ(image.pixel(x, y), green);
    // The icon covers offsets 0 to 15 from its corner, so +15 is still green, while -1 and +16 lie
    // outside.
    EXPECT_EQ(image.pixel(x + 15, y + 15), green);
    EXPECT_NE(image.pixel(x - 1, y), green);
    EXPECT_NE(image.pixel(x + 16, y + 15), green);
}

TEST_F(BufferNode, BoundingSphereByFlags) {
    paint();
    QPainter painter(&image);
    const Ko::Matrix4x4T<float> mat = view.mat();
    SG::Context shown(view, painter, mat, SG::SceneView::DrawModeAll);
    SG::Context hidden(view, painter, mat, SG::SceneView::DrawModeBodies);
    const Ko::BSphereT<double> all = node->getBSphere(shown, true, false, false);
    ASSERT_TRUE(all.valid);
    EXPECT_NEAR(all.centre.x, atPixel(200, 100).x, 1e-6);
    // The buffer counts as the single point of its frame, hence the radius of 0.
    EXPECT_EQ(all.radius, 0.0);
    // The first flag asks for nodes without highlight, and those follow the draw modes of the
    // context.
    EXPECT_FALSE(node->getBSphere(hidden, true, false, false).valid);
    // The other two flags ask for highlighted nodes, and this one has no highlight yet.
    EXPECT_FALSE(node->getBSphere(shown, false, true, true).valid);
    node->setHighlight(1, true);
    // Highlight 1 answers to the last flag alone, and it counts even where the draw modes hide
    // buffers.
    EXPECT_TRUE(node->getBSphere(hidden, false, false, true).valid);
    EXPECT_FALSE(node->getBSphere(hidden, false, true, false).valid);
}

} // namespace
