// The player end to end on a real X server: the context started as main
// starts it on the sample trace, annotated through its widgets, given a view
// position from the moved camera and a view time from the time slider, saved
// and opened again, hostile traces opened from the command line, and the
// program itself as a subprocess.
#include "../core/support/PlyTraces.h"
#include "support/MatrixEdits.h"
#include "support/PlayerProcess.h"
#include "support/PlyApp.h"

#include <koKest/FieldT.h>
#include <koKest/MFieldT.h>
#include <koMath3d/Matrix4x4.h>
#include <koTest/DragSteps.h>
#include <koTest/ScratchFile.h>
#include <koTesuKest/model/FieldConv.h>
#include <koTesuPly/PlySaveManager.h>
#include <koTesuPly/WindowTitle.h>
#include <koTesuTrace/Project.h>
#include <koTesuTrace/Track.h>
#include <koTesuTrace/ViewPos.h>
#include <koTesuTrace/ViewTime.h>
#include <koUtil/String.h>

#include <QtGui/QImage>
#include <QtGui/QWheelEvent>
#include <QtGui/QWindow>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QToolBar>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/wait.h>

using Ko::Tesu::AppContext;
using Ko::Tesu::PlyReadManager;
using PlyTest::App;
using PlyTest::framesOf;
using PlyTest::setU32;
using PlyTest::setU64;
using PlyTest::TraceFrame;
namespace TK = Ko::Tesu::Trace::Kest;

