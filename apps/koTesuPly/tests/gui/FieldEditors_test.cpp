// The parts of the annotation editors: string fields in line and code
// edits, and the view-position row with its Copy and Paste commands.
#include <koTesuPly/editors/FieldActionT.h>
#include <koTesuPly/editors/MenuButton.h>
#include <koTesuPly/editors/ObjClipboard.h>
#include <koTesuPly/editors/ViewPosField.h>

#include <koGUI/CodeEdit.h>
#include <koGUI/LineEdit.h>
#include <koKest/FieldT.h>
#include <koKest/XmlFrames.h>
#include <koKestGUI/FieldLineEdit.h>
#include <koKestGUI/ObjectMimeData.h>
#include <koKestGUI/ObjsManager.h>
#include <koTesuTrace/Track.h>
#include <koTesuTrace/ViewPos.h>
#include <koTesuTrace/ViewTime.h>

#include <koTest/QtApp.h>

#include <QtCore/QMimeData>
#include <QtGui/QClipboard>
#include <QtGui/QDropEvent>
#include <QtGui/QGuiApplication>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>

#include <memory>
#include <string>
#include <vector>

namespace {

using Ko::PtrT;
using Ko::RefT;
using Ko::Kest::Object;
using Ko::Kest::GUI::ObjsManager;
using Ko::Tesu::Trace::Kest::Track;
using Ko::Tesu::Trace::Kest::ViewPos;
using Ko::Tesu::Trace::Kest::ViewTime;
using Ko::Tesu::Trace::Kest::GUI::ViewPosField;

// An editor's list, as the editors hold it.
struct EditorList : ObjsManager {
    // Every test makes its editor before its first widget, so this call also sees to it that the
    // Qt application exists by the time a widget is constructed.
    EditorList() { KoTest::qtApp(); }
    void onSetObjs() override {}
};

// Keeps the order of the arguments. The callers pass raw pointers out of RefT variables that
// outlive the use of the list.
ObjsManager::Objs listOf(std::initializer_list<Object*> objs) {
    ObjsManager::Objs list;
    for (Object* obj : objs) list.emplace_back(obj);
    return list;
}

using NameEdit = Ko::Kest::GUI::FieldLineEditT<Ko::Kest::FieldString, Ko::GUI::LineEdit>;
using CommentEdit = Ko::Kest::GUI::FieldLineEditT<Ko::Kest::FieldString, Ko::GUI::CodeEdit>;

} // namespace

// The edit shows a name only while all objects of the list agree on it, and writes what is typed
// to each of them.
TEST(FieldEditors, NameEditShowsTheCommonNameAndWritesAll) {
    EditorList editor;
    RefT<ViewTime> a(new ViewTime("A", 1.0)), b(new ViewTime("A", 2.0));
    NameEdit edit(editor, nullptr);
    edit.setField(ViewTime::FieldName);
    editor.setObjs(listOf({a.get(), b.get()}));
    // The edit takes the list the editor holds, so the editor has to be given its objects first.
    edit.setObjs(editor.getObjs());
    edit.show();
    EXPECT_EQ(edit.text(), "A");
    // Set on the object, not through the edit: the edit has to notice the change by itself and go
    // from "A" to empty.
    b->name.set("B");
    EXPECT_TRUE(edit.text().isEmpty()) << "mixed names show nothing";

    edit.setFocus();
    edit.selectAll();
    QTest::keyClicks(&edit, "Two words");
    QTest::keyClick(&edit, Qt::Key_Return);
    EXPECT_EQ(a->name.get(), "Two words") << "the whole text, spaces included";
    EXPECT_EQ(b->name.get(), "Two words");
    EXPECT_EQ(edit.text(), "Two words");

    // Finishing an edit without a change writes nothing.
    int sets = 0;
    // Only writes to the first object are counted. The count goes from 0 to 1 with confirm(),
    // although the text is unchanged, and stays at 1 after Return.
    auto conn = a->name.sigSet.connect([&](const auto&) { ++sets; });
    edit.confirm();
    EXPECT_EQ(sets, 1) << "confirm writes";
    QTest::keyClick(&edit, Qt::Key_Return);
    EXPECT_EQ(sets, 1) << "an unmodified text is not written";
    // The slot refers to the local counter, which is destroyed before the object that sends the
    // signal.
    conn.disconnect();
}

