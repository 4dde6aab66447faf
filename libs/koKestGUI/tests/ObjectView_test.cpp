// The single-object view: label and icon, drags out (the library's own drag
// loop, driven by events), drops in (sent events), and its use as the
// widget of a pointer-field editor.
#include <koKestGUI/ObjectView.h>

#include "support/Annotations.h"
#include "support/TreeFixture.h"

#include <koKestGUI/FieldWidgetT.h>
#include <koKestGUI/ObjectIconDB.h>
#include <koKestGUI/ObjectMimeData.h>

#include <koGUI/LineEdit.h>
#include <koKest/Path.h>
#include <koTest/QtApp.h>

#include <QtCore/QMimeData>
#include <QtCore/QTimer>
#include <QtGui/QCursor>
#include <QtGui/QDropEvent>
#include <QtGui/QGuiApplication>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using namespace KestGUITest;
using Ko::Kest::Object;
using Ko::Kest::GUI::ObjectView;
using ObjList = std::vector<RefT<Object>>;

/// Records the ends of its drags.
class TestView : public ObjectView {
public:
    using ObjectView::dropEvent;
    using ObjectView::ObjectView;
    // One entry per finished drag, in order; an abandoned drag is recorded as IgnoreAction.
    std::vector<Qt::DropAction> dragEnds;
    // Counts changes made by dragging and dropping; setValue() does not add to it.
    int confirms = 0;

    // Finds the labels by the order of the child widgets: the icon label is 0, the text label is
    // 1.
    std::string text() const { return findChildren<QLabel*>().at(1)->text().toStdString(); }
    // A label without a picture returns a null pixmap, which counts as no icon.
    bool hasIcon() const { return !findChildren<QLabel*>().at(0)->pixmap(Qt::ReturnByValue).isNull(); }

protected:
    void onConfirm() override { ++confirms; }
    // Notes the action first and then hands the call on, so the view still behaves as it does
    // without the recording.
    void onDragDrop(Ko::GUI::Drag& drag, Qt::DropAction action) override {
        dragEnds.push_back(action);
        ObjectView::onDragDrop(drag, action);
    }
};

struct View : ::testing::Test {
    // First member, so that the application exists before a derived fixture or a test builds a
    // widget.
    QApplication& app = KoTest::qtApp();
    // These references keep the objects alive. Tests reset pos to see what a view does when its
    // object dies.
    RefT<ViewPos> pos{new ViewPos("home")}, other{new ViewPos("away")};
};

TEST_F(View, LabelFollowsTheNameField) {
    TestView view;
    view.setFieldName("name");
    // The type name is off by default here, unlike in the tree views.
    EXPECT_FALSE(view.isTypeName());
    view.setValue(RefT<Object>(pos));
    EXPECT_EQ(view.text(), "'home'");
    pos->name.set("new");
    // No refresh is asked for: the label follows the change of the field by itself.
    EXPECT_EQ(view.text(), "'new'");
    view.setFieldName("comment");
    EXPECT_EQ(view.text(), "''");
    view.setTypeName(true);
    EXPECT_EQ(view.text(), "ViewPos ''");
    PtrT<Object> got;
    // The result says whether the view has a value; the object itself goes into the argument.
    EXPECT_TRUE(view.getValue(got));
    EXPECT_EQ(got.get(), pos.get());
    view.clear();
    // After clear() there is no value at all, which is not the same as having a null reference for
    // a value.
    EXPECT_FALSE(view.getValue(got));
    EXPECT_EQ(view.text(), "");

    // An icon table set while nothing is shown changes nothing visible.
    RefT<Ko::Kest::GUI::ObjectClassIconDB> icons(new Ko::Kest::GUI::ObjectClassIconDB);
    QPixmap red(16, 16);
    red.fill(Qt::red);
    // The icon is found by the class name of the object shown.
    icons->add("ViewPos", QIcon(red));
    view.setObjIconDB(RefT<Ko::Kest::GUI::ObjectIconDB>(icons));
    EXPECT_FALSE(view.hasIcon());
    // The table set earlier is used as soon as there is an object to find an icon for.
    view.setValue(RefT<Object>(pos));
    EXPECT_TRUE(view.hasIcon());

    // A value whose object died shows nothing after the next refresh.
    pos = RefT<ViewPos>();
    view.setFieldName("name");
    // Still true: the view has a value, but that value is now null.
    EXPECT_TRUE(view.getValue(got));
    EXPECT_EQ(got.get(), nullptr);
}