namespace {

constexpr int Ignore = QDialogButtonBox::Ignore;

PlyReadManager::State simState(const AppContext& ctx) { return ctx.simManager.get()->simState.get(); }

/// Whether the trace that the command line started plays, or played to its
/// end already: a loaded machine may keep the window from a tick for the
/// whole track.
bool playedOrPlays(const AppContext& ctx) {
    const Ko::RefT<Ko::Tesu::PlySimManager> m = ctx.simManager.get();
    return m && (m->simState.get() == PlyReadManager::State::Running ||
                 (m->simState.get() == PlyReadManager::State::Idle && m->simTime.get() >= m->timeEnd.get()));
}

/// A copy of the sample (with its annotations) as `dir`/`name`, its bytes
/// changed by `edit`, which sees the sample's frames.
std::string editedSample(const ScratchDir& dir, const std::string& name,
                         const std::function<void(std::string&, const std::vector<std::vector<TraceFrame>>&)>& edit) {
    std::string bytes = KoTest::readFile(PlyTest::samplePath());
    edit(bytes, framesOf(bytes));
    const std::string path = dir / name;
    KoTest::writeFile(path, bytes);
    std::filesystem::copy_file(PlyTest::samplePath() + ".a", path + ".a");
    return path;
}

/// Every frame's first run count reads 2^32 - 1.
std::string countsAtMax(const ScratchDir& dir) {
    return editedSample(dir, "counts.tesu.trace", [](std::string& bytes, const auto& tracks) {
        for (const auto& frames : tracks)
            for (const TraceFrame& frame : frames) setU32(bytes, frame.runs, 0xFFFFFFFFu);
    });
}

/// The middle frame of the first track reaches past its track.
std::string frameLengthBreaks(const ScratchDir& dir) {
    return editedSample(dir, "length.tesu.trace", [](std::string& bytes, const auto& tracks) {
        setU64(bytes, tracks.at(0).at(tracks[0].size() / 2).head + 1, ~std::uint64_t(0));
    });
}

/// The middle frame of the first track has a run count of 2^32 - 1.
std::string frameCountBreaks(const ScratchDir& dir) {
    return editedSample(dir, "count.tesu.trace", [](std::string& bytes, const auto& tracks) {
        setU32(bytes, tracks.at(0).at(tracks[0].size() / 2).runs, 0xFFFFFFFFu);
    });
}

/// The times of the first track's first frame and of the last one before
/// its middle one.
std::pair<double, double> timesBeforeTheBreak() {
    const auto tracks = framesOf(KoTest::readFile(PlyTest::samplePath()));
    return {tracks.at(0).at(0).time, tracks.at(0).at(tracks[0].size() / 2 - 1).time};
}

/// Runs the program with `args` (already quoted for the shell) and standard
/// input closed, its settings in `dir`; returns the exit status.
int runProgram(const ScratchDir& dir, const std::string& args, std::string* out = nullptr, std::string* err = nullptr) {
    const std::string cmd = "XDG_CONFIG_HOME='" + dir / "config" + "' '" KO_BIN_DIR "/koTesuPly' " + args + " >'" +
                            dir / "out" + "' 2>'" + dir / "err" + "' </dev/null";
    const int status = std::system(cmd.c_str());
    if (out) *out = KoTest::readFile(dir / "out");
    if (err) *err = KoTest::readFile(dir / "err");
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

/// The field's value when it is of class F.
template <class F>
const F* as(const Ko::Kest::Field& field) {
    return dynamic_cast<const F*>(&field);
}

/// Every field of `obj` and of the objects it owns, one line each in field
/// order ("tracks[0].name = 'Track 1'"). An object pointed to shows its own
/// fields after "->" when `follow`, else its class.
void describeFields(const Ko::Kest::Object& obj, const std::string& at, bool follow, std::vector<std::string>& lines) {
    for (std::uint64_t i = 0; i < obj.getNumFields(); ++i) {
        const Ko::Kest::Field& field = *obj.getField(i);
        const std::string name = at + field.getName();
        const auto line = [&](const std::string& value) { lines.push_back(name + " = " + value); };
        if (const auto* b = as<Ko::Kest::FieldBool>(field)) {
            line(b->get() ? "true" : "false");
        } else if (const auto* n = as<Ko::Kest::FieldInt>(field)) {
            line(std::to_string(n->get()));
        } else if (const auto* r = as<Ko::Kest::FieldReal>(field)) {
            line(Ko::doubleToStr(r->get()));
        } else if (const auto* str = as<Ko::Kest::FieldString>(field)) {
            line("'" + str->get() + "'");
        } else if (const auto* ptr = as<Ko::Kest::FieldPtr>(field)) {
            if (!ptr->get())
                line("null");
            else if (follow)
                describeFields(*ptr->get(), name + "->", false, lines);
            else
                line(ptr->get()->getClassInfo().name);
        } else if (const auto* reals = as<Ko::Kest::MFieldReals>(field)) {
            std::string values;
            for (double v : reals->get()) values += " " + Ko::doubleToStr(v);
            line("[" + values + " ]");
        } else if (const auto* refs = as<Ko::Kest::MFieldRefs>(field)) {
            line(std::to_string(refs->get().size()) + " objects");
            for (std::size_t k = 0; k < refs->get().size(); ++k) {
                const std::string element = name + "[" + std::to_string(k) + "]";
                if (const Ko::RefT<Ko::Kest::Object>& o = refs->get()[k])
                    describeFields(*o, element + ".", follow, lines);
                else
                    lines.push_back(element + " = null");
            }
        } else {
            line("a field of type " + std::to_string(field.getType()));
        }
    }
}

std::vector<std::string> describeFields(const Ko::Kest::Object& obj) {
    std::vector<std::string> lines;
    describeFields(obj, "", true, lines);
    return lines;
}

/// The point of the tree's viewport on part `elem` of the visible row that
/// shows `obj`; (-1, -1) when there is none.
QPoint rowPoint(Ko::Kest::GUI::ObjectTreeView& tree, const Ko::Kest::Object& obj, Ko::GUI::TreeView::Element elem) {
    // Rows for new objects are made as the tree lays out, before it paints.
    tree.findRow(QPoint());
    const QPoint scrolled(tree.horizontalScrollBar()->value(), tree.verticalScrollBar()->value());
    for (Ko::GUI::TreeView::RowIter it = tree.begin(); it; ++it) {
        const Ko::GUI::TreeView::RowPtr row = it.getRow();
        if (tree.getRowObj(row) != &obj) continue;
        const QRect rect = tree.getRowRowRect(*row).translated(-scrolled);
        const int y = rect.center().y();
        for (int x = 0; x < tree.viewport()->width(); ++x) {
            QPoint local;
            Ko::GUI::TreeView::Element at = Ko::GUI::TreeView::ElemNone;
            if (tree.findRow(QPoint(x, y), local, at) == row && at == elem) return QPoint(x, y);
        }
    }
    return QPoint(-1, -1);
}

/// A left click on part `elem` of the row of `obj`, as a user gives it.
void clickRow(Ko::Kest::GUI::ObjectTreeView& tree, const Ko::Kest::Object& obj,
              Ko::GUI::TreeView::Element elem = Ko::GUI::TreeView::ElemText) {
    const QPoint at = rowPoint(tree, obj, elem);
    ASSERT_GE(at.x(), 0) << "no row shows a " << obj.getClassInfo().name;
    QTest::mouseClick(tree.viewport(), Qt::LeftButton, Qt::NoModifier, at);
}

/// The context's file dialogs while it lives: Open gives the paths of
/// `opens` in turn, Save as gives `saveAs` with the first filter entry,
/// "All Files", left selected. Each records its caption.
struct FileChoosers {
    FileChoosers() {
        AppContext::openFileChooser = [this](QWidget*, const QString& caption, const QString&, const QString&) {
            asked.push_back(caption.toStdString());
            if (opens.empty()) return std::string();
            const std::string path = opens.front();
            opens.pop_front();
            return path;
        };
        AppContext::saveFileChooser = [this](QWidget*, const QString& caption, const QString&, const QString& filter,
                                             QString& selected) {
            asked.push_back(caption.toStdString());
            selected = filter.section(";;", 0, 0);
            return saveAs;
        };
    }
    ~FileChoosers() {
        AppContext::openFileChooser = savedOpen;
        AppContext::saveFileChooser = savedSave;
    }
    FileChoosers(const FileChoosers&) = delete;
    FileChoosers& operator=(const FileChoosers&) = delete;

    std::deque<std::string> opens;
    std::string saveAs;
    std::vector<std::string> asked;
    const AppContext::OpenFileChooser savedOpen = AppContext::openFileChooser;
    const AppContext::SaveFileChooser savedSave = AppContext::saveFileChooser;
};

/// Answers a question with Discard.
void discard(QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    ASSERT_NE(box, nullptr) << modal->windowTitle().toStdString();
    box->button(QMessageBox::Discard)->click();
}

/// Closes a dialog nobody expected; the test sees it in the modals seen.
void reject(QWidget* modal) {
    if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
}

Ko::Matrix4x4T<double> matOf(const TK::ViewPos& viewPos) {
    Ko::Matrix4x4T<double> m;
    for (unsigned i = 0; i < 16; ++i) m.m[i] = viewPos.mat.get(i);
    return m;
}

/// A platform drag of the tree's row of `obj` onto the middle of `target`,
/// each window event of the drag given from a timer tick.
void dragRow(Ko::Kest::GUI::ObjectTreeView& tree, const Ko::Kest::Object& obj, QWidget& target) {
    const QPoint row = rowPoint(tree, obj, Ko::GUI::TreeView::ElemText);
    ASSERT_GE(row.x(), 0) << "no row shows a " << obj.getClassInfo().name;
    QWidget& fromWidget = *tree.window();
    QWidget& toWidget = *target.window();
    QWindow* const from = fromWidget.windowHandle();
    QWindow* const to = toWidget.windowHandle();
    const QPoint start = tree.viewport()->mapTo(&fromWidget, row);
    const QPoint end = target.mapTo(&toWidget, target.rect().center());
    QTest::mousePress(from, Qt::LeftButton, Qt::NoModifier, start);
    KoTest::DragSteps::Steps moves = {
        [&] { QTest::mouseMove(from, start + QPoint(40, 0)); },
        [&] { QTest::mouseMove(to, end - QPoint(20, 0)); },
        [&] { QTest::mouseMove(to, end); },
        [&] { QTest::mouseRelease(to, Qt::LeftButton, Qt::NoModifier, end); },
    };
    KoTest::DragSteps steps(std::move(moves), to);
    // The move that starts the drag returns when the drag ended.
    QTest::mouseMove(from, start + QPoint(20, 0));
    EXPECT_EQ(steps.done(), steps.size());
}

/// The title marks of changed annotations and of a changed trace.
const std::string MarkA = "*\xE1\xB4\xAC";
const std::string MarkT = "*\xE1\xB5\x80";

/// The view's animation timer, which is protected: a pointer to the member
/// formed through a derived class may be called on any view.
struct ZoomTimer : Ko::GL::GUI::View3d {
    static QTimer& of(Ko::GL::GUI::View3d& view) { return (view.*(&ZoomTimer::getZoomTimer))(); }
};

/// Equal in every bit, the signs of zeros included.
bool sameBits(const Ko::Matrix4x4T<double>& a, const Ko::Matrix4x4T<double>& b) {
    return std::memcmp(a.m, b.m, sizeof a.m) == 0;
}

/// Clicks the entry `action` of `menu` once the menu pops up, from a
/// zero-delay timer: a tool button's menu runs its own event loop.
class PopupClick {
public:
    PopupClick(QMenu& menu, QAction& action) {
        QObject::connect(&timer_, &QTimer::timeout, [this, &menu, &action] {
            if (QApplication::activePopupWidget() != &menu) return;
            timer_.stop();
            QTest::mouseClick(&menu, Qt::LeftButton, Qt::NoModifier, menu.actionGeometry(&action).center());
            clicked = true;
        });
        timer_.start(0);
    }
    bool clicked = false;

private:
    QTimer timer_;
};

/// A click on the tool bar's button of `action`.
void clickTool(QToolBar& bar, QAction& action) {
    QWidget* button = bar.widgetForAction(&action);
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(button->isEnabled()) << action.text().toStdString();
    QTest::mouseClick(button, Qt::LeftButton);
}

} // namespace

TEST(PlyEndToEnd, PlaysPausesSeeksAndSwitchesTracks) {
    App app(PlyTest::samplePath(), true);
    AppContext& ctx = *app.ctx;
    EXPECT_TRUE(ctx.mainWindow.isVisible());
    ASSERT_TRUE(PlyTest::spinUntilRunning(ctx));
    const Ko::RefT<Ko::Tesu::PlySimManager> manager = ctx.simManager.get();
    int updates = 0;
    manager->sigUpdate.connect([&](const Ko::Tesu::PlySimManager::SigUpdateData&) { ++updates; });
    // A fifth of a second turns the arm by 8 degrees: enough to change the
    // picture. The track plays in real time: on a loaded machine, whose
    // software renderer draws few of its frames, it may end first, even with
    // the first frame seen its last; then it plays again from its start.
    QImage before;
    double shownAt = 0;
    for (int attempt = 0; attempt < 3; ++attempt) {
        ASSERT_TRUE(PlyTest::spinUntil([&] { return updates >= 1; }));
        before = ctx.view3d.grabFramebuffer();
        const int seen = updates;
        shownAt = manager->simTime.get();
        if (shownAt < manager->timeEnd.get()) {
            ASSERT_TRUE(PlyTest::spinUntil([&] {
                const double t = manager->simTime.get();
                return updates > seen && (t >= shownAt + 0.2 || t >= manager->timeEnd.get());
            }));
            break;
        }
        ASSERT_TRUE(PlyTest::spinUntil([&] { return simState(ctx) == PlyReadManager::State::Idle; }));
        updates = 0;
        manager->simTime.set(manager->timeBegin.get());
        ctx.actStart.trigger();
        ASSERT_TRUE(PlyTest::spinUntilRunning(ctx));
    }
    ASSERT_GT(manager->simTime.get(), shownAt);
    EXPECT_NE(ctx.view3d.grabFramebuffer(), before);

    ctx.actPause.trigger();
    ASSERT_TRUE(PlyTest::spinUntil([&] { return simState(ctx) == PlyReadManager::State::Idle; }));

    // A wider window widens the time slider alone.
    const int sliderWidth = ctx.timeSlider.width(), editWidth = ctx.simTimeEdit.width();
    ctx.mainWindow.resize(ctx.mainWindow.width() + 600, ctx.mainWindow.height());
    ASSERT_TRUE(PlyTest::spinUntil([&] { return ctx.timeSlider.width() >= sliderWidth + 500; }));
    EXPECT_EQ(ctx.simTimeEdit.width(), editWidth);

    // A press and release on the bar (which ends on the vertical middle) at
    // three quarters seeks there.
    const double begin = manager->timeBegin.get(), end = manager->timeEnd.get();
    const QPoint at(ctx.timeSlider.width() * 3 / 4, ctx.timeSlider.height() / 2 - 2);
    QTest::mousePress(&ctx.timeSlider, Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseRelease(&ctx.timeSlider, Qt::LeftButton, Qt::NoModifier, at);
    const double target = ctx.timeSlider.getValue();
    EXPECT_GT(target, begin + 0.6 * (end - begin));
    EXPECT_LT(target, begin + 0.9 * (end - begin));
    const double frame = 0.02;
    ASSERT_TRUE(PlyTest::spinUntil([&] {
        return manager->command.load() == PlyReadManager::Command::None &&
               std::abs(manager->simTime.get() - target) <= frame + 1e-9;
    }));

    // The user picks the second track.
    ctx.trackComboBox.setCurrentIndex(1);
    Q_EMIT ctx.trackComboBox.activated(1);
    EXPECT_EQ(manager->simTrack.get(), 1u);
    EXPECT_EQ(manager->timeBegin.get(), manager->trackRanges[1].first);
    EXPECT_EQ(ctx.lblTimeMax.text().toStdString(), Ko::doubleToStr(manager->trackRanges[1].second, 3));

    ctx.onCmdExit();
    EXPECT_FALSE(ctx.mainWindow.isVisible());
    EXPECT_FALSE(ctx.simManager.get());
    EXPECT_FALSE(ctx.errorBox.isVisible());
    EXPECT_TRUE(app.errors.empty()) << app.errors.front();
}

TEST(PlyEndToEnd, AnnotatesSavesOpensAgainAndWritesTheTraceWithoutATrack) {
    using Tree = Ko::GUI::TreeView;
    using PlyGUITest::typeInto;
    ScratchDir dir;
    const std::string trace = PlyTest::copySample(dir, "annotated.tesu.trace");
    std::filesystem::copy_file(PlyTest::samplePath() + ".a", trace + ".a");
    const std::string exported = dir / "one track.tesu.trace";
    FileChoosers choosers;
    App app(trace, true, KO_BIN_DIR, [](Ko::Config& config) { config.set("app-settings", "show-help-dialog", 0); });
    AppContext& ctx = *app.ctx;
    EXPECT_FALSE(ctx.helpDialog.isVisible());
    // Until the trace opens, the title is the application's alone.
    const std::string appTitle = ctx.mainWindow.windowTitle().toStdString();
    // Nothing here asks the user anything until the trace is left with its
    // changes; a dialog that comes up all the same is closed and noted.
    auto modals = std::make_unique<PlyTest::Modals>(std::vector<PlyTest::Modals::Step>{}, reject);

    // It plays (or played to its end unseen, on a loaded machine); paused,
    // it seeks to where the slider is pressed.
    ASSERT_TRUE(PlyTest::spinUntil([&] { return playedOrPlays(ctx); }));
    const Ko::RefT<Ko::Tesu::PlySimManager> manager = ctx.simManager.get();
    EXPECT_NE(ctx.mainWindow.windowTitle().toStdString().find("annotated.tesu.trace"), std::string::npos);
    // Paused as soon as it moved on, unless it ended first: the track plays
    // in real time, and a loaded machine draws few of its frames.
    const double startedAt = manager->simTime.get();
    ASSERT_TRUE(PlyTest::spinUntil(
        [&] { return manager->simTime.get() > startedAt || manager->simTime.get() >= manager->timeEnd.get(); }));
    if (ctx.actPause.isEnabled()) clickTool(ctx.toolBar, ctx.actPause);
    ASSERT_TRUE(PlyTest::spinUntil([&] { return simState(ctx) == PlyReadManager::State::Idle; }));
    // The user's window has the focus, once the load dialog went.
    ctx.mainWindow.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&ctx.mainWindow));
    const QPoint at(ctx.timeSlider.width() * 3 / 4, ctx.timeSlider.height() / 2 - 2);
    QTest::mousePress(&ctx.timeSlider, Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseRelease(&ctx.timeSlider, Qt::LeftButton, Qt::NoModifier, at);
    const double target = ctx.timeSlider.getValue();
    EXPECT_GT(target, manager->timeBegin.get() + 0.6 * (manager->timeEnd.get() - manager->timeBegin.get()));
    ASSERT_TRUE(PlyTest::spinUntil([&] {
        return manager->command.load() == PlyReadManager::Command::None &&
               std::abs(manager->simTime.get() - target) <= 0.02 + 1e-9;
    }));

    // Track 1 renamed and commented in the side panel, the comment
    // keystroke by keystroke.
    const Ko::RefT<TK::Project> project = ctx.project.get();
    ASSERT_TRUE(project);
    ASSERT_EQ(project->tracks.getNum(), 2u);
    ASSERT_FALSE(ctx.isProjectModified.get());
    const Ko::RefT<TK::Track> first = project->tracks.getRef(0);
    clickRow(ctx.treeView, *project, Tree::ElemOpen);
    clickRow(ctx.treeView, *first);
    ASSERT_TRUE(ctx.trackFrame.isVisible());
    EXPECT_EQ(ctx.trackEditor.name.text().toStdString(), "Track 1");
    // The name is confirmed as the focus goes on to the comment.
    QTest::mouseClick(&ctx.trackEditor.name, Qt::LeftButton);
    QTest::keyClick(&ctx.trackEditor.name, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(&ctx.trackEditor.name, "Arm cycle");
    EXPECT_EQ(first->name.get(), "Track 1");
    Ko::GUI::CodeTextEdit& comment = ctx.trackEditor.comment.guiCodeTextEdit;
    QTest::mouseClick(comment.viewport(), Qt::LeftButton);
    EXPECT_EQ(first->name.get(), "Arm cycle");
    EXPECT_EQ(ctx.trackComboBox.itemText(0).toStdString(), "Arm cycle");
    QTest::keyClicks(&comment, "Picks up");
    EXPECT_EQ(first->comment.get(), "Picks up");
    QTest::keyClick(&comment, Qt::Key_Return);
    QTest::keyClicks(&comment, "the part.");
    EXPECT_EQ(first->comment.get(), "Picks up\nthe part.");
    EXPECT_TRUE(ctx.isProjectModified.get());

    // The sample has no view position: the model gets one. Dragged from the
    // tree onto the view-position field of track 1's dialog, track 1 shows
    // it.
    project->viewPoses.add(Ko::RefT<Ko::Kest::Object>(new TK::ViewPos("Front")));
    const Ko::RefT<TK::ViewPos> front = project->viewPoses.getRef(0);
    clickTool(ctx.treeToolBar, ctx.actEdit);
    ASSERT_TRUE(ctx.trackDialog.isVisible());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&ctx.trackDialog));
    dragRow(ctx.treeView, *front, ctx.trackDialog.editor.viewPos.view);
    EXPECT_EQ(first->viewPos.get().get(), front.get());
    Ko::PtrT<Ko::Kest::Object> shown;
    EXPECT_TRUE(ctx.trackDialog.editor.viewPos.view.getValue(shown));
    EXPECT_EQ(shown.get(), front.get());
    QTest::mouseClick(ctx.trackDialog.buttons.button(QDialogButtonBox::Close), Qt::LeftButton);
    EXPECT_FALSE(ctx.trackDialog.isVisible());
    // Its matrix is typed in its own dialog.
    clickRow(ctx.treeView, *front);
    ASSERT_TRUE(ctx.viewPosFrame.isVisible());
    EXPECT_FALSE(ctx.trackFrame.isVisible());
    clickTool(ctx.treeToolBar, ctx.actEdit);
    ASSERT_TRUE(ctx.viewPosDialog.isVisible());
    Ko::Tesu::Trace::Kest::GUI::ViewPos& editor = ctx.viewPosDialog.editor;
    typeInto(editor.pos.getEdit(0), "1.5");
    typeInto(editor.pos.getEdit(1), "-2");
    typeInto(editor.pos.getEdit(2), "3.25");
    typeInto(editor.dir.getEdit(0), "30");
    typeInto(editor.dir.getEdit(1), "-45");
    typeInto(editor.dir.getEdit(2), "60");
    using D = Ko::DegreeT<double>;
    Ko::Matrix4x4T<double> mat = Ko::Matrix4x4T<double>::makeEulerRot(editor.dir.order, D(30), D(-45), D(60));
    mat.m[3] = 1.5;
    mat.m[7] = -2;
    mat.m[11] = 3.25;
    EXPECT_LE(PlyGUITest::maxDifference(matOf(*front), mat), 1e-12);
    // The side panel shows the same view position.
    EXPECT_EQ(ctx.viewPosEditor.pos.getEdit(2).text().toStdString(), "3.250");
    QTest::mouseClick(ctx.viewPosDialog.buttons.button(QDialogButtonBox::Close), Qt::LeftButton);
    EXPECT_FALSE(ctx.viewPosDialog.isVisible());

