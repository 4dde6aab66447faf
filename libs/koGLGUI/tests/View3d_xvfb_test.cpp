// The 3-D view on an X server: repaints, camera, backgrounds, sky box, its
// GL objects over contexts and the frame buffer that the scene draws into.
#include <koGLGUI/View3d.h>

#include <koImage/Object.h>
#include <koMath3d/Degree.h>
#include <koTest/QtApp.h>
#include <koUtil/Error.h>

#include <gtest/gtest.h>

#include <QtGui/QImage>
#include <QtGui/QOpenGLContext>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QVBoxLayout>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Ko::Matrix4x4T;
using Ko::RefT;
using Ko::Vector3T;
using Ko::Vector4T;
using M = Matrix4x4T<double>;
using V = Vector3T<double>;
using Ko::GL::GUI::View3d;

// Runs the 3-D view on a real display and checks what it paints, when it repaints and which frame
// buffer its scene is drawn into. TestView stands in for a scene: its onRender draws nothing but
// counts the call and notes the frame buffer the view names and the one GL has bound, which the
// tests compare after a frame. Two ways lead to a frame: a changed property followed by event
// delivery, counted by countFrames, or a direct grabFramebuffer, whose image is probed pixel by
// pixel. A test that counts frames must first show the view and drain the pending paints, or these
// would be counted too.
class TestView : public View3d {
public:
    // The fixed size lets tests probe pixels such as (32, 32) and (32, 63) directly. Inside a
    // layout the layout decides the size instead.
    explicit TestView(QWidget* parent = nullptr) : View3d(parent) { resize(64, 64); }
    // Released here, while the object is still a TestView: in a base class destructor virtual
    // calls no longer reach overrides of the derived class.
    ~TestView() override { releaseGL(); }

    int renders = 0;
    // onRender throws only after its fields are written, so a failing frame still leaves its frame
    // buffer names for the test to compare.
    bool throwOnRender = false;
    bool emptyScene = false; //!< what isSceneEmpty answers
    // The name the view reports inside onRender. It must equal boundDuringRender, which is read
    // from GL itself; a difference means that the view reports a frame buffer the scene isn't
    // drawn into.
    GLuint fboDuringRender = 0;
    GLuint boundDuringRender = 0;

    GLuint defaultFBO() const { return getDefaultFBO(); }
    GLuint skyBoxTex() const { return getSkyBoxTex(); }

protected:
    void onRender() override {
        ++renders;
        fboDuringRender = getDefaultFBO();
        GLint bound = 0;
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &bound);
        boundDuringRender = GLuint(bound);
        if (throwOnRender) throw Ko::Error("render refused");
    }
    bool isSceneEmpty() const override { return emptyScene; }
};

// ASSERT_TRUE returns from this helper only: if the window isn't exposed in time, the test records
// a failure but its caller carries on.
void showAndWait(QWidget& w) {
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    QApplication::processEvents();
}

// Moves a view into another window, which gives it a new context.
void moveView(QWidget& view, QWidget& to) {
    // addWidget gives the view a new parent, so ownership passes to `to` as well. `to` must
    // already have a layout.
    to.layout()->addWidget(&view);
    showAndWait(to);
}

// Frames painted while the pending events are delivered.
int countFrames(TestView& view) {
    // Works on the difference, so earlier frames don't matter. The second processEvents catches a
    // paint that was only posted while the first one ran. Changes made before the call can share
    // one frame, so call this after each change that is to be judged alone.
    const int before = view.renders;
    QApplication::processEvents();
    QApplication::processEvents();
    return view.renders - before;
}

// Compares channel by channel and ignores alpha. With tolerance 3, a red of 252 passes for 255 and
// 251 fails.
bool near(QRgb pixel, const std::array<int, 3>& rgb, int tolerance = 3) {
    return std::abs(qRed(pixel) - rgb[0]) <= tolerance && std::abs(qGreen(pixel) - rgb[1]) <= tolerance &&
           std::abs(qBlue(pixel) - rgb[2]) <= tolerance;
}