// Unlike the name, the comment needs no Return: each key sets the field, so typing "yz" after "x"
// gives two signals, with "xy" and then "xyz".
TEST(FieldEditors, CommentIsWrittenPerKeystroke) {
    EditorList editor;
    RefT<Track> track(new Track("t", "x"));
    CommentEdit edit(editor, nullptr);
    edit.setField(Track::FieldComment);
    editor.setObjs(listOf({track.get()}));
    edit.setObjs(editor.getObjs());
    edit.show();
    auto& text = edit.guiCodeTextEdit;
    EXPECT_EQ(text.toPlainText(), "x");
    text.setFocus();
    text.moveCursor(QTextCursor::End);
    std::vector<std::string> seen;
    auto conn = track->comment.sigSet.connect([&](const auto&) { seen.push_back(track->comment.get()); });
    QTest::keyClicks(&text, "yz");
    EXPECT_EQ(seen, (std::vector<std::string>{"xy", "xyz"}));
    EXPECT_EQ(text.toPlainText(), "xyz");
    // Every write signals the field's change while the user is still typing, and a refresh that
    // replaced the text could move the cursor. It starts at 1, behind "x", and two keys bring it
    // to 3.
    EXPECT_EQ(text.textCursor().position(), 3) << "the cursor stays where the user typed";
    conn.disconnect();
}

namespace {

// Two view times and two view positions, the row shown over the two.
struct RowFixture {
    // First because its constructor sets up the Qt application that the window and the row need,
    // and because the row is built on it.
    EditorList editor;
    // Declared before the view times, whose initializers already point to front. Both start with
    // the same view position, so the row begins with a common value.
    RefT<ViewPos> front{new ViewPos("front")}, side{new ViewPos("side")};
    RefT<ViewTime> t1{new ViewTime("t1", 1.0, "", front)}, t2{new ViewTime("t2", 2.0, "", front)};
    // The window first: the row's members leave it as they die.
    QWidget window;
    ViewPosField row{editor, QStringLiteral("View Position:")};

    RowFixture() {
        window.setLayout(&row.layout);
        editor.setObjs(listOf({t1.get(), t2.get()}));
        row.setObjs(editor.getObjs());
        window.show();
        // The clipboard belongs to the whole application: what an earlier test copied would
        // otherwise leave Paste enabled here.
        QGuiApplication::clipboard()->clear();
    }

    // Tells three results apart: the common object, nullptr when the common value is null, and the
    // address 1 when there is no common value. That address is only compared, never dereferenced.
    const Object* shown() {
        PtrT<Object> value;
        return row.view.getValue(value) ? value.get() : reinterpret_cast<const Object*>(1);
    }
    // The qualified call reads Qt's own enabled flag, whatever the action's class declares under
    // the same name.
    bool copyEnabled() { return row.actCopy.QAction::isEnabled(); }
    bool pasteEnabled() { return row.actPaste.QAction::isEnabled(); }
};

} // namespace