    // Saved, closed and opened again: the same annotations, unmodified.
    const std::vector<std::string> annotated = describeFields(*project);
    clickTool(ctx.toolBar, ctx.actSaveFile);
    EXPECT_FALSE(ctx.isProjectModified.get());
    EXPECT_FALSE(ctx.saveProjectDialog.isVisible());
    EXPECT_TRUE(ctx.saveProjectDialog.getLogMsgs().empty());
    clickTool(ctx.toolBar, ctx.actCloseFile);
    ASSERT_FALSE(ctx.simManager.get());
    EXPECT_FALSE(ctx.project.get());
    choosers.opens.push_back(trace);
    clickTool(ctx.toolBar, ctx.actOpenFile);
    ASSERT_TRUE(ctx.simManager.get());
    const Ko::RefT<TK::Project> reopened = ctx.project.get();
    ASSERT_TRUE(reopened);
    ASSERT_NE(reopened, project);
    EXPECT_EQ(describeFields(*reopened), annotated);
    EXPECT_FALSE(ctx.isProjectModified.get());
    EXPECT_FALSE(ctx.loadDialog.isVisible());
    EXPECT_TRUE(ctx.loadDialog.getLogMsgs().empty());

    // Track 2 deleted in the tree: a trace that only Save as keeps.
    ASSERT_EQ(reopened->tracks.getNum(), 2u);
    const Ko::RefT<TK::Track> second = reopened->tracks.getRef(1);
    clickRow(ctx.treeView, *reopened, Tree::ElemOpen);
    clickRow(ctx.treeView, *second);
    ASSERT_TRUE(ctx.trackFrame.isVisible());
    clickTool(ctx.treeToolBar, ctx.actDelete);
    ASSERT_EQ(reopened->tracks.getNum(), 1u);
    EXPECT_EQ(reopened->tracks.getRef(0)->name.get(), "Arm cycle");
    EXPECT_FALSE(ctx.trackFrame.isVisible());
    EXPECT_EQ(ctx.trackComboBox.count(), 1);
    EXPECT_TRUE(ctx.isTraceModified.get());
    EXPECT_TRUE(ctx.isProjectModified.get());
    EXPECT_EQ(ctx.mainWindow.windowTitle().toStdString(), MarkA + MarkT + "annotated.tesu.trace - " + appTitle);
    choosers.saveAs = exported;
    clickTool(ctx.toolBar, ctx.actSaveFile);
    EXPECT_EQ(choosers.asked, (std::vector<std::string>{"Open Trace File", "Save Trace File"}));
    ASSERT_TRUE(PlyTest::spinUntil([&] {
        const Ko::RefT<Ko::Tesu::PlySaveManager> save = ctx.saveJob.manager;
        return !save || save->saveState.get() >= PlyReadManager::State::Stopped;
    }));
    // Ended without a message: the dialog went, and the manager with it.
    EXPECT_FALSE(ctx.saveJob.manager);
    EXPECT_FALSE(ctx.saveDialog.isVisible());
    EXPECT_EQ(ctx.saveJob.errorManager.getNum(), 0u);
    EXPECT_TRUE(modals->seen.empty()) << modals->seen.front();
    EXPECT_FALSE(ctx.errorBox.isVisible());
    EXPECT_TRUE(app.errors.empty()) << app.errors.front();
    // The new file holds the changes; the open trace keeps them unsaved.
    EXPECT_EQ(ctx.mainWindow.windowTitle().toStdString(), MarkA + MarkT + "annotated.tesu.trace - " + appTitle);
    modals.reset();