std::string str(QRgb p) {
    return std::to_string(qRed(p)) + ", " + std::to_string(qGreen(p)) + ", " + std::to_string(qBlue(p));
}

// The view is not shown here, so these values must hold without a GL context. Other tests build on
// them: a setter only counts as a change if its value differs from the default.
TEST(View3dXvfb, Defaults) {
    KoTest::qtApp();
    TestView view;
    EXPECT_TRUE(view.showCoordSys.get());
    EXPECT_TRUE(view.fxaa.get());
    EXPECT_EQ(View3d::Gradient, view.clearMode.get());
    EXPECT_EQ(Vector4T<float>(0.525f, 0.733f, 0.851f, 1.0f), view.clearColor0.get());
    EXPECT_EQ(Vector4T<float>(1, 1, 1, 1), view.clearColor1.get());
    EXPECT_EQ(View3d::Head, view.lightMode.get());
    EXPECT_EQ(Vector3T<float>(0.4f, 0.4f, 0.4f), view.colorAmbientLight.get());
    EXPECT_EQ(Vector3T<float>(0.6f, 0.6f, 0.6f), view.colorDiffuseLight.get());
    EXPECT_EQ(Vector3T<float>(0.8f, 0.8f, 0.4f), view.colorSpecularLight.get());
    EXPECT_EQ(Vector3T<float>(-1, -1, -1), view.dirLight.get());
    EXPECT_EQ(M(), view.matCam.get());
    EXPECT_EQ(M(), view.matView.get());
    EXPECT_EQ(M(), view.matProj.get());
    EXPECT_EQ(V(), view.centerOrbit.get());
    EXPECT_EQ(10.0f, view.speedPanZoom.get());
    EXPECT_EQ(15.0f, view.speedRotKbd.get());
    EXPECT_EQ(1.0f, view.speedKbd.get());
    EXPECT_FALSE(view.swapOrbitPan.get());
    EXPECT_EQ(1.0, view.timeZoomTo.get());
    EXPECT_EQ(Qt::StrongFocus, view.focusPolicy());
}

TEST(View3dXvfb, RepaintOnlyOnARealChange) {
    KoTest::qtApp();
    TestView view;
    showAndWait(view);
    // Drains paints left over from showing the window; the counts below start from a quiet view.
    countFrames(view);
    // NaN compares unequal to itself, so setting it a second time still counts as a change and
    // must repaint, unlike the equal colour before it.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    view.clearColor0.set(view.clearColor0.get());
    EXPECT_EQ(0, countFrames(view)) << "same value";
    Vector4T<float> c = view.clearColor0.get();
    c.y = 0.5f;
    view.clearColor0.set(c);
    EXPECT_EQ(1, countFrames(view)) << "one component";
    view.dirLight.set(Vector3T<float>(nan, 0, 0));
    EXPECT_EQ(1, countFrames(view)) << "NaN";
    view.dirLight.set(Vector3T<float>(nan, 0, 0));
    EXPECT_EQ(1, countFrames(view)) << "NaN again";
    view.showCoordSys.set(false);
    EXPECT_EQ(0, countFrames(view)) << "showCoordSys";
    // Two settings at once are enough here, as the expected sum is zero frames.
    view.speedPanZoom.set(3);
    view.centerOrbit.set(V(1, 2, 3));
    EXPECT_EQ(0, countFrames(view)) << "navigation settings";
    // The default is true, so this is a real change. The same holds for the modes below, which
    // start as Gradient and Head.
    view.fxaa.set(false);
    EXPECT_EQ(1, countFrames(view)) << "fxaa";
    view.clearMode.set(View3d::Solid);
    EXPECT_EQ(1, countFrames(view)) << "clearMode";
    view.lightMode.set(View3d::Sun);
    EXPECT_EQ(1, countFrames(view)) << "lightMode";
    view.matProj.set(M::makeTranslation(V(0, 0, 1)));
    EXPECT_EQ(1, countFrames(view)) << "matProj";
}