/// Drops sent to a view: mime data with one or two objects.
struct Drops : View {
    TestView view;
    // Declared before the mime data, whose initialisers take the addresses of these lists.
    ObjList one{RefT<Object>(pos)}, two{RefT<Object>(pos), RefT<Object>(other)};
    std::unique_ptr<QMimeData> mimeOne{Ko::Kest::GUI::createMimeData(RefT<Exporter>(), &one)};
    std::unique_ptr<QMimeData> mimeTwo{Ko::Kest::GUI::createMimeData(RefT<Exporter>(), &two)};

    Drops() {
        view.setAcceptDrops(true);
        view.setFieldName("name");
        view.resize(200, 40);
    }
    // Withdraws both lists before they and the mime data are destroyed as members.
    ~Drops() override {
        Ko::Kest::GUI::withdrawObjs(one);
        Ko::Kest::GUI::withdrawObjs(two);
    }
    /// Whether an enter is accepted, and its drop action.
    std::pair<bool, Qt::DropAction> enter(QMimeData& mime, Qt::KeyboardModifiers mods) {
        QDragEnterEvent e(QPoint(5, 5), Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, &mime, Qt::LeftButton, mods);
        // Starts from a refused event, so an acceptance seen afterwards must come from the view.
        e.ignore();
        QApplication::sendEvent(&view, &e);
        return {e.isAccepted(), e.dropAction()};
    }
    Qt::DropAction drop(QMimeData& mime) {
        QDropEvent e(QPointF(5, 5), Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, &mime, Qt::LeftButton,
                     Qt::NoModifier);
        // Presets a move, so IgnoreAction afterwards proves that the view changed the action
        // itself.
        e.setDropAction(Qt::MoveAction);
        // Qt hands a drop only to the widget that took the enter; refused
        // data must still meet the handler.
        view.dropEvent(&e);
        // Expected for refused data too: the refusal is told by the action, not by leaving the
        // event unaccepted.
        EXPECT_TRUE(e.isAccepted());
        return e.dropAction();
    }
};

TEST_F(Drops, ActionsFollowTheModifiers) {
    // Just Link is allowed while the default is Copy, so a drop that falls back on the default has
    // to be refused.
    view.setDropActions(Qt::LinkAction);
    view.setDefaultDropAction(Qt::CopyAction);
    struct Case {
        Qt::KeyboardModifiers mods;
        bool accepted;
        Qt::DropAction action;
    };
    // Without modifiers the default Copy is tried and is not allowed. Alt asks for Link, which is.
    // Shift and Control together pick no action of their own here.
    const Case cases[] = {
        {Qt::NoModifier, false, Qt::IgnoreAction},
        {Qt::AltModifier, true, Qt::LinkAction},
        {Qt::ShiftModifier | Qt::ControlModifier, false, Qt::IgnoreAction}, // the default decides: Copy
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(int(k.mods));
        // The accepting path prints what it decided; the 4 in both lines is the value of
        // Qt::LinkAction.
        testing::internal::CaptureStdout();
        const auto [accepted, action] = enter(*mimeOne, k.mods);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(accepted, k.accepted);
        if (k.accepted) {
            // Compared for accepted events alone, so the action given in the refused cases is not
            // checked.
            EXPECT_EQ(action, k.action);
            EXPECT_EQ(out, "Ko::Kest::GUI::ObjectView::onCanDrop()\n  dropActions: 4\n  dropAction: 4\n");
        } else {
            // The modifiers are judged before onCanDrop() prints, so a refusal on their account
            // leaves no output.
            EXPECT_EQ(out, "");
        }
    }
    view.setDefaultDropAction(Qt::LinkAction);
    // The same modifiers now succeed because the default is allowed, which shows that the default
    // had caused the refusal.
    EXPECT_TRUE(enter(*mimeOne, Qt::ShiftModifier | Qt::ControlModifier).first);
}

TEST_F(Drops, TwoObjectsAreRefusedAndNotTaken) {
    // Shows the object that is not in mimeOne, so a value taken over by mistake would change the
    // text.
    view.setValue(RefT<Object>(other));
    EXPECT_FALSE(enter(*mimeTwo, Qt::NoModifier).first);
    EXPECT_EQ(drop(*mimeTwo), Qt::IgnoreAction) << "the source must not see a move";
    EXPECT_EQ(view.text(), "'away'");
    EXPECT_EQ(view.confirms, 0);
    QMimeData foreign; // no object format, no importer
    foreign.setText("x");
    EXPECT_EQ(drop(foreign), Qt::IgnoreAction);

    // A good drop still works after the refusals. The single confirm also shows that neither
    // refused drop had sent one.
    EXPECT_EQ(drop(*mimeOne), Qt::MoveAction);
    EXPECT_EQ(view.text(), "'home'");
    EXPECT_EQ(view.confirms, 1);
}