    // The new trace opened, the changes of the old one dropped: one track,
    // the frames of the sample's first, and its view position.
    choosers.opens.push_back(exported);
    {
        PlyTest::Modals questions({discard, discard}, reject);
        clickTool(ctx.toolBar, ctx.actOpenFile);
        EXPECT_EQ(questions.seen, (std::vector<std::string>{
                                      "The current trace has been modified.\nSave new trace file before continuing?",
                                      "The current trace has been annotated.\nSave annotations before continuing?"}));
    }
    ASSERT_TRUE(ctx.simManager.get());
    EXPECT_EQ(ctx.simManager.get()->numTracks, 1u);
    EXPECT_EQ(ctx.mainWindow.windowTitle().toStdString(), "one track.tesu.trace - " + appTitle);
    const Ko::RefT<TK::Project> written = ctx.project.get();
    ASSERT_TRUE(written);
    ASSERT_EQ(written->tracks.getNum(), 1u);
    const Ko::PtrT<TK::ViewPos> writtenViewPos = written->tracks.getRef(0)->viewPos.get();
    ASSERT_TRUE(writtenViewPos);
    EXPECT_EQ(matOf(*writtenViewPos), matOf(*front));
    EXPECT_FALSE(ctx.isProjectModified.get());
    EXPECT_FALSE(ctx.isTraceModified.get());
    EXPECT_EQ(PlyTest::readFrames(exported), std::vector<std::vector<PlyTest::Shot>>{PlyTest::readFrames(trace).at(0)});
    EXPECT_FALSE(ctx.errorBox.isVisible());
    EXPECT_TRUE(app.errors.empty()) << app.errors.front();
}