TEST(ViewPosField, Layout) {
    RowFixture f;
    EXPECT_EQ(f.row.button.text(), QString(QChar(0x22EE)));
    EXPECT_EQ(f.row.button.popupMode(), QToolButton::InstantPopup);
    EXPECT_EQ(f.row.button.menu(), &f.row.menu);
    QAction first(QStringLiteral("New View Position"), nullptr), separator(nullptr);
    separator.setSeparator(true);
    // The menu starts with Copy and Paste. Positions 0 and 1 put the new entries ahead of them, in
    // the order given.
    f.row.insertViewPosAction(&first, 0);
    f.row.insertViewPosAction(&separator, 1);
    QAction last(QStringLiteral("last"), nullptr);
    // The menu has four entries by now, so position 9 lies past the end and the action is
    // appended.
    f.row.insertViewPosAction(&last, 9);
    const QList<QAction*> actions = f.row.menu.actions();
    ASSERT_EQ(actions.size(), 5);
    EXPECT_EQ(actions[0], &first);
    EXPECT_EQ(actions[1], &separator);
    EXPECT_EQ(actions[2], &f.row.actCopy);
    EXPECT_EQ(actions[3], &f.row.actPaste);
    EXPECT_EQ(actions[4], &last);
    EXPECT_EQ(f.row.actCopy.text(), "Copy");
    EXPECT_EQ(f.row.actPaste.text(), "Paste");
}

TEST(ViewPosField, CommonAndMixedValues) {
    RowFixture f;
    EXPECT_EQ(f.shown(), f.front.get());
    EXPECT_TRUE(f.copyEnabled());
    EXPECT_FALSE(f.pasteEnabled()) << "an empty clipboard";

    f.t2->viewPos.set(PtrT<Object>(f.side));
    EXPECT_EQ(f.shown(), reinterpret_cast<const Object*>(1)) << "mixed: no value";
    EXPECT_FALSE(f.copyEnabled());
    // Called directly, since trigger() would stop at the disabled action. The command itself must
    // also refuse to copy, which shows in the clipboard staying empty.
    f.row.actCopy.confirm();
    EXPECT_FALSE(f.row.actPaste.isSensitive()) << "a disabled Copy copies nothing";

    // The view position pointed to dies: the field's lost signal updates.
    f.t2->viewPos.set(PtrT<Object>(f.front));
    // Drops the last strong reference. Both view times pointed to this object, so both now read
    // null, which is again a common value and not a mixed one.
    f.front = RefT<ViewPos>();
    EXPECT_EQ(f.shown(), nullptr);
    EXPECT_TRUE(f.copyEnabled()) << "null is a common value";
}

TEST(ViewPosField, CopyAndPasteLinkTheSameObject) {
    RowFixture f;
    // Points to side while the fixture's view times point to front, so a paste from this row
    // visibly changes them.
    RefT<ViewTime> other(new ViewTime("other", 3.0, "", f.side));
    EditorList otherEditor;
    ViewPosField otherRow(otherEditor, ViewPosField::SharedActions(), QStringLiteral("View Position:"));
    otherEditor.setObjs(listOf({other.get()}));
    otherRow.setObjs(otherEditor.getObjs());

    EXPECT_FALSE(f.pasteEnabled());
    EXPECT_FALSE(otherRow.actPaste.QAction::isEnabled());
    otherRow.actCopy.trigger();
    EXPECT_TRUE(f.pasteEnabled()) << "the clipboard refresh reaches every paste entry";
    EXPECT_TRUE(otherRow.actPaste.QAction::isEnabled());
    f.row.actPaste.trigger();
    EXPECT_EQ(f.t1->viewPos.get().get(), f.side.get());
    EXPECT_EQ(f.t2->viewPos.get().get(), f.side.get());
    EXPECT_EQ(f.shown(), f.side.get());

    // A null value copies as a null reference and pastes as null.
    other->viewPos.set(PtrT<Object>());
    otherRow.actCopy.trigger();
    EXPECT_TRUE(f.pasteEnabled());
    f.row.actPaste.trigger();
    EXPECT_EQ(f.t1->viewPos.get().get(), nullptr);
    EXPECT_EQ(f.t2->viewPos.get().get(), nullptr);

    // An object of another class: Paste is offered, the field refuses it.
    RefT<Track> track(new Track("t"));
    // Both view times are null from the paste before, so a null after this paste means that the
    // track was not linked.
    Ko::Tesu::Trace::Kest::GUI::copyObj(PtrT<Object>(track));
    EXPECT_TRUE(f.pasteEnabled());
    f.row.actPaste.trigger();
    EXPECT_EQ(f.t1->viewPos.get().get(), nullptr);

    // Anything else on the clipboard disables Paste.
    QGuiApplication::clipboard()->setText("text");
    EXPECT_FALSE(f.pasteEnabled());
    // Preset to a real object, so that a failed paste which cleared its argument would be noticed.
    PtrT<Object> untouched(f.side);
    EXPECT_FALSE(Ko::Tesu::Trace::Kest::GUI::pasteObj(untouched));
    EXPECT_EQ(untouched.get(), f.side.get());
}