// matCam and matView are inverses of each other, and setting one updates the other. The counters
// show that this coupling ends after one round instead of the two setters calling each other on
// and on.
TEST(View3dXvfb, CameraAndViewFollowEachOther) {
    KoTest::qtApp();
    TestView view;
    showAndWait(view);
    countFrames(view);
    int camSets = 0, viewSets = 0;
    view.matCam.sigSet.connect([&](const auto&) { ++camSets; });
    view.matView.sigSet.connect([&](const auto&) { ++viewSets; });
    // A rotation about a skew axis plus a translation, so that an inverse which merely transposes
    // or merely negates would fail the product check.
    M pose = M::makeRotation(V(1, 2, 3), Ko::DegreeT<double>(50));
    pose.setTranslation(V(4, -5, 6));
    view.matCam.set(pose);
    EXPECT_EQ(1, camSets);
    EXPECT_EQ(1, viewSets);
    const M product = view.matCam.get() * view.matView.get();
    // Camera times view must be the identity up to rounding.
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(M().m[i], product.m[i], 1e-12) << i;
    // Compared exactly, without the tolerance of the product: rounding must not creep into this
    // element.
    EXPECT_EQ(0.0, view.matView.get()(3, 0));
    // Two matrices changed, but only one frame is due.
    EXPECT_EQ(1, countFrames(view));
    // The same view matrix again: its signals, nothing else.
    const M viewMatrix = view.matView.get();
    view.matView.set(viewMatrix);
    EXPECT_EQ(1, camSets);
    // The setter signals even for an equal value, yet the camera isn't derived again. That is why
    // the pose below can be compared exactly: inverting the inverse would bring in rounding.
    EXPECT_EQ(2, viewSets);
    EXPECT_EQ(pose, view.matCam.get());
    EXPECT_EQ(0, countFrames(view));
    // And the other way round.
    view.matView.set(M::makeTranslation(V(0, 0, -7)));
    // A view matrix that moves the world by -7 along z belongs to a camera at +7, and this time
    // one set signals on both sides again.
    EXPECT_EQ(2, camSets);
    EXPECT_EQ(3, viewSets);
    EXPECT_EQ(M::makeTranslation(V(0, 0, 7)), view.matCam.get());
}

TEST(View3dXvfb, Backgrounds) {
    KoTest::qtApp();
    TestView view;
    view.clearColor0.set(Vector4T<float>(1, 0, 0, 1));
    view.clearColor1.set(Vector4T<float>(0, 0, 1, 1));
    showAndWait(view);
    for (const bool fxaa : {false, true}) {
        SCOPED_TRACE(fxaa ? "fxaa" : "no fxaa");
        view.fxaa.set(fxaa);
        // Both modes must fill with clearColor0 alone; a trace of the blue clearColor1 would show
        // in the middle pixel.
        for (const int mode : {0, 5}) {
            view.clearMode.set(View3d::ClearMode(mode));
            // Renders a frame at once and reads it back, so no events need to be delivered after
            // the setters.
            const QImage image = view.grabFramebuffer();
            EXPECT_TRUE(near(image.pixel(32, 32), {255, 0, 0})) << mode << ": " << str(image.pixel(32, 32));
        }
        view.clearMode.set(View3d::Gradient);
        const QImage image = view.grabFramebuffer();
        // The wider tolerance allows for pixel centres. On a linear ramp over 64 rows, row 0 is
        // sampled at 0.5 / 64, which gives about 253 red and 2 blue; row 32 at 32.5 / 64 gives
        // about 125 and 130, not exactly 127.
        EXPECT_TRUE(near(image.pixel(32, 0), {255, 0, 0}, 8)) << str(image.pixel(32, 0));
        EXPECT_TRUE(near(image.pixel(32, 63), {0, 0, 255}, 8)) << str(image.pixel(32, 63));
        EXPECT_TRUE(near(image.pixel(32, 32), {127, 0, 127}, 8)) << str(image.pixel(32, 32));
        // Rows are uniform.
        EXPECT_EQ(image.pixel(5, 20), image.pixel(60, 20));
    }
}

