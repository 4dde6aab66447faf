// The view toolbar driving a simulation view that draws: the sky box loaded
// from a folder into the view's cube map, and in the player, over the sample
// trace, zoom to fit, visibility and draw modes changing what is drawn.
#include "support/PlyApp.h"
#include "support/SkyBoxFiles.h"

#include <koTesuPly/toolbar/View3dToolbar.h>

#include <koGL/GL.h>
#include <koGUI/AppHelpers.h>
#include <koTest/QtApp.h>
#include <koTest/ScratchDir.h>
#include <koTest/ScratchFile.h>

#include <QtGui/QImage>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QVBoxLayout>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using Ko::Tesu::Sim::GUI::View3d;
using Ko::Tesu::Sim::GUI::View3dToolbar;

class SkyBoxView : public View3d {
public:
    /// The first texel of each cube-map face, in the order of loadSkyBox;
    /// {-1, -1, -1} for a face without an image.
    std::array<std::array<int, 3>, 6> readFaces() {
        static const GLenum faces[6] = {GL_TEXTURE_CUBE_MAP_POSITIVE_Y, GL_TEXTURE_CUBE_MAP_POSITIVE_Z,
                                        GL_TEXTURE_CUBE_MAP_POSITIVE_X, GL_TEXTURE_CUBE_MAP_NEGATIVE_Z,
                                        GL_TEXTURE_CUBE_MAP_NEGATIVE_X, GL_TEXTURE_CUBE_MAP_NEGATIVE_Y};
        std::array<std::array<int, 3>, 6> result;
        makeCurrent();
        glBindTexture(GL_TEXTURE_CUBE_MAP, getSkyBoxTex());
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        for (int i = 0; i < 6; ++i) {
            GLint width = 0;
            glGetTexLevelParameteriv(faces[i], 0, GL_TEXTURE_WIDTH, &width);
            std::vector<std::uint8_t> texels(std::size_t(width > 0 ? width * width * 3 : 3));
            if (width > 0) glGetTexImage(faces[i], 0, GL_RGB, GL_UNSIGNED_BYTE, texels.data());
            result[std::size_t(i)] =
                width > 0 ? std::array<int, 3>{texels[0], texels[1], texels[2]} : std::array<int, 3>{-1, -1, -1};
        }
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glBindTexture(GL_TEXTURE_CUBE_MAP, 0);
        doneCurrent();
        return result;
    }
    GLuint skyBoxTex() const { return getSkyBoxTex(); }
};

std::array<int, 3> rgb(const QColor& c) { return {c.red(), c.green(), c.blue()}; }

bool near(const std::array<int, 3>& a, const std::array<int, 3>& b) {
    for (int i = 0; i < 3; ++i)
        if (a[std::size_t(i)] - b[std::size_t(i)] > 8 || b[std::size_t(i)] - a[std::size_t(i)] > 8) return false;
    return true;
}

std::string str(const std::array<int, 3>& c) {
    return std::to_string(c[0]) + "," + std::to_string(c[1]) + "," + std::to_string(c[2]);
}

/// Types a folder's path into `edit` and ends it with Return. QTest::keyClicks
/// knows the keys of ASCII alone and aborts on any other letter, and the path
/// lies under whatever TMPDIR the run has ("/tmp/kö"): such a letter comes as
/// a key press that carries its text, as a keyboard layout delivers it.
void typeInto(QWidget& edit, const std::string& text) {
    QTest::keyClick(&edit, Qt::Key_A, Qt::ControlModifier);
    for (const uint code : QString::fromStdString(text).toUcs4()) {
        if (code < 0x80)
            QTest::keyClick(&edit, char(code));
        else
            QTest::sendKeyEvent(QTest::Click, &edit, Qt::Key_unknown, QString::fromUcs4(&code, 1), Qt::NoModifier);
    }
    QTest::keyClick(&edit, Qt::Key_Return);
}

} // namespace