TEST(PlyEndToEnd, StoresTheCameraAndAMomentAndFindsBothAfterReopening) {
    using Tree = Ko::GUI::TreeView;
    using Mat = Ko::Matrix4x4T<double>;
    ScratchDir dir;
    const std::string trace = PlyTest::copySample(dir, "views.tesu.trace");
    std::filesystem::copy_file(PlyTest::samplePath() + ".a", trace + ".a");
    FileChoosers choosers;
    App app(trace, true, KO_BIN_DIR, [](Ko::Config& config) { config.set("app-settings", "show-help-dialog", 0); });
    AppContext& ctx = *app.ctx;
    const auto title = [&] { return ctx.mainWindow.windowTitle().toStdString(); };
    // The trace opens once the event loop runs: until then the title is the
    // application's alone.
    const std::string appTitle = title();
    ASSERT_FALSE(appTitle.empty());
    EXPECT_EQ(appTitle.find(" - "), std::string::npos);
    const std::string unchanged = "views.tesu.trace - " + appTitle;
    auto modals = std::make_unique<PlyTest::Modals>(std::vector<PlyTest::Modals::Step>{}, reject);

    ASSERT_TRUE(PlyTest::spinUntil([&] { return playedOrPlays(ctx); }));
    EXPECT_EQ(title(), unchanged);
    // Paused at once, unless it ended first: the track plays in real time,
    // and a loaded machine draws few of its frames.
    ASSERT_TRUE(PlyTest::spinUntil(
        [&] { return ctx.actPause.isEnabled() || simState(ctx) != PlyReadManager::State::Running; }));
    if (ctx.actPause.isEnabled()) clickTool(ctx.toolBar, ctx.actPause);
    ASSERT_TRUE(PlyTest::spinUntil([&] { return simState(ctx) == PlyReadManager::State::Idle; }));
    ctx.mainWindow.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&ctx.mainWindow));
    const Ko::RefT<TK::Project> project = ctx.project.get();
    ASSERT_TRUE(project);
    ASSERT_EQ(project->tracks.getNum(), 2u);
    const Ko::RefT<TK::Track> first = project->tracks.getRef(0);
    ASSERT_EQ(ctx.simManager.get()->simTrack.get(), 0u);
    // The first frame's zoom to fit moves the camera for a second; a drag
    // made meanwhile would be overwritten by its next step.
    ASSERT_TRUE(PlyTest::spinUntil(
        [&] { return !ctx.firstUpdateConn.isConnected() && !ZoomTimer::of(ctx.view3d).isActive(); }));

    // The user turns the camera with a right drag and moves it with the
    // wheel.
    QWindow* const window = ctx.mainWindow.windowHandle();
    const Mat fitted = ctx.view3d.matCam.get();
    const QPoint centre = ctx.view3d.mapTo(&ctx.mainWindow, ctx.view3d.rect().center());
    QTest::mousePress(window, Qt::RightButton, Qt::NoModifier, centre);
    QTest::mouseMove(window, centre + QPoint(40, 10));
    QTest::mouseMove(window, centre + QPoint(90, 35));
    QTest::mouseRelease(window, Qt::RightButton, Qt::NoModifier, centre + QPoint(90, 35));
    const Mat turned = ctx.view3d.matCam.get();
    EXPECT_GT(PlyGUITest::maxDifference(turned, fitted), 0.05);
    const QPoint local = ctx.view3d.rect().center();
    QWheelEvent wheel(QPointF(local), QPointF(ctx.view3d.mapToGlobal(local)), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(&ctx.view3d, &wheel);
    const Mat moved = ctx.view3d.matCam.get();
    EXPECT_NE(moved.getTranslation(), turned.getTranslation());

    // New View Position in the view's tool bar stores that pose and opens
    // its dialog; the title marks the annotations changed.
    clickTool(ctx.viewToolbar.toolBar, ctx.actNewViewPos);
    ASSERT_EQ(project->viewPoses.getNum(), 1u);
    const Ko::RefT<TK::ViewPos> stored = project->viewPoses.getRef(0);
    EXPECT_TRUE(sameBits(matOf(*stored), moved));
    EXPECT_EQ(ctx.menuZoomToViewPos.actions().size(), 1);
    EXPECT_TRUE(ctx.viewPosDialog.isVisible());
    EXPECT_EQ(title(), MarkA + unchanged);
    QTest::mouseClick(ctx.viewPosDialog.buttons.button(QDialogButtonBox::Close), Qt::LeftButton);
    clickTool(ctx.toolBar, ctx.actSaveFile);
    EXPECT_FALSE(ctx.isProjectModified.get());
    EXPECT_EQ(title(), unchanged);

    // A double click in the marker row, two fifths along the bar, adds a
    // view time there to the current track and opens its dialog.
    Ko::Tesu::Trace::Kest::GUI::TimeSlider& slider = ctx.timeSlider;
    ASSERT_EQ(slider.getNumMarkers(), 0u);
    const int x = slider.getBarX() + slider.getBarWidth() * 2 / 5;
    const int y = slider.getBarY() + slider.getBarHeight() * 3 / 2;
    ASSERT_LT(y, slider.height());
    const double f = double(x - slider.getBarX()) / double(slider.getBarWidth());
    const double at = (1 - f) * slider.getValueMin() + f * slider.getValueMax();
    QTest::mouseDClick(window, Qt::LeftButton, Qt::NoModifier, slider.mapTo(&ctx.mainWindow, QPoint(x, y)));
    ASSERT_EQ(first->viewTimes.getNum(), 1u);
    const Ko::RefT<TK::ViewTime> moment = first->viewTimes.getRef(0);
    EXPECT_EQ(moment->time.get(), at);
    ASSERT_EQ(slider.getNumMarkers(), 1u);
    EXPECT_EQ(slider.getMarker(0).pos, at);
    EXPECT_TRUE(ctx.viewTimeDialog.isVisible());
    EXPECT_EQ(title(), MarkA + unchanged);
    QTest::mouseClick(ctx.viewTimeDialog.buttons.button(QDialogButtonBox::Close), Qt::LeftButton);
    clickTool(ctx.toolBar, ctx.actSaveFile);
    EXPECT_EQ(title(), unchanged);

    // Closed and opened again: the pose in every bit, the marker at its
    // time, the menu entry; nothing changed.
    clickTool(ctx.toolBar, ctx.actCloseFile);
    ASSERT_FALSE(ctx.simManager.get());
    EXPECT_EQ(title(), appTitle);
    EXPECT_TRUE(ctx.menuZoomToViewPos.actions().isEmpty());
    EXPECT_EQ(slider.getNumMarkers(), 0u);
    choosers.opens.push_back(trace);
    clickTool(ctx.toolBar, ctx.actOpenFile);
    const Ko::RefT<Ko::Tesu::PlySimManager> manager = ctx.simManager.get();
    ASSERT_TRUE(manager);
    const Ko::RefT<TK::Project> reopened = ctx.project.get();
    ASSERT_TRUE(reopened);
    ASSERT_NE(reopened, project);
    EXPECT_FALSE(ctx.isProjectModified.get());
    EXPECT_EQ(title(), unchanged);
    ASSERT_EQ(reopened->viewPoses.getNum(), 1u);
    const Ko::RefT<TK::ViewPos> recalled = reopened->viewPoses.getRef(0);
    EXPECT_TRUE(sameBits(matOf(*recalled), moved));
    EXPECT_EQ(ctx.menuZoomToViewPos.actions().size(), 1);
    const Ko::RefT<TK::Track> firstAgain = reopened->tracks.getRef(0);
    ASSERT_EQ(firstAgain->viewTimes.getNum(), 1u);
    const Ko::RefT<TK::ViewTime> momentAgain = firstAgain->viewTimes.getRef(0);
    EXPECT_EQ(momentAgain->time.get(), at);
    ASSERT_EQ(slider.getNumMarkers(), 1u);
    EXPECT_EQ(slider.getMarker(0).pos, at);

    // The view tool bar's menu takes the camera back to the stored pose,
    // once the zoom to fit of the new first frame is over.
    ASSERT_TRUE(PlyTest::spinUntil(
        [&] { return !ctx.firstUpdateConn.isConnected() && !ZoomTimer::of(ctx.view3d).isActive(); }));
    EXPECT_GT(PlyGUITest::maxDifference(ctx.view3d.matCam.get(), moved), 0.05);
    {
        PopupClick entry(ctx.menuZoomToViewPos, *ctx.menuZoomToViewPos.actions().at(0));
        clickTool(ctx.viewToolbar.toolBar, ctx.actZoomToViewPos);
        EXPECT_TRUE(entry.clicked);
    }
    ASSERT_TRUE(PlyTest::spinUntil([&] { return !ZoomTimer::of(ctx.view3d).isActive(); }));
    EXPECT_EQ(ctx.view3d.matCam.get().getTranslation(), moved.getTranslation());
    EXPECT_LE(PlyGUITest::maxDifference(ctx.view3d.matCam.get(), moved), 1e-9);

    // On track 2, Go to View Time in the view time's context menu in the
    // tree plays track 1 from its time.
    ctx.trackComboBox.setCurrentIndex(1);
    Q_EMIT ctx.trackComboBox.activated(1);
    ASSERT_EQ(manager->simTrack.get(), 1u);
    EXPECT_EQ(slider.getNumMarkers(), 0u);
    ASSERT_TRUE(PlyTest::spinUntil([&] { return manager->command.load() == PlyReadManager::Command::None; }));
    clickRow(ctx.treeView, *reopened, Tree::ElemOpen);
    clickRow(ctx.treeView, *firstAgain, Tree::ElemOpen);
    const QPoint row = rowPoint(ctx.treeView, *momentAgain, Tree::ElemText);
    ASSERT_GE(row.x(), 0);
    QTest::mouseClick(ctx.treeView.viewport(), Qt::RightButton, Qt::NoModifier, row);
    ASSERT_TRUE(ctx.menuViewTime.isVisible());
    ASSERT_TRUE(ctx.actToViewTime.isEnabled());
    QTest::mouseClick(&ctx.menuViewTime, Qt::LeftButton, Qt::NoModifier,
                      ctx.menuViewTime.actionGeometry(&ctx.actToViewTime).center());
    EXPECT_FALSE(ctx.menuViewTime.isVisible());
    EXPECT_EQ(manager->simTrack.get(), 0u);
    ASSERT_TRUE(PlyTest::spinUntil([&] {
        return manager->command.load() == PlyReadManager::Command::None &&
               std::abs(manager->simTime.get() - at) <= 0.02 + 1e-9;
    }));
    ASSERT_EQ(slider.getNumMarkers(), 1u);
    EXPECT_EQ(slider.getMarker(0).pos, at);
    EXPECT_FALSE(ctx.isProjectModified.get());
    EXPECT_EQ(title(), unchanged);

    EXPECT_TRUE(modals->seen.empty()) << modals->seen.front();
    EXPECT_FALSE(ctx.errorBox.isVisible());
    EXPECT_TRUE(app.errors.empty()) << app.errors.front();
}

