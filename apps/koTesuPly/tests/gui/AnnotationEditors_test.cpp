// The track and view-time editors and their dialogs: every confirmed edit
// reaches the model at once, the two editors of one object follow each
// other, and Close empties the dialog's editor.
#include <koTesuPly/editors/ObjClipboard.h>
#include <koTesuPly/editors/TrackEditor.h>
#include <koTesuPly/editors/ViewTimeEditor.h>

#include <koTesuTrace/Track.h>
#include <koTesuTrace/ViewPos.h>
#include <koTesuTrace/ViewTime.h>

#include <koTest/QtApp.h>

#include <QtTest/QTest>
#include <QtWidgets/QAction>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QWidget>

#include <vector>

namespace {

using Ko::PtrT;
using Ko::RefT;
using Ko::Kest::Object;
using Ko::Kest::GUI::ObjsManager;
namespace Model = Ko::Tesu::Trace::Kest;
namespace Editors = Ko::Tesu::Trace::Kest::GUI;

// Takes raw pointers, so each caller holds its objects in a RefT of its own for the length of the
// test.
ObjsManager::Objs listOf(std::initializer_list<Object*> objs) {
    ObjsManager::Objs list;
    for (Object* obj : objs) list.emplace_back(obj);
    return list;
}

// Ctrl+A selects the old text, so that the first key typed replaces it, and Return confirms the
// edit. Without the selection "Renamed" would be added to "T1".
void typeAndReturn(QWidget& edit, const char* text) {
    edit.setFocus();
    QTest::keyClick(&edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(&edit, text);
    QTest::keyClick(&edit, Qt::Key_Return);
}

// A base is constructed before the members of the class derived from it. Panel's window and editor
// therefore find the application running, which Qt requires before the first widget is made.
struct AppFirst {
    AppFirst() { KoTest::qtApp(); }
};

// A side-panel editor (list of its own) in a shown window that outlives it.
template <class E>
struct Panel : AppFirst {
    explicit Panel(std::initializer_list<Object*> objs) {
        window.setLayout(&editor);
        editor.setObjs(listOf(objs));
        window.show();
    }
    // Members are destroyed in reverse order, so the editor goes before the window. The other way
    // round, the window's destructor would delete its layout, which is the editor, a member that
    // was never allocated on its own.
    QWidget window;
    E editor;
};

// Covers the fields that the track and the view time editor have in common. The time field belongs
// to one of them only, so the view time test checks it by itself.
template <class E>
bool allEmptyAndDisabled(E& editor) {
    return editor.name.text().isEmpty() && !editor.name.isEnabled() &&
           editor.comment.guiCodeTextEdit.toPlainText().isEmpty() && !editor.comment.isEnabled() &&
           !editor.viewPos.view.isEnabled() && !editor.viewPos.actCopy.QAction::isEnabled() &&
           !editor.viewPos.actPaste.QAction::isEnabled();
}

} // namespace

// The name is written when Return confirms it, the comment at each key, so the comment is read
// back after one character and again after the next.
TEST(TrackEditor, EditsReachTheTrackAtOnce) {
    RefT<Model::Track> track(new Model::Track("T1", "first"));
    Panel<Editors::Track> panel({track.get()});
    Editors::Track& e = panel.editor;
    EXPECT_EQ(e.name.text(), "T1");
    EXPECT_EQ(e.comment.guiCodeTextEdit.toPlainText(), "first");
    EXPECT_EQ(e.nameLabel.text(), "Name:");
    EXPECT_EQ(e.viewPos.label.text(), "View Pos.:");

    typeAndReturn(e.name, "Renamed");
    EXPECT_EQ(track->name.get(), "Renamed");

    auto& text = e.comment.guiCodeTextEdit;
    text.setFocus();
    // The caret goes to the end first, so that the key is appended: "first" becomes "first!".
    text.moveCursor(QTextCursor::End);
    QTest::keyClicks(&text, "!");
    EXPECT_EQ(track->comment.get(), "first!") << "the comment is written keystroke by keystroke";
    QTest::keyClicks(&text, "?");
    EXPECT_EQ(track->comment.get(), "first!?");
}

// The clipboard holds first an object of the right class, then one of a wrong class. Paste is
// enabled for both, so the refusal shows only in the track's value, which is still the view
// position after the second paste.
TEST(TrackEditor, ViewPositionPasteLinksAndWrongClassIsRefused) {
    RefT<Model::Track> track(new Model::Track("T1"));
    RefT<Model::ViewPos> vp(new Model::ViewPos("V"));
    RefT<Model::ViewTime> vt(new Model::ViewTime("VT", 1.0));
    Panel<Editors::Track> panel({track.get()});
    Editors::Track& e = panel.editor;

    Editors::copyObj(PtrT<Object>(vp.get()));
    ASSERT_TRUE(e.viewPos.actPaste.QAction::isEnabled());
    e.viewPos.actPaste.trigger();
    EXPECT_EQ(track->viewPos.get().get(), vp.get());

    // The model refuses a view time; the field keeps the view position.
    Editors::copyObj(PtrT<Object>(vt.get()));
    ASSERT_TRUE(e.viewPos.actPaste.QAction::isEnabled());
    e.viewPos.actPaste.trigger();
    EXPECT_EQ(track->viewPos.get().get(), vp.get());
}

// The panel and the dialog are given nothing in common but the track. A name confirmed in one
// shows in the other because it went through the model, and both directions are tried.
TEST(TrackEditor, SidePanelAndDialogFollowEachOther) {
    RefT<Model::Track> track(new Model::Track("T1"));
    Panel<Editors::Track> panel({track.get()});
    Editors::TrackDialog dialog;
    EXPECT_EQ(dialog.windowTitle(), "TesuTraceTrack");
    ASSERT_EQ(dialog.buttons.buttons().size(), 1);
    dialog.setObjs(listOf({track.get()}));
    dialog.show();
    EXPECT_EQ(dialog.editor.name.text(), "T1");

    typeAndReturn(dialog.editor.name, "From dialog");
    EXPECT_EQ(panel.editor.name.text(), "From dialog");
    EXPECT_TRUE(dialog.isVisible()) << "Return confirms the edit, it does not press Close";
    typeAndReturn(panel.editor.name, "From panel");
    EXPECT_EQ(dialog.editor.name.text(), "From panel");

    dialog.buttons.button(QDialogButtonBox::Close)->click();
    EXPECT_FALSE(dialog.isVisible());
    // Closing empties the editor's object list as well as hiding the dialog, so a closed dialog no
    // longer edits the track.
    EXPECT_TRUE(dialog.editor.getObjs().empty());
    EXPECT_TRUE(allEmptyAndDisabled(dialog.editor));
    // The panel's actions hold a list of their own and stay bound.
    EXPECT_TRUE(panel.editor.viewPos.actCopy.QAction::isEnabled());
}

TEST(TrackEditor, ViewPosMenuTakesTheContextsActionsFirst) {
    RefT<Model::Track> track(new Model::Track("T1"));
    Panel<Editors::Track> panel({track.get()});
    // Both actions are declared after the panel and so are destroyed before it. A QAction takes
    // itself out of the menus that hold it when it is destroyed, so the panel's menu keeps no
    // dangling entry.
    QAction newViewPos(QStringLiteral("New View Position"));
    newViewPos.setEnabled(false);
    QAction separator;
    separator.setSeparator(true);
    // The index is the place in the menu: 0 puts the new action before Copy and Paste, 1 puts the
    // separator after it, and the editor's own two move on to places 2 and 3.
    panel.editor.insertViewPosAction(&newViewPos, 0);
    panel.editor.insertViewPosAction(&separator, 1);
    const QList<QAction*> actions = panel.editor.viewPos.menu.actions();
    ASSERT_EQ(actions.size(), 4);
    EXPECT_EQ(actions[0], &newViewPos);
    EXPECT_TRUE(actions[1]->isSeparator());
    EXPECT_EQ(actions[2], &panel.editor.viewPos.actCopy);
    EXPECT_EQ(actions[3], &panel.editor.viewPos.actPaste);
}

// One editor on two objects shows a value only where they agree: 1.5 and 1.5 give "1.5", 1.5 and
// 2.0 give an empty field. An edit is written to both, whatever they held before.
TEST(ViewTimeEditor, TimeShowsTheCommonValueAndWritesAll) {
    RefT<Model::ViewTime> a(new Model::ViewTime("A", 1.5)), b(new Model::ViewTime("B", 1.5));
    Panel<Editors::ViewTime> panel({a.get(), b.get()});
    Editors::ViewTime& e = panel.editor;
    EXPECT_EQ(e.timeLabel.text(), "Time:");
    EXPECT_EQ(e.time.text(), "1.5");
    EXPECT_TRUE(e.name.text().isEmpty()) << "different names show nothing";

    // Set in the model, not through the editor: the field must notice by itself that the values
    // differ now.
    b->time.set(2.0);
    EXPECT_TRUE(e.time.text().isEmpty());
    typeAndReturn(e.time, "3.25");
    EXPECT_EQ(a->time.get(), 3.25);
    EXPECT_EQ(b->time.get(), 3.25);

    // A text that is no number writes nothing.
    typeAndReturn(e.time, "later");
    EXPECT_EQ(a->time.get(), 3.25);

    e.comment.guiCodeTextEdit.setFocus();
    QTest::keyClicks(&e.comment.guiCodeTextEdit, "x");
    EXPECT_EQ(a->comment.get(), "x");
    EXPECT_EQ(b->comment.get(), "x");
}

TEST(ViewTimeEditor, DialogTitleAndClose) {
    // No Panel brings the application up here, so it has to be started before the dialog, itself a
    // widget, is constructed.
    KoTest::qtApp();
    RefT<Model::ViewTime> a(new Model::ViewTime("A", 1.5));
    Editors::ViewTimeDialog dialog;
    EXPECT_EQ(dialog.windowTitle(), "TesuTraceViewTime");
    dialog.setObjs(listOf({a.get()}));
    dialog.show();
    EXPECT_EQ(dialog.editor.time.text(), "1.5");
    EXPECT_TRUE(dialog.editor.viewPos.actCopy.QAction::isEnabled()) << "a null view position is a value";
    dialog.buttons.button(QDialogButtonBox::Close)->click();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_TRUE(allEmptyAndDisabled(dialog.editor));
    EXPECT_TRUE(dialog.editor.time.text().isEmpty());
    EXPECT_FALSE(dialog.editor.time.isEnabled());
}
