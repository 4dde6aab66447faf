// The rich-text label of the main tool bar: shown in a window, it paints
// once, whatever changed its room, font or style before.
#include <koTesuPly/RichTextLabel.h>

#include <koTest/QtApp.h>

#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtGui/QFont>
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QToolBar>

#include <functional>
#include <ostream>
#include <string>

namespace {

using TestedLabel = Ko::Tesu::RichTextLabel;

/// The paints of one widget, and the repaints it asked for from within a
/// paint (Qt delivers those as UpdateLater events after the paint).
class LabelPaintRecorder : public QObject {
public:
    explicit LabelPaintRecorder(QWidget& widget) { widget.installEventFilter(this); }
    int paints = 0;
    int repaintsAskedWhilePainted = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        // One asked for before the window had anything on screen comes
        // with the first paint.
        if (event->type() == QEvent::UpdateLater && paints > 0) ++repaintsAskedWhilePainted;
        return false;
    }
};

/// Runs the event loop until `done` holds, within a bound that only keeps
/// a broken test from hanging.
bool spinUntilLabel(const std::function<bool()>& done) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < 30000) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return done();
}

struct LabelChange {
    const char* what;
    std::function<void(QMainWindow&, TestedLabel&)> apply; //!< before the window shows
};

void PrintTo(const LabelChange& change, std::ostream* out) { *out << change.what; }

class RichTextLabelPaints : public ::testing::TestWithParam<LabelChange> {};

TEST_P(RichTextLabelPaints, OnceWhenItsWindowFirstShows) {
    KoTest::qtApp();
    QMainWindow window;
    auto* bar = new QToolBar(&window);
    auto* label = new TestedLabel(bar);
    label->setText(QStringLiteral("t<sub>Sim</sub>:"));
    bar->addWidget(label);
    window.setCentralWidget(bar);
    window.resize(400, 100);
    GetParam().apply(window, *label);
    LabelPaintRecorder recorder(*label);
    window.show();
    ASSERT_TRUE(spinUntilLabel([&] { return recorder.paints > 0; }));
    // What the first paint asked for is delivered now.
    QCoreApplication::sendPostedEvents(label, QEvent::UpdateLater);
    EXPECT_EQ(recorder.repaintsAskedWhilePainted, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, RichTextLabelPaints,
    ::testing::Values(LabelChange{"nothing", [](QMainWindow&, TestedLabel&) {}},
                      LabelChange{"itsRoom", [](QMainWindow& window, TestedLabel&) { window.resize(500, 120); }},
                      LabelChange{"itsFont",
                                  [](QMainWindow&, TestedLabel& label) {
                                      QFont font(label.font());
                                      font.setPointSize(font.pointSize() + 3);
                                      label.setFont(font);
                                  }},
                      LabelChange{"itsText",
                                  [](QMainWindow&, TestedLabel& label) { label.setText("x<sup>2</sup>:"); }}),
    [](const ::testing::TestParamInfo<LabelChange>& param) { return std::string(param.param.what); });

} // namespace