TEST(PlyEndToEnd, HostileTracesFromTheCommandLineReportErrors) {
    ScratchDir dir;
    const std::string sample = PlyTest::samplePath();
    const std::size_t size = std::filesystem::file_size(sample);
    struct Row {
        std::string name;
        std::string path;
    };
    std::vector<Row> rows;
    for (std::size_t prefix : {std::size_t(0), std::size_t(7), std::size_t(64), size / 2, size - 5}) {
        const std::string path = dir / ("cut" + std::to_string(prefix) + ".tesu.trace");
        PlyTest::writePrefix(sample, path, prefix);
        rows.push_back({"cut at " + std::to_string(prefix), path});
    }
    for (std::size_t offset : {std::size_t(3), std::size_t(40), size * 3 / 4}) {
        const std::string path = dir / ("flip" + std::to_string(offset) + ".tesu.trace");
        std::filesystem::copy_file(sample, path);
        std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
        file.seekg(std::streamoff(offset));
        const char byte = char(file.get() ^ 0xFF);
        file.seekp(std::streamoff(offset));
        file.put(byte);
        rows.push_back({"byte flipped at " + std::to_string(offset), path});
    }
    std::filesystem::create_directory(dir / "x.tesu.trace");
    rows.push_back({"directory", dir / "x.tesu.trace"});
    rows.push_back({"missing", dir / "missing.tesu.trace"});
    rows.push_back({"counts of 2^32 - 1", countsAtMax(dir)});

    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        App app(row.path, false);
        AppContext& ctx = *app.ctx;
        PlyTest::ModalAnswers answers(ctx.loadDialog, {Ignore, Ignore});
        ASSERT_TRUE(PlyTest::spinUntil([&] { return answers.given() > 0 || ctx.simManager.get(); }));
        if (const Ko::RefT<Ko::Tesu::PlySimManager> manager = ctx.simManager.get()) {
            // Loaded: the first frame shows, or its error; a seek to the end
            // reads every frame of the track, up to the reader's error, which
            // is shown once.
            ASSERT_TRUE(PlyTest::spinUntil([&] {
                const PlyReadManager::State state = simState(ctx);
                return state == PlyReadManager::State::Idle || state == PlyReadManager::State::Failed;
            }));
            manager->simTime.set(manager->timeEnd.get() + 1);
            ASSERT_TRUE(PlyTest::spinUntil([&] {
                const PlyReadManager::State state = simState(ctx);
                return state == PlyReadManager::State::Failed ||
                       (state == PlyReadManager::State::Idle &&
                        manager->command.load() == PlyReadManager::Command::None);
            }));
            if (simState(ctx) == PlyReadManager::State::Failed) {
                EXPECT_TRUE(ctx.errorBox.isVisible());
                EXPECT_EQ(app.errors.size(), 1u);
                EXPECT_EQ(ctx.errorBox.text().toStdString(), manager->getErrorText());
            }
        } else {
            EXPECT_FALSE(ctx.loadDialog.getLogMsgs().empty());
        }
    }
}