TEST(ViewPosField, ActionsWithAListOfTheirOwnKeepACopy) {
    RowFixture f;
    EXPECT_TRUE(f.copyEnabled());
    // The editor's list changes without telling the row: the actions keep
    // their copy, the view shares the editor's list.
    f.editor.setObjs(ObjsManager::Objs());
    EXPECT_EQ(f.row.actCopy.getObjs().size(), 2u);
    f.row.setObjs(f.editor.getObjs());
    EXPECT_TRUE(f.row.actCopy.getObjs().empty());
    // An empty list has no value to copy, whereas a common null leaves Copy enabled.
    EXPECT_FALSE(f.copyEnabled());
    EXPECT_FALSE(f.row.view.isEnabled());
}

namespace {

// Drags one object onto the row's view with the modifiers; true when the
// view accepted the drag.
bool dropOn(RowFixture& f, const RefT<Object>& obj, Qt::KeyboardModifiers modifiers) {
    const std::vector<RefT<Object>> one{obj};
    // The mime data gets the address of the list, which is declared first and so outlives it.
    std::unique_ptr<QMimeData> mime(Ko::Kest::GUI::createMimeData(RefT<Ko::Kest::Exporter>(), &one));
    // All three actions are offered, so it is the modifiers that decide whether the view accepts.
    const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
    QDragEnterEvent enter(QPoint(5, 5), actions, mime.get(), Qt::LeftButton, modifiers);
    QApplication::sendEvent(&f.row.view, &enter);
    if (enter.isAccepted()) {
        QDropEvent drop(QPointF(5, 5), actions, mime.get(), Qt::LeftButton, modifiers);
        // No real drag runs here to carry the action chosen on entering over to the drop, so the
        // link action is set by hand.
        drop.setDropAction(Qt::LinkAction);
        QApplication::sendEvent(&f.row.view, &drop);
    }
    // Runs whether or not the drag was accepted, while the list and the mime data still exist.
    Ko::Kest::GUI::withdrawObjs(one);
    return enter.isAccepted();
}

} // namespace

// Shift and Control, which by convention ask for a move and a copy, are refused; Alt or no
// modifier links the object to both view times.
TEST(ViewPosField, DropsLinkAViewPosition) {
    RowFixture f;
    EXPECT_FALSE(dropOn(f, RefT<Object>(f.side), Qt::ShiftModifier));
    EXPECT_FALSE(dropOn(f, RefT<Object>(f.side), Qt::ControlModifier));
    EXPECT_EQ(f.t1->viewPos.get().get(), f.front.get());
    EXPECT_TRUE(dropOn(f, RefT<Object>(f.side), Qt::AltModifier));
    EXPECT_EQ(f.t1->viewPos.get().get(), f.side.get());
    EXPECT_EQ(f.t2->viewPos.get().get(), f.side.get());
    // Drops front over side, so the value has to change back for the check to pass.
    EXPECT_TRUE(dropOn(f, RefT<Object>(f.front), Qt::NoModifier));
    EXPECT_EQ(f.t1->viewPos.get().get(), f.front.get());

    // A track is refused by the field: the view shows the old value again.
    RefT<Track> track(new Track("t"));
    // The result is ignored because it only tells whether the drag was accepted on entering, not
    // whether the field took the object.
    dropOn(f, RefT<Object>(track), Qt::NoModifier);
    EXPECT_EQ(f.t1->viewPos.get().get(), f.front.get());
    EXPECT_EQ(f.shown(), f.front.get());
}
