// The GL view widget on an X server: its hooks, their context and the
// release of GL objects while the context still exists.
#include <koGLGUI/View.h>

#include <koTest/QtApp.h>
#include <koUtil/Error.h>

#include <gtest/gtest.h>

#include <QtGui/QOpenGLContext>
#include <QtGui/QPainter>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QVBoxLayout>

#include <memory>
#include <string>
#include <vector>

namespace {

using Ko::Time;

// Records every hook with what it found of the GL state.
class RecordingView : public Ko::GL::GUI::View {
public:
    explicit RecordingView(QWidget* parent = nullptr) : View(parent) {}
    // Must happen in this destructor, where onRelease still reaches the recording override. For a
    // class derived from this one, its own override is already out of reach by now.
    ~RecordingView() override { releaseGL(); }

    struct Call {
        std::string hook;
        bool ownContextCurrent = false;
        // Kept for comparison only; the context may be gone when a test looks at it.
        QOpenGLContext* context = nullptr;
        // The meaning depends on the hook. For resize it is width and height; for paint a flag in
        // [0] and the viewport size in [2] and [3]; for overlay [0] says whether the painter is
        // active.
        int values[4] = {0, 0, 0, 0};
    };
    std::vector<Call> calls;
    // A clock under the test's control. It moves only in onPaint, by 0.25, which is exact in
    // binary, so render times can be compared without a tolerance.
    Time now{50.0};
    bool throwOnPaint = false;
    bool throwOnResize = false;

    int count(const std::string& hook) const {
        // Adds the comparison's result, 1 for a match and 0 otherwise.
        int n = 0;
        for (const Call& c : calls) n += c.hook == hook;
        return n;
    }
    // Returns a pointer into `calls`, or null if the hook didn't run. The next recorded hook may
    // move the vector's storage, so fetch it again after another frame.
    const Call* last(const std::string& hook) const {
        for (auto it = calls.rbegin(); it != calls.rend(); ++it)
            if (it->hook == hook) return &*it;
        return nullptr;
    }

protected:
    Time getNow() const override { return now; }
    void onInit() override { record("init"); }
    void onRelease() override { record("release"); }
    void onResize(int w, int h) override {
        // Recorded before the throw below, so a refused resize still shows up in `calls`.
        Call& c = record("resize");
        c.values[0] = w;
        c.values[1] = h;
        if (throwOnResize) throw Ko::Error("resize refused");
    }
    void onPaint() override {
        Call& c = record("paint");
        // Fills the four values with x, y, width and height. The origin is then folded into [0],
        // which becomes 1 only if x and y are 0 and the widget's own frame buffer is bound.
        glGetIntegerv(GL_VIEWPORT, c.values);
        GLint fbo = -1;
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &fbo);
        c.values[0] = c.values[0] == 0 && c.values[1] == 0 && GLuint(fbo) == defaultFramebufferObject();
        // Advances the clock before a possible throw, so a failing paint takes 0.25 as well.
        now = now + Time(0.25);
        if (throwOnPaint) throw Ko::Error("paint refused");
    }
    void onPaint(QPainter& painter) override { record("overlay").values[0] = painter.isActive(); }

private:
    // The reference points into `calls` and holds until the next hook is recorded; the hooks
    // finish filling it before they return.
    Call& record(const char* hook) {
        Call c;
        c.hook = hook;
        c.context = QOpenGLContext::currentContext();
        // A view without a context counts as false, even when no context is current and both
        // pointers are null.
        c.ownContextCurrent = context() && c.context == context();
        calls.push_back(c);
        return calls.back();
    }
};

void showAndWait(QWidget& w) {
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
}

TEST(ViewXvfb, HooksOfAFrame) {
    KoTest::qtApp();
    RecordingView view;
    view.resize(64, 48);
    showAndWait(view);
    // Forces a complete frame, so the last recorded calls belong together.
    view.grabFramebuffer();
    ASSERT_EQ(1, view.count("init"));
    EXPECT_TRUE(view.calls.front().ownContextCurrent);
    EXPECT_EQ("init", view.calls.front().hook);
    const RecordingView::Call* resize = view.last("resize");
    ASSERT_TRUE(resize);
    EXPECT_EQ(64, resize->values[0]);
    EXPECT_EQ(48, resize->values[1]);
    const RecordingView::Call* paint = view.last("paint");
    ASSERT_TRUE(paint);
    EXPECT_TRUE(paint->ownContextCurrent);
    EXPECT_EQ(1, paint->values[0]) << "viewport origin and the widget's frame buffer";
    EXPECT_EQ(64, paint->values[2]);
    EXPECT_EQ(48, paint->values[3]);
    EXPECT_EQ("overlay", view.calls.back().hook);
    EXPECT_EQ(1, view.calls.back().values[0]);
    // One overlay for each paint, and the check before it shows that the overlay comes last.
    EXPECT_EQ(view.count("paint"), view.count("overlay"));
    EXPECT_EQ(0.25, double(view.timeRender.get()));
}

TEST(ViewXvfb, NeverShownReleasesNothing) {
    KoTest::qtApp();
    auto view = std::make_unique<RecordingView>();
    view->releaseGL();
    RecordingView* raw = view.get();
    // Without a context the hook isn't called at all, so onRelease may count on having one.
    EXPECT_TRUE(raw->calls.empty());
    view.reset(); // its destructor: nothing either (no crash, no GL)
}