TEST(PlyEndToEnd, ATraceBrokenInTheMiddlePlaysThenReportsOnce) {
    ScratchDir dir;
    const auto [first, lastGood] = timesBeforeTheBreak();
    struct Row {
        const char* what;
        std::string path;
    };
    const std::vector<Row> rows = {
        {"a frame reaching past its track", frameLengthBreaks(dir)},
        {"a frame's count of 2^32 - 1", frameCountBreaks(dir)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        App app(row.path, true);
        AppContext& ctx = *app.ctx;
        // The error box is modal: left up for the checks below, however long
        // the loaded machine takes to get to them, instead of being taken
        // for a dialog that nothing answers. Before the first event of the
        // load.
        PlyTest::Modals modals({}, [&](QWidget* modal) { EXPECT_EQ(modal, &ctx.errorBox); });
        ASSERT_TRUE(PlyTest::spinUntil([&] { return bool(ctx.simManager.get()); }));
        const Ko::RefT<Ko::Tesu::PlySimManager> manager = ctx.simManager.get();
        ASSERT_TRUE(PlyTest::spinUntil([&] { return simState(ctx) == PlyReadManager::State::Failed; }));
        EXPECT_FALSE(manager->getErrorText().empty());
        ASSERT_TRUE(PlyTest::spinUntil([&] { return !modals.seen.empty(); }));
        EXPECT_TRUE(ctx.errorBox.isVisible());
        EXPECT_EQ(ctx.errorBox.text().toStdString(), manager->getErrorText());
        // Once, however long the player runs on; the first tick after the
        // failure shows the newest frame published before it.
        for (int tick = 0; tick < 5; ++tick) ctx.onTimer();
        EXPECT_EQ(app.errors, std::vector<std::string>{manager->getErrorText()});
        EXPECT_EQ(modals.seen, std::vector<std::string>{manager->getErrorText()});
        // It played on from the first frame, and nothing past the break.
        EXPECT_GT(manager->simTime.get(), first);
        EXPECT_LE(manager->simTime.get(), lastGood + 1e-9);
        EXPECT_FALSE(ctx.actStart.isEnabled());
        EXPECT_FALSE(ctx.actPause.isEnabled());
        EXPECT_TRUE(ctx.actCloseFile.isEnabled());
    }
}

TEST(PlyEndToEnd, TheProgramsCommandLine) {
    struct Row {
        std::string args;
        int status;
        std::string out; // the start of standard output
        std::string err; // standard error
    };
    const std::string help = "NAME\n\tKo::Tesu Trace Viewer (Ko::TesuPly)\n";
    const std::string version = "koTesuPly\nBuild 2024.01.31-V23.2\n";
    const std::string abort = "\nExecution aborted.\n";
    const std::vector<Row> rows = {
        {"-h", 0, help, ""},
        {"--help", 0, help, ""},
        {"-v -h", 0, version, ""},
        {"-x", 1, "\nPress [ENTER] to continue...",
         "ERROR in koTesuPly: Unknown command line argument $1 (-x)!" + abort},
        {"-h -x", 1, "\nPress", "ERROR in koTesuPly: Unknown command line argument $2 (-x)!" + abort},
        {"a b", 1, "\nPress", "ERROR in koTesuPly: Unknown command line argument $2 (b)!" + abort},
        {"--app-data-dir=", 1, "\nPress",
         "ERROR in koTesuPly: No value specified for command line argument $1 (--app-data-dir=)!" + abort},
        {"--app-data-dir", 1, "\nPress",
         "ERROR in koTesuPly: Unknown command line argument $1 (--app-data-dir)!" + abort},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.args);
        ScratchDir dir;
        std::string out, err;
        EXPECT_EQ(runProgram(dir, row.args, &out, &err), row.status);
        EXPECT_EQ(out.substr(0, row.out.size()), row.out);
        EXPECT_EQ(err, row.err);
        // Help and errors end the run before the configuration is saved.
        EXPECT_FALSE(std::filesystem::exists(dir / "config"));
    }
}