// `rgb` holds the rows without padding, 3 * w * h bytes from the top down, and its size isn't
// checked.
RefT<Ko::Image::Object> makeFace(int w, int h, const std::vector<std::uint8_t>& rgb, unsigned alignment) {
    RefT<Ko::Image::Object> image(new Ko::Image::Object(alignment, Ko::Image::ScanlineOrder::TopDown));
    image->set(unsigned(w), unsigned(h), Ko::Image::Components::RGB);
    // Rows are addressed through getData because the image may pad them: 3 RGB pixels take 9
    // bytes, which an alignment of 4 rounds up to 12.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < 3 * w; ++x) image->getData(unsigned(y))[x] = rgb[size_t(3 * w * y + x)];
    return image;
}

// 4 by 4 pixels make rows of 12 bytes, already a multiple of the alignment 4, so padding plays no
// part in the colour tests.
RefT<Ko::Image::Object> makeSolidFace(const std::array<int, 3>& rgb) {
    std::vector<std::uint8_t> pixels;
    for (int i = 0; i < 16; ++i)
        for (int c : rgb) pixels.push_back(std::uint8_t(c));
    return makeFace(4, 4, pixels, 4);
}

// A camera at the origin looking along `dir`.
M lookAlong(const V& dir, const V& up) {
    // A GL camera looks along its negative z axis. x is then up × z and y is z × x. For dir (0, 1,
    // 0) and up (0, 0, 1): z = (0, -1, 0), x = (1, 0, 0), y = (0, 0, 1). Nothing is normalized, so
    // dir and up must be perpendicular unit vectors.
    V z = -dir;
    V x(up.y * z.z - up.z * z.y, up.z * z.x - up.x * z.z, up.x * z.y - up.y * z.x);
    V y(z.y * x.z - z.z * x.y, z.z * x.x - z.x * x.z, z.x * x.y - z.y * x.x);
    M m;
    m.setColumn(0, x);
    m.setColumn(1, y);
    m.setColumn(2, z);
    return m;
}

TEST(View3dXvfb, SkyBoxFaces) {
    KoTest::qtApp();
    TestView view;
    const RefT<Ko::Image::Object> none[6];
    view.loadSkyBox(none);
    // Without a context there is nothing to upload into, and the call must be harmless.
    EXPECT_EQ(0u, view.skyBoxTex()) << "before showing: nothing";
    view.fxaa.set(false);
    view.clearMode.set(View3d::SkyBox);
    // 90° field of view, square.
    const double n = 0.1, f = 100;
    // The two ones are cot(45°), the scale for a 90° field of view, so a cube face seen head-on
    // fills the image exactly. With n = 0.1 and f = 100 the depth entries are about -1.002 and
    // -0.2002, which take z = -0.1 to depth -1.
    view.matProj.set(M(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, (f + n) / (n - f), 2 * f * n / (n - f), 0, 0, -1, 0));
    showAndWait(view);
    // Six distinct colours, so that two swapped faces can't go unnoticed.
    const std::array<int, 3> colors[6] = {{255, 0, 0},   {0, 255, 0},   {0, 0, 255},
                                          {255, 255, 0}, {0, 255, 255}, {255, 0, 255}};
    RefT<Ko::Image::Object> faces[6];
    for (int i = 0; i < 6; ++i) faces[i] = makeSolidFace(colors[i]);
    view.loadSkyBox(faces);
    ASSERT_NE(0u, view.skyBoxTex());
    struct Look {
        V dir, up;
        int face;
    };
    // Fixes which direction shows which image: 0 is seen looking up along +z, 5 looking down, and
    // 1 to 4 looking along -y, +x, +y and -x. The two vertical looks need y as their up vector,
    // since z would be parallel to the direction.
    const Look looks[] = {{V(0, 0, 1), V(0, 1, 0), 0}, {V(0, -1, 0), V(0, 0, 1), 1}, {V(1, 0, 0), V(0, 0, 1), 2},
                          {V(0, 1, 0), V(0, 0, 1), 3}, {V(-1, 0, 0), V(0, 0, 1), 4}, {V(0, 0, -1), V(0, 1, 0), 5}};
    auto check = [&](const std::array<int, 3>* expected) {
        for (const Look& look : looks) {
            view.matCam.set(lookAlong(look.dir, look.up));
            const QImage image = view.grabFramebuffer();
            EXPECT_TRUE(near(image.pixel(32, 32), expected[look.face]))
                << "face " << look.face << ": " << str(image.pixel(32, 32));
        }
    };
    check(colors);
    // images[0] alone: only the top changes.
    RefT<Ko::Image::Object> top[6];
    top[0] = makeSolidFace({255, 255, 255});
    // The five null entries must leave the faces loaded earlier as they are, which the second
    // check confirms with the old colours.
    view.loadSkyBox(top);
    std::array<int, 3> changed[6] = {colors[0], colors[1], colors[2], colors[3], colors[4], colors[5]};
    changed[0] = {255, 255, 255};
    check(changed);

    view.unloadSkyBox();
    EXPECT_EQ(0u, view.skyBoxTex());
}

