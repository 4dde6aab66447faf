// The editor grid drawer with GL: the cartesian grid inside its box, the
// polar disc face-on for each normal, rebuilds only when the placement
// changes, and drawing again after release.
#include <koTest/GLRecorder.h>
#include <koTesuKestGL/Grid.h>

#include "support/GLView.h"
#include "support/KestGLTest.h"

#include <gtest/gtest.h>

namespace {

using namespace KoKestGLTest;
using KoTest::GLRecorder;
using Deg = Ko::DegreeT<double>;

TEST(GridGL, DrawnWhereAndWhenAsked) {
    GLView view(-4, 4, -4, 4);
    KGL::ClassMap map;
    RefT<KGL::Grid> grid(new KGL::Grid(map));
    grid->incGLRef();
    GLRecorder rec;
    const auto draw = [&] {
        view.hud(0x200);
        grid->renderHUD(view.ctx);
    };
    grid->setBox(Ko::BBoxT<double>(V(-2, -1, 0), V(2, 1, 0)));
    draw();
    EXPECT_FALSE(view.drawnIn(-4, -4, 4, 4)) << "no type, no grid";

    // Cartesian: the box and a fading border of one unit, nothing beyond.
    grid->setType(KGL::Grid::TypeCart);
    draw();
    EXPECT_NE(view.at(0.3, 0.3), view.background);
    EXPECT_NE(view.at(1.8, -0.8), view.background);
    EXPECT_FALSE(view.drawnIn(3.2, -4, 4, 4));
    EXPECT_FALSE(view.drawnIn(-4, 2.2, 4, 4));
    EXPECT_FALSE(view.drawnIn(-4, -4, -3.2, 4));

    // Only the frame leaves the geometry as it is; every other setter
    // rebuilds it (through a mapping) at the next draw.
    struct Change {
        const char* what;
        std::function<void()> apply;
        int maps;
    };
    const Change changes[] = {
        {"frame",
         [&] {
             grid->setOrig(M::makeTranslation({0.5, 0, 0}));
         },
         0},
        {"box", [&] { grid->setBox(Ko::BBoxT<double>(V(-2, -1, 0), V(2, 1.5, 0))); }, 1},
        {"pivot", [&] { grid->setPivot(V(0, 0, 0.5)); }, 1},
        {"cell size", [&] { grid->setD(0.5); }, 1},
        {"normal", [&] { grid->setNormal(Ko::AxisZ); }, 1},
        {"type", [&] { grid->setType(KGL::Grid::TypeCart); }, 1},
        {"nothing", [] {}, 0},
    };
    for (const Change& c : changes) {
        c.apply();
        const int before = rec.bufferMaps();
        draw();
        EXPECT_EQ(rec.bufferMaps() - before, c.maps) << c.what;
    }
    EXPECT_NE(view.at(1.8 + 0.5, 1.3), view.background) << "moved by the frame, grown by the box";

    // Polar, for each normal: face-on in a frame that turns the normal onto
    // the view's z, edge-on (nothing) without it.
    grid->setType(KGL::Grid::TypePolar);
    grid->setBox(Ko::BBoxT<double>(V(0, 0, 0), V(1, 1, 1)));
    const M faceOn[] = {M::makeRotation({0, 1, 0}, Deg(-90)), M::makeRotation({1, 0, 0}, Deg(90)), M()};
    for (const Ko::AxisId normal : {Ko::AxisX, Ko::AxisY, Ko::AxisZ}) {
        grid->setNormal(normal);
        grid->setOrig(faceOn[normal]);
        draw();
        // The disc's radius is the box's diagonal, √3.
        EXPECT_NE(view.at(0.4, 0.6), view.background) << normal;
        EXPECT_FALSE(view.drawnIn(2, -4, 4, 4)) << normal;
        if (normal == Ko::AxisZ) continue;
        grid->setOrig(M());
        draw();
        EXPECT_FALSE(view.drawnIn(-4, -4, 4, 4)) << normal;
    }

    // Released, the grid is made again at the next draw.
    grid->decGLRef();
    EXPECT_EQ(map.release(), 0u);
    EXPECT_TRUE(rec.liveBuffers().empty());
    EXPECT_TRUE(rec.liveVertexArrays().empty());
    grid->incGLRef();
    for (const KGL::Grid::Type type : {KGL::Grid::TypePolar, KGL::Grid::TypeCart}) {
        grid->setType(type);
        draw();
        EXPECT_NE(view.at(0.4, 0.6), view.background) << type;
    }
    grid->decGLRef();
    map.release();
    view.gl().expectNoGLError();
}

} // namespace