TEST(PlyEndToEnd, TheProgramKeepsRunningOnHostileTraces) {
    using Clock = PlyTest::PlayerProcess::Clock;
    PlyTest::XServer x;
    ASSERT_TRUE(x.connected());
    ScratchDir dir;
    const std::string sample = PlyTest::samplePath();
    const std::size_t size = std::filesystem::file_size(sample);
    // What shows once the player read the trace: the trace's name in the
    // main window's title, the load's log waiting for the user, or the
    // error of the play.
    enum class Reached { Plays, LoadFails, PlayFails };
    struct Row {
        std::vector<std::string> args;
        Reached reached;
    };
    std::vector<Row> rows = {{{"-v", "-s", sample}, Reached::Plays},
                             {{dir / "missing.tesu.trace"}, Reached::LoadFails}};
    for (std::size_t prefix : {std::size_t(64), size / 2}) {
        const std::string path = dir / ("cut" + std::to_string(prefix) + ".tesu.trace");
        PlyTest::writePrefix(sample, path, prefix);
        rows.push_back({{"-s", path}, Reached::LoadFails});
    }
    rows.push_back({{"-s", countsAtMax(dir)}, Reached::PlayFails});
    rows.push_back({{"-s", frameLengthBreaks(dir)}, Reached::PlayFails});
    rows.push_back({{"-s", frameCountBreaks(dir)}, Reached::PlayFails});

    // All at once; each is then waited for in turn until it reached the
    // state of its trace, then asked whether it still handles events, then
    // ended. Generous deadlines for programs that start together under the
    // sanitizers on a loaded machine: the states decide, not the time.
    std::vector<std::unique_ptr<PlyTest::PlayerProcess>> players;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const std::string run = dir / ("run" + std::to_string(i));
        std::filesystem::create_directory(run);
        std::vector<std::string> args = rows[i].args;
        args.insert(args.begin(), KO_BIN_DIR "/koTesuPly");
        players.push_back(std::make_unique<PlyTest::PlayerProcess>(args, run + "/config", run + "/out", run + "/err"));
    }
    // The dialogs' titles as the user reads them.
    const std::string loadTitle = "Load Trace File", errorTitle = "Error";
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        std::string what;
        for (const std::string& arg : row.args) what += " " + arg;
        SCOPED_TRACE(what);
        PlyTest::PlayerProcess& player = *players[i];
        ASSERT_TRUE(player.started());
        const std::string err = dir / ("run" + std::to_string(i)) + "/err";
        const auto shows = [&](const std::function<bool(xcb_window_t, const std::string&)>& window) {
            for (xcb_window_t w : x.shownWindowsOf(player.pid()))
                if (window(w, x.titleOf(w))) return true;
            return false;
        };
        const bool reached = player.waitFor(Clock::now() + std::chrono::minutes(3), [&] {
            switch (row.reached) {
                case Reached::Plays: {
                    // After the marks of changes, if any.
                    Ko::Tesu::TitleState state;
                    state.hasTrace = true;
                    state.filePath = row.args.back();
                    const std::string named = Ko::Tesu::makeWindowTitle(state);
                    return shows([&](xcb_window_t, const std::string& title) {
                        return title.size() >= named.size() &&
                               title.compare(title.size() - named.size(), named.size(), named) == 0;
                    });
                }
                case Reached::LoadFails:
                    return shows(
                        [&](xcb_window_t w, const std::string& title) { return title == loadTitle && x.isModal(w); });
                case Reached::PlayFails:
                    return shows([&](xcb_window_t, const std::string& title) { return title == errorTitle; });
            }
            return false;
        });
        EXPECT_TRUE(reached) << "the player ended or did not get there: " << KoTest::readFile(err);
        if (reached) {
            // Each of its windows answers a ping, as the program's event
            // loop runs.
            std::vector<std::pair<xcb_window_t, std::uint32_t>> pings;
            for (xcb_window_t w : x.shownWindowsOf(player.pid())) pings.emplace_back(w, x.ping(w));
            EXPECT_FALSE(pings.empty());
            EXPECT_TRUE(player.waitFor(Clock::now() + std::chrono::minutes(1), [&] {
                for (const auto& [w, number] : pings)
                    if (!x.answered(w, number)) return false;
                return true;
            })) << "the player did not answer";
        }
        EXPECT_FALSE(player.ended()) << (WIFSIGNALED(player.status()) ? "signal " : "status ")
                                     << (WIFSIGNALED(player.status()) ? WTERMSIG(player.status())
                                                                      : WEXITSTATUS(player.status()))
                                     << ": " << KoTest::readFile(err);
        player.kill();
        const std::string errText = KoTest::readFile(err);
        EXPECT_EQ(errText.find("Sanitizer"), std::string::npos) << errText;
        EXPECT_EQ(errText.find("runtime error"), std::string::npos) << errText;
    }
}

TEST(PlyEndToEnd, TheViewPositionMenuShowsEveryViewPositionAfterManyChanges) {
    namespace TK = Ko::Tesu::Trace::Kest;
    using Mat = Ko::Matrix4x4T<double>;
    App app(PlyTest::samplePath(), true, KO_BIN_DIR,
            [](Ko::Config& config) { config.set("app-settings", "show-help-dialog", 0); });
    AppContext& ctx = *app.ctx;
    ASSERT_TRUE(PlyTest::spinUntil([&] { return playedOrPlays(ctx); }));
    ASSERT_TRUE(PlyTest::spinUntil(
        [&] { return ctx.actPause.isEnabled() || simState(ctx) != PlyReadManager::State::Running; }));
    if (ctx.actPause.isEnabled()) clickTool(ctx.toolBar, ctx.actPause);
    ASSERT_TRUE(PlyTest::spinUntil([&] { return simState(ctx) == PlyReadManager::State::Idle; }));
    ASSERT_TRUE(PlyTest::spinUntil(
        [&] { return !ctx.firstUpdateConn.isConnected() && !ZoomTimer::of(ctx.view3d).isActive(); }));
    ctx.mainWindow.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&ctx.mainWindow));
    const Ko::RefT<TK::Project> project = ctx.project.get();
    ASSERT_TRUE(project);
    auto& poses = project->viewPoses;
    poses.clear();
    int made = 0;
    const auto make = [&](const std::string& name) {
        Mat at;
        at.setTranslation(Ko::Vector3T<double>(0.5 * made, -0.25 * made, 3.0));
        ++made;
        return Ko::RefT<Ko::Kest::Object>(new TK::ViewPos(name, at));
    };
    const auto pose = [&](std::uint64_t i) { return Ko::RefT<TK::ViewPos>(poses.getRef(i)); };
    // Two rounds of the edits a session makes, each within one turn of the
    // event loop: adds one at a time at the end and in front, removals of a
    // run and of scattered ones, renames, a replace in the middle.
    for (int round = 0; round < 2; ++round) {
        const std::string tag = "r" + std::to_string(round) + " ";
        for (int i = 0; i < 300; ++i) poses.add(make(tag + std::to_string(i)));
        poses.replace(40, 90, std::vector<Ko::RefT<Ko::Kest::Object>>());
        for (std::uint64_t i = poses.getNum(); i-- > 0;)
            if (i % 3 == 1) poses.remove(i);
        for (int i = 0; i < 15; ++i) poses.add(make(tag + "front " + std::to_string(i)), 0);
        for (std::uint64_t i = 0; i < poses.getNum(); i += 7) pose(i)->name.set(pose(i)->name.get() + " renamed");
        poses.replace(20, 4, std::vector<Ko::RefT<Ko::Kest::Object>>{make(tag + "middle a"), make(tag + "middle b")});
        if (round == 0) QCoreApplication::processEvents();
    }
    std::vector<std::string> expected;
    for (std::uint64_t i = 0; i < poses.getNum(); ++i) expected.push_back(pose(i)->name.get());
    ASSERT_GT(expected.size(), 200u);

    // The menu as Qt lays it out while it shows, read through the widget;
    // the keyboard's first entry is the first view position.
    QMenu& menu = ctx.menuZoomToViewPos;
    std::vector<std::string> shown;
    bool iconsShown = true, laidOut = true;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
        if (QApplication::activePopupWidget() != &menu) return;
        look.stop();
        for (QAction* entry : static_cast<QWidget&>(menu).actions()) {
            shown.push_back(entry->text().toStdString());
            iconsShown = iconsShown && !entry->icon().isNull();
        }
        laidOut = !menu.actionGeometry(static_cast<QWidget&>(menu).actions().value(0)).isEmpty();
        QTest::keyClick(&menu, Qt::Key_Down);
        QTest::keyClick(&menu, Qt::Key_Return);
    });
    look.start(0);
    clickTool(ctx.viewToolbar.toolBar, ctx.actZoomToViewPos);
    EXPECT_FALSE(look.isActive());
    EXPECT_EQ(shown, expected);
    EXPECT_TRUE(iconsShown);
    EXPECT_TRUE(laidOut);
    ASSERT_TRUE(PlyTest::spinUntil([&] { return !ZoomTimer::of(ctx.view3d).isActive(); }));
    EXPECT_EQ(ctx.view3d.matCam.get().getTranslation(), Ko::Tesu::Kest::getMat(pose(0)->mat).getTranslation());
    EXPECT_TRUE(app.errors.empty());
}