// A sky box that was loaded or dropped shows at once, not at the next
// camera move; one without a face to upload changes nothing on screen.
TEST(View3dXvfb, SkyBoxChangesRepaint) {
    KoTest::qtApp();
    TestView view;
    view.clearMode.set(View3d::SkyBox);
    showAndWait(view);
    countFrames(view);
    RefT<Ko::Image::Object> top[6];
    top[0] = makeSolidFace({255, 0, 0});
    const RefT<Ko::Image::Object> none[6];
    struct Step {
        const char* what;
        const RefT<Ko::Image::Object>* faces; // null: unload
        int frames;
    };
    // The order matters, since each step starts from the sky box the previous one left. The same
    // face loaded again still costs a frame, as the images aren't compared. Loading no face
    // doesn't drop the box: the unload after it still has something to remove and repaints.
    const Step steps[] = {
        {"no face to load", none, 0}, {"a first face", top, 1}, {"a face again", top, 1},
        {"no face again", none, 0},   {"unloaded", nullptr, 1}, {"nothing left to unload", nullptr, 0},
    };
    for (const Step& step : steps) {
        if (step.faces)
            view.loadSkyBox(step.faces);
        else
            view.unloadSkyBox();
        EXPECT_EQ(step.frames, countFrames(view)) << step.what;
    }
}

TEST(View3dXvfb, SkyBoxFaceOfRowAlignment1ReadsBackEqual) {
    KoTest::qtApp();
    TestView view;
    showAndWait(view);
    std::vector<std::uint8_t> pixels(27);
    // Runs from 10 to 10 + 9 * 26 = 244: it fits a byte and no value repeats, so a shifted or
    // skewed row is sure to show.
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = std::uint8_t(10 + 9 * i);
    RefT<Ko::Image::Object> faces[6];
    // Rows of 9 bytes without padding. Read with GL's default alignment of 4, the rows would be
    // taken as 12 bytes apart and the picture would be skewed.
    faces[0] = makeFace(3, 3, pixels, 1);
    // GL accepts only 1, 2, 4 and 8 as row alignment, so 3 can't be passed on as it is.
    faces[1] = makeFace(3, 3, pixels, 3);                        // realigned through a copy
    faces[2] = RefT<Ko::Image::Object>(new Ko::Image::Object()); // no pixels: skipped
    view.loadSkyBox(faces);
    // The raw GL calls below need the view's own context, where the texture lives.
    view.makeCurrent();
    GLint unpack = 0;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &unpack);
    EXPECT_EQ(4, unpack) << "restored";
    glBindTexture(GL_TEXTURE_CUBE_MAP, view.skyBoxTex());
    // With the default of 4, glGetTexImage would place rows 12 bytes apart and write past the 27
    // bytes of `read`.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    for (const GLenum face : {GL_TEXTURE_CUBE_MAP_POSITIVE_Y, GL_TEXTURE_CUBE_MAP_POSITIVE_Z}) {
        std::vector<std::uint8_t> read(27);
        glGetTexImage(face, 0, GL_RGB, GL_UNSIGNED_BYTE, read.data());
        EXPECT_EQ(pixels, read) << face;
    }
    // Starts at -1 so that the 0 expected below must come from GL: a face without an image reports
    // width 0.
    GLint width = -1;
    glGetTexLevelParameteriv(GL_TEXTURE_CUBE_MAP_POSITIVE_X, 0, GL_TEXTURE_WIDTH, &width);
    EXPECT_EQ(0, width);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    view.doneCurrent();
}