TEST(View3dToolbarXvfb, SkyBoxFolderFillsTheCubeMap) {
    KoTest::qtApp();
    Ko::GUI::setAppIconDir(KO_BIN_DIR "/icons");
    PlyTest::initImageImporters();
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    View3dToolbar toolbar;
    SkyBoxView view;
    layout->addWidget(&toolbar, 0);
    layout->addWidget(&view, 1);
    window.resize(900, 400);
    toolbar.set(Ko::RefT<Ko::Object>(view));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QApplication::processEvents();
    Q_EMIT toolbar.pageChooser.activated(6);
    View3dToolbar::BackgroundPage& page = toolbar.pageBackground;
    Q_EMIT page.comboClearMode.activated(int(View3d::SkyBox));
    ASSERT_EQ(view.clearMode.get(), View3d::SkyBox);
    ASSERT_TRUE(page.editSkyBoxDir.isEnabled());

    const QColor colors[6] = {Qt::red, Qt::green, Qt::blue, Qt::yellow, Qt::cyan, Qt::magenta};
    ScratchDir faces;
    // The first of a face's files in name order wins: "top.png" before
    // "topaz.jpg"; "background.png" is the back face; a broken "bottom.png"
    // is reported and "bottom2.png" taken.
    ASSERT_TRUE(PlyTest::writeFace(faces / "top.png", colors[0]));
    ASSERT_TRUE(PlyTest::writeFace(faces / "topaz.jpg", Qt::white));
    ASSERT_TRUE(PlyTest::writeFace(faces / "front.jpg", colors[1]));
    ASSERT_TRUE(PlyTest::writeFace(faces / "right.png", colors[2]));
    ASSERT_TRUE(PlyTest::writeFace(faces / "background.png", colors[3]));
    ASSERT_TRUE(PlyTest::writeFace(faces / "left.png", colors[4]));
    ASSERT_TRUE(KoTest::writeFile(faces / "bottom.png", "\x89PNG\r\n\x1a\n truncated"));
    ASSERT_TRUE(PlyTest::writeFace(faces / "bottom2.png", colors[5]));
    testing::internal::CaptureStdout();
    typeInto(page.editSkyBoxDir.guiLineEdit, faces.path());
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(page.editSkyBoxDir.getAbsFilePath(), faces.path());
    EXPECT_NE(printed.find("ERROR"), std::string::npos) << printed;
    EXPECT_NE(printed.find("bottom.png"), std::string::npos) << printed;
    ASSERT_NE(view.skyBoxTex(), 0u);
    auto read = view.readFaces();
    for (int i = 0; i < 6; ++i)
        EXPECT_TRUE(near(read[std::size_t(i)], rgb(colors[i])))
            << View3dToolbar::skyBoxFaces[i] << ": " << str(read[std::size_t(i)]);

    // A folder with one face file changes that face alone, one without any
    // changes none.
    ScratchDir oneFace, noFaces;
    ASSERT_TRUE(PlyTest::writeFace(oneFace / "left_side.png", Qt::white));
    ASSERT_TRUE(PlyTest::writeFace(noFaces / "sky.png", Qt::white));
    ASSERT_TRUE(PlyTest::writeFace(noFaces / "Top.png", Qt::white));
    typeInto(page.editSkyBoxDir.guiLineEdit, oneFace.path());
    read = view.readFaces();
    EXPECT_TRUE(near(read[4], rgb(Qt::white))) << str(read[4]);
    EXPECT_TRUE(near(read[0], rgb(colors[0]))) << str(read[0]);
    typeInto(page.editSkyBoxDir.guiLineEdit, noFaces.path());
    EXPECT_EQ(view.readFaces(), read);
}

TEST(View3dToolbarXvfb, DrivesThePlayersView) {
    PlyTest::App app;
    Ko::Tesu::AppContext& ctx = *app.ctx;
    View3dToolbar& t = ctx.viewToolbar;
    EXPECT_EQ(ctx.rightLayout.indexOf(&t), 0);
    EXPECT_EQ(ctx.rightLayout.indexOf(&ctx.view3d), 1);
    EXPECT_EQ(ctx.rightLayout.stretch(0), 0);
    EXPECT_EQ(ctx.rightLayout.stretch(1), 1);
    EXPECT_EQ(t.view.get(), &ctx.view3d);
    EXPECT_TRUE(t.isVisible());
    EXPECT_TRUE(t.actZoomToFit.QAction::isEnabled());
    // Small frames draw fast on the software renderer.
    ctx.mainWindow.resize(480, 360);

    // Moves of the camera end at their first step.
    ctx.view3d.timeZoomTo.set(0);
    ctx.runCmd([&] { ctx.loadFile(PlyTest::samplePath()); });
    ASSERT_TRUE(ctx.simManager.get());
    const auto frame = [&] {
        QApplication::processEvents();
        return ctx.view3d.grabFramebuffer();
    };
    // The load fits the cell into the view.
    ASSERT_TRUE(PlyTest::spinUntil([&] {
        return ctx.simManager.get()->simState.get() == Ko::Tesu::PlyReadManager::State::Idle &&
               !ctx.firstUpdateConn.isConnected() && ctx.view3d.matCam.get() != Ko::Matrix4x4T<double>();
    }));
    const Ko::Matrix4x4T<double> fitted = ctx.view3d.matCam.get();
    const QImage bodies = frame();

    // Zoom to fit from a camera far away, looking the same way, comes back.
    const auto far = Ko::Matrix4x4T<double>::makeTranslation(Ko::Vector3T<double>(0, 0, 1e5));
    ctx.view3d.matCam.set(far);
    EXPECT_NE(frame(), bodies);
    t.actZoomToFit.trigger();
    ASSERT_TRUE(PlyTest::spinUntil([&] { return ctx.view3d.matCam.get() != far; }));
    EXPECT_EQ(ctx.view3d.matCam.get(), fitted);
    EXPECT_EQ(frame(), bodies);

    // Toggle visibility hides every body and shows them again.
    t.actToggleVisibility.trigger();
    EXPECT_NE(frame(), bodies);
    t.actToggleVisibility.trigger();
    EXPECT_EQ(frame(), bodies);

    // Without the bodies' draw mode they are not drawn either.
    t.tglBodies.trigger();
    EXPECT_EQ(unsigned(ctx.view3d.drawModes.get()) & 1u, 0u);
    EXPECT_NE(frame(), bodies);
    t.tglBodies.trigger();
    EXPECT_EQ(frame(), bodies);
}