TEST(ViewXvfb, ReleaseGLTwiceAndRestoringTheCurrentContext) {
    KoTest::qtApp();
    RecordingView view, other;
    view.resize(32, 32);
    other.resize(32, 32);
    showAndWait(view);
    showAndWait(other);
    // Leaves no context current, which is the state that releaseGL has to restore.
    view.doneCurrent();
    view.releaseGL();
    view.releaseGL();
    // The hook runs on both calls, so an onRelease must cope with having nothing left to free.
    ASSERT_EQ(2, view.count("release"));
    for (const RecordingView::Call& c : view.calls) EXPECT_TRUE(c.hook != "release" || c.ownContextCurrent);
    EXPECT_EQ(nullptr, QOpenGLContext::currentContext());

    // Released while another view draws: that one's context stays current.
    other.makeCurrent();
    view.releaseGL();
    EXPECT_EQ(3, view.count("release"));
    EXPECT_TRUE(view.last("release")->ownContextCurrent);
    // The release had to switch to the view's context and back; otherwise the other view's further
    // GL calls would land in the wrong one.
    EXPECT_EQ(other.context(), QOpenGLContext::currentContext());
    other.doneCurrent();

    // Released from inside its own context: stays current.
    view.makeCurrent();
    view.releaseGL();
    EXPECT_EQ(view.context(), QOpenGLContext::currentContext());
    view.doneCurrent();
}

TEST(ViewXvfb, ReleaseGLRestoresTheContextWhenOnReleaseThrows) {
    KoTest::qtApp();
    class Throwing : public RecordingView {
    protected:
        void onRelease() override {
            // Records first and then throws, so the call is noted even though it fails.
            RecordingView::onRelease();
            throw Ko::Error("release refused");
        }
    };
    Throwing view;
    RecordingView other;
    view.resize(32, 32);
    other.resize(32, 32);
    showAndWait(view);
    showAndWait(other);
    other.makeCurrent();
    // The exception reaches the caller, but only after the previous context has been made current
    // again.
    EXPECT_THROW(view.releaseGL(), Ko::Error);
    EXPECT_EQ(other.context(), QOpenGLContext::currentContext());
    other.doneCurrent();
    // Its destructor releases through RecordingView's hook, which does not
    // throw.
}

TEST(ViewXvfb, ANewWindowGivesANewContext) {
    KoTest::qtApp();
    QWidget first, second;
    new QVBoxLayout(&first);
    new QVBoxLayout(&second);
    auto* view = new RecordingView(&first);
    first.layout()->addWidget(view);
    first.resize(64, 64);
    second.resize(64, 64);
    showAndWait(first);
    view->grabFramebuffer();
    ASSERT_EQ(1, view->count("init"));
    // Only its address is used after the move, to check which context the release ran in.
    QOpenGLContext* const oldContext = view->context();

    // Qt destroys the old context: onRelease runs while it still exists,
    // and onInit on the new one.
    second.layout()->addWidget(view);
    showAndWait(second);
    view->grabFramebuffer();
    ASSERT_EQ(1, view->count("release"));
    const RecordingView::Call* release = view->last("release");
    EXPECT_EQ(oldContext, release->context);
    EXPECT_EQ(2, view->count("init"));
    EXPECT_TRUE(view->last("init")->ownContextCurrent);
    std::vector<std::string> order;
    // Leaves out paints and resizes, whose number can vary; only the order of init and release is
    // fixed.
    for (const RecordingView::Call& c : view->calls)
        if (c.hook == "init" || c.hook == "release") order.push_back(c.hook);
    EXPECT_EQ((std::vector<std::string>{"init", "release", "init"}), order);
    EXPECT_TRUE(view->last("paint")->ownContextCurrent);
}

TEST(ViewXvfb, ThrowingHooksAreReportedAndTheFrameGoesOn) {
    KoTest::qtApp();
    RecordingView view;
    view.resize(32, 32);
    showAndWait(view);
    QApplication::processEvents();
    view.throwOnPaint = true;
    // Starts the counts from zero, after the paints of showing the window were delivered.
    view.calls.clear();
    testing::internal::CaptureStderr();
    for (int i = 0; i < 3; ++i) view.grabFramebuffer();
    const std::string err = testing::internal::GetCapturedStderr();
    const int paints = view.count("paint");
    // A lower bound, since the window system may ask for further paints. The reports are therefore
    // compared with the paints counted, not with 3.
    EXPECT_GE(paints, 3);
    int reports = 0;
    // Counts the messages; ++at steps past the start of a match so that the next search doesn't
    // find it again.
    for (size_t at = 0; (at = err.find("ERROR: Ko::GL::GUI::View::paintGL():", at)) != std::string::npos; ++at)
        ++reports;
    EXPECT_EQ(paints, reports) << err;
    EXPECT_NE(std::string::npos, err.find("paint refused"));
    // The overlay is still painted after a paint that threw.
    EXPECT_EQ(paints, view.count("overlay"));
    EXPECT_EQ(0.25, double(view.timeRender.get()));

    view.throwOnPaint = false;
    view.throwOnResize = true;
    testing::internal::CaptureStderr();
    view.resize(40, 40);
    QApplication::processEvents();
    view.grabFramebuffer();
    const std::string resizeErr = testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string::npos, resizeErr.find("ERROR: Ko::GL::GUI::View::resizeGL():")) << resizeErr;
    EXPECT_NE(std::string::npos, resizeErr.find("resize refused"));
    // The viewport follows the new size even though onResize threw.
    EXPECT_EQ(40, view.last("paint")->values[2]);
}

} // namespace