TEST(View3dXvfb, GLObjectsOverContexts) {
    KoTest::qtApp();
    QWidget first, second;
    // moveView relies on both windows having a layout.
    new QVBoxLayout(&first);
    new QVBoxLayout(&second);
    first.resize(80, 80);
    second.resize(80, 80);
    auto* view = new TestView(&first);
    first.layout()->addWidget(view);
    view->clearColor0.set(Vector4T<float>(1, 0, 0, 1));
    view->clearColor1.set(Vector4T<float>(0, 0, 1, 1));
    showAndWait(first);
    // Draws in the first context, so that GL objects made for a frame exist there before the
    // window changes.
    view->grabFramebuffer();
    RefT<Ko::Image::Object> faces[6];
    faces[0] = makeSolidFace({1, 2, 3});
    view->loadSkyBox(faces);
    ASSERT_NE(0u, view->skyBoxTex());
    view->grabFramebuffer();

    moveView(*view, second);
    EXPECT_EQ(0u, view->skyBoxTex()) << "the sky box went with its context";
    const QImage image = view->grabFramebuffer();
    EXPECT_TRUE(near(image.pixel(32, 1), {255, 0, 0}, 12)) << str(image.pixel(32, 1));
    // The layout sets the view's size here, so the bottom row is found from the image height
    // rather than a fixed number.
    EXPECT_TRUE(near(image.pixel(32, image.height() - 2), {0, 0, 255}, 12));

    // Released twice: the second release finds no names left.
    view->loadSkyBox(faces);
    // Keeps the old name, because after the release the view reports 0 and GL could no longer be
    // asked about the texture.
    const GLuint tex = view->skyBoxTex();
    view->releaseGL();
    EXPECT_EQ(0u, view->skyBoxTex());
    view->makeCurrent();
    EXPECT_FALSE(glIsTexture(tex));
    view->doneCurrent();
    view->releaseGL();
    // And draws again.
    const QImage again = view->grabFramebuffer();
    // A release isn't final: the next frame has to create again what it needs for the gradient.
    EXPECT_TRUE(near(again.pixel(32, 1), {255, 0, 0}, 12)) << str(again.pixel(32, 1));
}

