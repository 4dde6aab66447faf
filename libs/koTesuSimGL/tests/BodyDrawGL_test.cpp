// Body drawing through the whole frame, by the centre pixel of a unit cube:
// selection and simulation tints, hover on top, the outline of a hidden
// selected body, transparency by alpha and by material.
#include "support/SimGLTest.h"

#include <gtest/gtest.h>

namespace {

using namespace KoSimGLTest;
using KoTest::RGBA;

struct BodyDraw : ::testing::Test {
    Cube cube = makeCube();
    Cube glass = makeCube(V(0.2, 0.8, 0.2), 0.5);
    Cell cell;
    View view;

    void show() {
        view.project.set(RefT<Sim::Project>(&cell.project));
        view.project.update();
    }
    SGL::Body& glOf(const RefT<Sim::Body>& b) {
        return static_cast<SGL::Body&>(*view.project.find(static_cast<const Sim::Node*>(b.get())));
    }
    RGBA centre() const { return view.gl.pixel(32, 32); }
};

TEST_F(BodyDraw, TintsHoverOutlineAndTransparency) {
    RefT<Sim::Body> body = cell.body("body", cube.proto);
    show();
    SGL::Body& gl = glOf(body);
    const RGBA bg = rgba(Background), hl0 = rgba(ColorHL0), hl1 = rgba(ColorHL1);

    view.draw();
    const RGBA p0 = centre();
    EXPECT_FALSE(near(p0, bg));
    EXPECT_EQ(view.gl.pixel(20, 32), bg);

    const Ko::Vector3T<float> k(0.0f, 0.0f, 1.0f);
    const RGBA kc{0, 0, 255, 255};
    struct Case {
        const char* what;
        bool selected;
        bool highlight;
        float mix;
        RGBA expected;
    };
    const Case cases[] = {
        {"selected", true, false, 1.0f, mix(0.5, p0, 0.5, hl0)},
        {"selected with highlight", true, true, 1.0f, mix(0.5, p0, 0.25, kc, 0.25, hl0)},
        {"highlight only, mix 0.25", false, true, 0.25f, mix(0.75, p0, 0.25, kc)},
        {"plain again", false, false, 1.0f, p0},
    };
    cell.write(body->getStateColorHighlight(), k);
    for (const Case& c : cases) {
        gl.setHighlight(KGL::HLModeSel, c.selected, false);
        cell.write(body->getStateHighlight(), c.highlight);
        cell.write(body->getStateMixHighlight(), c.mix);
        // Only the tint: no outline pass.
        view.draw(Frame{0x1, 0, 0});
        EXPECT_TRUE(near(centre(), c.expected))
            << c.what << " " << int(centre()[0]) << "," << int(centre()[1]) << "," << int(centre()[2]);
    }
    cell.write(body->getStateHighlight(), false);

    // A plain body drawn after a selected one shows its own colour.
    RefT<Sim::Body> left = cell.body("left", cube.proto, M::makeTranslation({-1, 0, 0}));
    RefT<Sim::Body> right = cell.body("right", cube.proto, M::makeTranslation({1, 0, 0}));
    show();
    glOf(left).setHighlight(KGL::HLModeSel, true, false);
    view.draw(Frame{0x1, 0, 0});
    EXPECT_TRUE(near(view.gl.pixel(48, 32), p0));
    EXPECT_TRUE(near(view.gl.pixel(16, 32), mix(0.5, p0, 0.5, hl0)));
    glOf(left).setHighlight(KGL::HLModeSel, false, false);
    cell.project.removeBody(left);
    cell.project.removeBody(right);

    // Hovered behind an occluder: drawn on top, half mixed with HL1.
    RefT<Sim::Body> occluder = cell.body("occluder", cube.proto, M::makeTranslation({0, 0, 2}));
    show();
    gl.setHighlight(KGL::HLModeHover, true, false);
    view.draw();
    EXPECT_TRUE(near(centre(), mix(0.5, p0, 0.5, hl1))) << int(centre()[2]);
    gl.setHighlight(KGL::HLModeHover, false, false);
    cell.project.removeBody(occluder);
    show();

    // Hidden and selected: nothing inside, the mode-0 outline around.
    cell.write(body->getStateVisible(), false);
    gl.setHighlight(KGL::HLModeSel, true, false);
    view.draw();
    EXPECT_EQ(centre(), bg);
    bool outlined = false;
    for (int x = 21; x <= 23; ++x) outlined = outlined || near(view.gl.pixel(x, 32), hl0);
    EXPECT_TRUE(outlined);
    gl.setHighlight(KGL::HLModeSel, false, false);
    cell.write(body->getStateVisible(), true);

    // Alpha 0.5 blended over the background in the transparent pass.
    cell.write(body->getStateAlpha(), 0.5f);
    view.draw(Frame{0x1, 0, 0, false, 1});
    EXPECT_TRUE(nearRGB(centre(), mix(0.5, p0, 0.5, bg))) << str(centre()) << " " << str(p0);
    cell.write(body->getStateAlpha(), 1.0f);

    // A transparent material at alpha 1 is drawn in the blended pass only.
    cell.project.removeBody(body);
    RefT<Sim::Body> pane = cell.body("pane", glass.proto);
    show();
    view.draw(Frame{0x1, 0, 0, false, 0});
    const RGBA p0Glass = centre();
    view.draw(Frame{0x1, 0, 0, false, 1});
    EXPECT_TRUE(nearRGB(centre(), mix(0.5, p0Glass, 0.5, bg)))
        << int(p0Glass[0]) << "," << int(p0Glass[1]) << "," << int(p0Glass[2]) << " " << int(centre()[0]) << ","
        << int(centre()[1]) << "," << int(centre()[2]);
}

} // namespace