// Two windows side by side: the source S at (0, 0) and the target T at
// (300, 0); S starts the drags.
struct DragOut : View {
    TestView source, target;

    DragOut() {
        for (TestView* v : {&source, &target}) {
            v->setFieldName("name");
            // windowHandle() gives no window until the widget has been created natively, so both
            // views are shown before events are sent.
            v->show();
        }
        source.setGeometry(0, 0, 200, 40);
        target.setGeometry(300, 0, 200, 40);
        // Source and target both prefer a move, the action that empties the source; tests that
        // want a copy change both.
        target.setAcceptDrops(true);
        target.setDefaultDropAction(Qt::MoveAction);
        source.setDragEnabled(true, true);
        source.setDefaultDragAction(Qt::MoveAction);
        source.setValue(RefT<Object>(pos));
    }
    /// Presses in S, moves by (dx, 0) and lets `driver` run inside the drag.
    void run(int dx, std::function<void()> driver) {
        QCursor::setPos(20, 20);
        QTest::mousePress(source.windowHandle(), Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
        // The drag runs a loop of its own inside the mouse move below. Should it not end, this
        // timer fires in that loop, records a failure and cancels the drag with Escape, so the
        // test cannot hang.
        QTimer watchdog;
        watchdog.setSingleShot(true);
        QObject::connect(&watchdog, &QTimer::timeout, [this] {
            ADD_FAILURE() << "the drag did not end";
            QTest::keyClick(source.windowHandle(), Qt::Key_Escape);
        });
        watchdog.start(20000);
        // Queued before the move because mouseMove() does not return until the drag is over; the
        // driver then runs inside the drag.
        if (driver) QTimer::singleShot(0, qApp, std::move(driver));
        QTest::mouseMove(source.windowHandle(), QPoint(20 + dx, 20));
        watchdog.stop();
        // The button is still down when no drag started or when Escape ended it, and a drop has
        // released it already. Left pressed, it would disturb the next run.
        if (QGuiApplication::mouseButtons() & Qt::LeftButton)
            QTest::mouseRelease(source.windowHandle(), Qt::LeftButton, Qt::NoModifier, QPoint(20 + dx, 20));
    }
    /// Shift asks for a move.
    void dropOnTarget(Qt::KeyboardModifiers mods) {
        // The target has to see the drag enter before the release can become a drop on it.
        QTest::mouseMove(target.windowHandle(), QPoint(20, 20));
        QTest::mouseRelease(target.windowHandle(), Qt::LeftButton, mods, QPoint(20, 20));
    }
};

TEST_F(DragOut, StartsPastTheDistanceOnlyWhenEnabled) {
    const int d = QApplication::startDragDistance();
    // Makes d - 1 a real movement. With a distance of 10, for example, the runs below move by 9
    // and by 15 pixels.
    ASSERT_GT(d, 1);
    run(d - 1, nullptr);
    EXPECT_TRUE(source.dragEnds.empty());
    source.setDragEnabled(false, true);
    // Well past the distance, so it is the switch alone that prevents the drag. No driver is
    // passed, as there is no drag to steer.
    run(d + 5, nullptr);
    EXPECT_TRUE(source.dragEnds.empty());
}

TEST_F(DragOut, AMoveOntoAnotherViewEmptiesTheSourceOnce) {
    // Swallows what onCanDrop() prints, which is of no interest here.
    testing::internal::CaptureStdout();
    run(QApplication::startDragDistance() + 5, [this] { dropOnTarget(Qt::ShiftModifier); });
    testing::internal::GetCapturedStdout();
    // Compares the whole list, so a second end reported for the same drag would fail as well.
    ASSERT_EQ(source.dragEnds, std::vector<Qt::DropAction>{Qt::MoveAction});
    EXPECT_EQ(target.text(), "'home'");
    EXPECT_EQ(target.confirms, 1);
    EXPECT_EQ(source.text(), "");
    // Giving the object away counts as a change of the source, confirmed once like the one of the
    // target.
    EXPECT_EQ(source.confirms, 1);
    PtrT<Object> got;
    EXPECT_TRUE(source.getValue(got)) << "emptied, still a value";
    EXPECT_EQ(got.get(), nullptr);
}

TEST_F(DragOut, CopyAndEscapeLeaveTheSource) {
    source.setDefaultDragAction(Qt::CopyAction);
    // Without modifiers the defaults decide, so both sides are set to Copy for the first run.
    target.setDefaultDropAction(Qt::CopyAction);
    testing::internal::CaptureStdout();
    run(QApplication::startDragDistance() + 5, [this] { dropOnTarget(Qt::NoModifier); });
    // Back to Move, so a cancelled drag mistaken for a finished one would empty the source.
    source.setDefaultDragAction(Qt::MoveAction);
    run(QApplication::startDragDistance() + 5, [this] { QTest::keyClick(source.windowHandle(), Qt::Key_Escape); });
    testing::internal::GetCapturedStdout();
    // The copy comes first, then the cancelled drag as IgnoreAction; neither takes the object away
    // or confirms anything.
    EXPECT_EQ(source.dragEnds, (std::vector<Qt::DropAction>{Qt::CopyAction, Qt::IgnoreAction}));
    EXPECT_EQ(source.text(), "'home'");
    EXPECT_EQ(source.confirms, 0);
}

TEST_F(DragOut, AnEmptyViewDragsOneNullReference) {
    // Leaves the source without a value, and yet it can be dragged: the data then holds one null
    // reference instead of an empty list.
    source.clear();
    ObjList seen;
    class Peek : public TestView {
    public:
        ObjList* seen = nullptr;

    protected:
        // Notes the objects as the view has read them from the data, then lets the usual rules
        // decide. The list is assigned and not appended to, so repeated calls within one drag
        // leave a single set.
        bool onCanDrop(const ObjList& objs, bool copy, QDropEvent& event) override {
            *seen = objs;
            return ObjectView::onCanDrop(objs, copy, event);
        }
    } peek;
    peek.seen = &seen;
    peek.setGeometry(300, 0, 200, 40);
    peek.setAcceptDrops(true);
    peek.show();
    // peek takes the place of target at (300, 0), so target must not be there to receive the
    // events.
    target.hide();
    // Capturing by reference is possible because run() returns after the drag, while peek is still
    // alive.
    run(QApplication::startDragDistance() + 5, [&] {
        QTest::mouseMove(peek.windowHandle(), QPoint(20, 20));
        QTest::mouseRelease(peek.windowHandle(), Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
    });
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_FALSE(seen[0]);
}

// The object view as the widget of a pointer-field editor, as the player's
// track editor uses it.
using PtrFieldView = Ko::Kest::GUI::FieldWidgetT<ObjectView, FieldPtr>;

TEST_F(View, PointerFieldEditor) {
    RefT<Track> t1(new Track("t1")), t2(new Track("t2"));
    // t2 keeps an empty viewPos, so the two fields differ and the editor has no common value to
    // show.
    t1->viewPos.set(PtrT<Object>(other));
    PtrFieldView editor;
    editor.setFieldName("name");
    editor.setAcceptDrops(true);
    editor.setDropActions(Qt::LinkAction);
    editor.setDefaultDropAction(Qt::LinkAction);
    editor.setField("viewPos");
    // Both tracks are edited at once, so a drop has to write the field of each.
    editor.setObjs({PtrT<Object>(t1), PtrT<Object>(t2)});
    editor.show();
    PtrT<Object> shown;
    EXPECT_FALSE(editor.getValue(shown)) << "mixed: nothing shown";

    ObjList one{RefT<Object>(pos)};
    std::unique_ptr<QMimeData> mime(Ko::Kest::GUI::createMimeData(RefT<Exporter>(), &one));
    QDragEnterEvent enter(QPoint(5, 5), Qt::LinkAction, mime.get(), Qt::LeftButton, Qt::AltModifier);
    // The enter comes first and must be accepted, or Qt would not pass the drop on to the editor.
    QApplication::sendEvent(&editor, &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent e(QPointF(5, 5), Qt::LinkAction, mime.get(), Qt::LeftButton, Qt::AltModifier);
    e.setDropAction(Qt::LinkAction);
    QApplication::sendEvent(&editor, &e);
    // The drop has been carried out by now, so the data is not read again.
    Ko::Kest::GUI::withdrawObjs(one);
    EXPECT_EQ(t1->viewPos.get().get(), pos.get());
    EXPECT_EQ(t2->viewPos.get().get(), pos.get());
    // Both fields hold the same object, so there is a common value again.
    ASSERT_TRUE(editor.getValue(shown));
    EXPECT_EQ(shown.get(), pos.get());

    // The shown object dies: both fields lose it, and the view empties.
    one.clear();
    pos = RefT<ViewPos>();
    ASSERT_TRUE(editor.getValue(shown));
    // The fields agree on null, which is a common value and not the mixed state from the
    // beginning.
    EXPECT_EQ(shown.get(), nullptr);
    const auto labels = editor.findChildren<QLabel*>();
    EXPECT_EQ(labels.at(1)->text().toStdString(), "");
}

// The player's annotation tree and track editor together.
TEST_F(View, AnnotationTreeAndTrackEditor) {
    RefT<Project> project(new Project);
    RefT<Track> t1(new Track("t1")), t2(new Track("t2"));
    project->tracks.set({RefT<Object>(t1), RefT<Object>(t2)});
    project->viewPoses.set({RefT<Object>(pos)});

    KestGUITest::TestTreeView tree;
    tree.setTypeName(false);
    tree.setNameField("name");
    tree.setTooltipField("comment");
    // Limits the tree to the fields that matter for projects and tracks; a Track, for instance,
    // does not offer its viewPos here.
    tree.addAcceptedField("Project", "tracks");
    tree.addAcceptedField("Project", "viewPoses");
    tree.addAcceptedField("Project", "viewTimes");
    tree.addAcceptedField("Track", "viewTimes");
    RefT<Ko::Kest::GUI::ObjectClassIconDB> icons(new Ko::Kest::GUI::ObjectClassIconDB);
    tree.setObjIconDB(RefT<Ko::Kest::GUI::ObjectIconDB>(icons));
    // With the field rows hidden, tracks and view positions appear directly below the project.
    tree.setHideFields(true);
    tree.setDragEnabled(true, true);
    tree.addRow(project, 0);
    tree.resize(300, 300);
    tree.show();

    // F2 renames a track.
    Path toT1(*project);
    // Leads from the project to entry 0 of tracks, which is t1; makeRow() turns the path into a
    // row.
    toT1.pushValue(project->tracks, 0);
    auto row = tree.makeRow(toT1, true);
    ASSERT_TRUE(row);
    // The rectangle of the row is used for the click, so the layout has to be up to date first.
    tree.layout();
    const QRect r = tree.getRowRowRect(*row);
    QTest::mouseClick(tree.viewport(), Qt::LeftButton, Qt::NoModifier, r.center());
    // F2 edits the current row, so the click must have made this row the current one.
    ASSERT_EQ(tree.getCurrentRow(), row);
    QTest::keyClick(tree.viewport(), Qt::Key_F2);
    // The editor is looked up by being visible, as the tree may hold line edits that are not in
    // use.
    Ko::GUI::LineEdit* editor = nullptr;
    for (auto* e : tree.findChildren<Ko::GUI::LineEdit*>())
        if (e->isVisible()) editor = e;
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->text().toStdString(), "t1");
    // The qualified call goes straight to the QLineEdit function, and confirm() then finishes the
    // edit as a user would.
    editor->QLineEdit::setText("first");
    editor->confirm();
    EXPECT_EQ(t1->name.get(), "first");

    // A view position dragged from the tree onto the editor of both tracks.
    PtrFieldView viewPos;
    viewPos.setFieldName("name");
    viewPos.setAcceptDrops(true);
    // Link is the one action allowed, which is why the events below carry Alt although the tree
    // offers all three.
    viewPos.setDropActions(Qt::LinkAction);
    viewPos.setDefaultDropAction(Qt::LinkAction);
    viewPos.setField("viewPos");
    viewPos.setObjs({PtrT<Object>(t1), PtrT<Object>(t2)});
    viewPos.show();
    Path toPos(*project);
    toPos.pushValue(project->viewPoses, 0);
    auto posRow = tree.makeRow(toPos, true);
    ASSERT_TRUE(posRow);
    // Takes the data the tree would give to a drag but sends the events by hand, so no drag loop
    // is needed.
    std::unique_ptr<QMimeData> mime(tree.makeMimeData({posRow}));
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, mime.get(), Qt::LeftButton,
                          Qt::AltModifier);
    // Keeps the lines printed by the accepting view out of the test output.
    testing::internal::CaptureStdout();
    QApplication::sendEvent(&viewPos, &enter);
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, mime.get(), Qt::LeftButton,
                    Qt::AltModifier);
    QApplication::sendEvent(&viewPos, &drop);
    // Both tracks refer to the very object that the project lists, not to a copy of it.
    EXPECT_EQ(t1->viewPos.get().get(), pos.get());
    EXPECT_EQ(t2->viewPos.get().get(), pos.get());
}

} // namespace