TEST(View3dXvfb, DefaultFrameBuffer) {
    KoTest::qtApp();
    QWidget first, second;
    new QVBoxLayout(&first);
    new QVBoxLayout(&second);
    first.resize(80, 80);
    second.resize(80, 80);
    auto* viewPtr = new TestView(&first);
    TestView& view = *viewPtr;
    first.layout()->addWidget(viewPtr);
    showAndWait(first);
    // Anti-aliased: the technique's own frame buffer during onRender, the
    // widget's after the frame.
    view.grabFramebuffer();
    EXPECT_NE(view.defaultFramebufferObject(), view.fboDuringRender);
    EXPECT_EQ(view.fboDuringRender, view.boundDuringRender);
    EXPECT_EQ(view.defaultFramebufferObject(), view.defaultFBO());
    // A throwing onRender leaves the technique's until the next frame.
    view.throwOnRender = true;
    // The exception must not leave grabFramebuffer; it ends as a message on stderr, captured here
    // so that it can be checked.
    testing::internal::CaptureStderr();
    view.grabFramebuffer();
    EXPECT_NE(std::string::npos, testing::internal::GetCapturedStderr().find("render refused"));
    EXPECT_EQ(view.fboDuringRender, view.defaultFBO());
    view.throwOnRender = false;
    // Without anti-aliasing: the widget's frame buffer of each frame, also
    // after resizes and a new context.
    view.fxaa.set(false);
    // An unchanged size first, then a smaller and a larger one. Qt replaces the widget's frame
    // buffer on a resize, so a name kept from an earlier frame would be out of date.
    for (const int size : {80, 50, 120}) {
        first.resize(size, size);
        // Delivers the resize through the layout to the view before the frame is taken.
        QApplication::processEvents();
        view.grabFramebuffer();
        EXPECT_EQ(view.defaultFramebufferObject(), view.defaultFBO()) << size;
        EXPECT_EQ(view.defaultFramebufferObject(), view.fboDuringRender) << size;
        EXPECT_EQ(view.boundDuringRender, view.fboDuringRender) << size;
    }
    moveView(view, second);
    view.grabFramebuffer();
    EXPECT_EQ(view.defaultFramebufferObject(), view.defaultFBO());
}

TEST(View3dXvfb, AntiAliasingOnlyWhereItChangesTheFrame) {
    KoTest::qtApp();
    TestView view;
    showAndWait(view);
    // The scene says whether it is empty; the background decides whether the
    // pass would change it.
    const struct {
        const char* what;
        View3d::ClearMode mode;
        Vector4T<float> top, bottom;
        // Whether the pass still runs when the scene is empty. The default gradient changes red by
        // 0.475 * 255, about 121 levels over 64 rows or 1.9 per row; black to white changes by
        // about 4 per row and counts as steep.
        bool smoothed;
    } cases[] = {
        {"solid", View3d::Solid, {0.2f, 0.4f, 0.6f, 1}, {1, 1, 1, 1}, false},
        {"the default gradient", View3d::Gradient, {0.525f, 0.733f, 0.851f, 1}, {1, 1, 1, 1}, false},
        {"a translucent solid", View3d::Solid, {0.2f, 0.4f, 0.6f, 0.5f}, {1, 1, 1, 1}, true},
        {"a steep gradient", View3d::Gradient, {0, 0, 0, 1}, {1, 1, 1, 1}, true},
        {"a sky box", View3d::SkyBox, {0.2f, 0.4f, 0.6f, 1}, {1, 1, 1, 1}, true},
    };
    for (const auto& c : cases) {
        view.clearMode.set(c.mode);
        view.clearColor0.set(c.top);
        view.clearColor1.set(c.bottom);
        view.emptyScene = false;
        // Taken with a scene reported, so the pass runs and this image is the reference for the
        // bare one.
        const QImage smoothed = view.grabFramebuffer();
        EXPECT_NE(view.defaultFramebufferObject(), view.fboDuringRender) << c.what << ": a scene is smoothed";
        view.emptyScene = true;
        const QImage bare = view.grabFramebuffer();
        // A frame buffer other than the widget's during onRender is the sign that the pass ran.
        EXPECT_EQ(view.defaultFramebufferObject() != view.fboDuringRender, c.smoothed) << c.what;
        EXPECT_EQ(view.boundDuringRender, view.fboDuringRender) << c.what;
        // Left out, the pass changes nothing of the picture.
        if (!c.smoothed) {
            // An exact comparison, pixel for pixel: leaving the pass out is only allowed where it
            // makes no difference at all.
            EXPECT_EQ(bare, smoothed) << c.what;
        }
    }
    // Without anti-aliasing, no pass whatever the scene.
    view.fxaa.set(false);
    view.emptyScene = false;
    view.grabFramebuffer();
    EXPECT_EQ(view.defaultFramebufferObject(), view.fboDuringRender);
}

} // namespace
