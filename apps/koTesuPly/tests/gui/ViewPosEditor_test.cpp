// The view-position editor: matrix widgets bound to "mat", the multi-value
// field manager, the copy and paste of translation, rotation and matrix,
// and the dialog around it.
#include <koTesuPly/editors/ViewPosEditor.h>

#include <koMath3d/Matrix4x4.h>
#include <koMath3d/Quaternion.h>
#include <koMath3dGUI/MathMimeData.h>
#include <koTesuTrace/ViewPos.h>
#include <koUtil/Numeric.h>
#include <koUtil/String.h>

#include "support/MatrixEdits.h"

#include <koTest/QtApp.h>

#include <QtCore/QMimeData>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtTest/QTest>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QWidget>

#include <cmath>
#include <limits>
#include <vector>

namespace {

using Ko::RefT;
using M = Ko::Matrix4x4T<double>;
using D = Ko::DegreeT<double>;
using Editor = Ko::Tesu::Trace::Kest::GUI::ViewPos;
using Model = Ko::Tesu::Trace::Kest::ViewPos;
using Ko::Kest::GUI::ObjsManager;

// Reads the 16 numbers of the model's matrix field one by one into a plain matrix, so that tests
// can compare it whole. The result is a snapshot: it has to be taken again after each edit.
M matOf(const Model& vp) {
    M m;
    for (unsigned i = 0; i < 16; ++i) m.m[i] = vp.mat.get(i);
    return m;
}

// Overwrites the translation, it does not add to it: elements 3, 7 and 11 are the last column of
// the row-by-row layout. The matrix comes in by value, so the caller's own stays as it was and any
// rotation in it is kept.
M translated(M m, double x, double y, double z) {
    m.m[3] = x;
    m.m[7] = y;
    m.m[11] = z;
    return m;
}

using PlyGUITest::maxDifference;
using PlyGUITest::typeInto;

// The clipboard takes ownership of the data, so callers pass a fresh object and never delete it or
// put it on the stack.
void setClipboard(QMimeData* data) { QGuiApplication::clipboard()->setMimeData(data, QClipboard::Clipboard); }

// The editor in a shown window; the window outlives the editor.
struct AppFirst {
    // As a base class this is constructed before the fixture's members, which are widgets and need
    // a running application object.
    AppFirst() { KoTest::qtApp(); }
};

struct Fixture : AppFirst {
    // Replaces the editor's object list. It may be called repeatedly in a test: the layout is
    // installed on the first call alone, or not at all where the test has already done so.
    void show(std::initializer_list<Model*> vps) {
        ObjsManager::Objs list;
        for (Model* vp : vps) list.emplace_back(vp);
        editor.setObjs(list);
        if (!window.layout()) window.setLayout(&editor);
        window.show();
    }
    QString posTexts() {
        return editor.pos.getEdit(0).text() + "|" + editor.pos.getEdit(1).text() + "|" + editor.pos.getEdit(2).text();
    }
    QString dirTexts() {
        return editor.dir.getEdit(0).text() + "|" + editor.dir.getEdit(1).text() + "|" + editor.dir.getEdit(2).text();
    }
    std::vector<Editor::CopyAction*> copies() { return {&editor.posCopy, &editor.dirCopy, &editor.matCopy}; }
    std::vector<Editor::PasteAction*> pastes() { return {&editor.posPaste, &editor.dirPaste, &editor.matPaste}; }

    // Declared before the editor and so destroyed after it. setLayout makes the window the
    // editor's parent, and a parent deletes the children it still has, which must not happen to a
    // member.
    QWidget window;
    Editor editor;
};

} // namespace

// Before a list is set the position edits show zeros and the angle edits are empty. Setting an
// empty list blanks the position as well.
TEST(ViewPosEditor, FreshEditorShowsIdentityPositionDisabled) {
    Fixture f;
    f.window.setLayout(&f.editor);
    f.window.show();
    EXPECT_EQ(f.posTexts(), "0.000|0.000|0.000");
    EXPECT_EQ(f.dirTexts(), "||");
    EXPECT_FALSE(f.editor.pos.isEnabled());
    EXPECT_FALSE(f.editor.dir.isEnabled());
    for (auto* a : f.copies()) EXPECT_FALSE(a->QAction::isEnabled());
    for (auto* a : f.pastes()) EXPECT_FALSE(a->QAction::isEnabled());
    EXPECT_EQ(f.editor.dirLabel.text(), "Dir.:");
    // Any list set, even an empty one, shows what the objects hold: nothing.
    f.show({});
    EXPECT_EQ(f.posTexts(), "||");
}

TEST(ViewPosEditor, CommonMatrixShownAndWrittenIntoAll) {
    Fixture f;
    RefT<Model> a(new Model("a", translated(M(), 1, 2, 3))), b(new Model("b", translated(M(), 1, 2, 3)));
    f.show({a.get(), b.get()});
    EXPECT_EQ(f.posTexts(), "1.000|2.000|3.000");
    EXPECT_EQ(f.dirTexts(), "0.0|0.0|0.0") << "empty angle edits count as 0, which fits the identity";
    EXPECT_TRUE(f.editor.pos.isEnabled());
    for (auto* a2 : f.copies()) EXPECT_TRUE(a2->QAction::isEnabled());

    typeInto(f.editor.dir.getEdit(0), "90");
    // The matrix is rebuilt from the angles 90, 0 and 0, the first being the turn about z, while
    // the translation stays. The tolerance is for rounding, as a computed cosine of 90 degrees
    // need not be exactly 0.
    const M expected = translated(M::makeRot({0, 0, 1}, D(90)), 1, 2, 3);
    EXPECT_LE(maxDifference(matOf(*a), expected), 1e-15);
    EXPECT_EQ(matOf(*a), matOf(*b));
    EXPECT_EQ(f.posTexts(), "1.000|2.000|3.000");

    typeInto(f.editor.pos.getEdit(0), "abc");
    EXPECT_EQ(a->mat.get(3), 0) << "text that does not parse is 0";
    EXPECT_EQ(b->mat.get(3), 0);

    // One of them changes: mixed, cleared, nothing to copy.
    b->mat.set(7, 5.0);
    // Only element 7 differs, 2 against 5, yet x, z and the angles go blank too: the matrix is
    // compared as a whole, not per edit.
    EXPECT_EQ(f.posTexts(), "||");
    EXPECT_EQ(f.dirTexts(), "||");
    for (auto* a2 : f.copies()) EXPECT_FALSE(a2->QAction::isEnabled());

    // NaN is never equal, not even to itself.
    a->mat.set(7, std::numeric_limits<double>::quiet_NaN());
    b->mat.set(7, std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(f.posTexts(), "||");
    // A single object has nothing to be compared with, so its NaN is shown instead of blanks.
    f.show({a.get()});
    EXPECT_EQ(f.editor.pos.getEdit(1).text(), "nan");
}

TEST(ViewPosEditor, OrderMenuRelabelsAndShowsAnglesAgain) {
    Fixture f;
    RefT<Model> a(new Model("a", M::makeEulerRot(Ko::RotZYX, D(10), D(20), D(30))));
    f.show({a.get()});
    EXPECT_EQ(f.dirTexts(), "10.0|20.0|30.0");
    f.editor.eulerMenu.set(Ko::RotZXY);
    f.editor.eulerMenu.confirm();
    EXPECT_EQ(f.editor.dir.getLabel(0).text() + f.editor.dir.getLabel(1).text() + f.editor.dir.getLabel(2).text(),
              "Z:X:Y:");
    // The expected angle is taken from the model's matrix in the new order, in radians, then
    // turned into degrees with one decimal. Index 1 is the X angle in the order Z, X, Y.
    const Ko::Vector3T<double> r = matOf(*a).getEulerAngles(Ko::RotZXY);
    EXPECT_EQ(f.editor.dir.getEdit(1).text().toStdString(), Ko::doubleToStr(r[1] * Ko::RadToDeg, 1));
}

TEST(ViewPosEditor, CopiesTranslationRotationAndMatrix) {
    Fixture f;
    const M rot = translated(M::makeRot({1, 0, 0}, D(180)), 4, 5, 6);
    RefT<Model> a(new Model("a", rot)), id(new Model("id"));
    f.show({id.get()});
    f.editor.dirCopy.trigger();
    // Starts with values no rotation here would give, so that the checks below pass only if the
    // clipboard's quaternion was really read.
    Ko::QuaternionT<double> q(9, 9, 9, 9);
    ASSERT_TRUE(Ko::GUI::getFromMimeData(*QGuiApplication::clipboard()->mimeData(), q));
    EXPECT_EQ(q.w, 1);
    EXPECT_EQ(q.x, 0);
    EXPECT_EQ(q.y, 0);
    EXPECT_EQ(q.z, 0);

    f.show({a.get()});
    f.editor.posCopy.trigger();
    Ko::Vector3T<double> v;
    ASSERT_TRUE(Ko::GUI::getFromMimeData(*QGuiApplication::clipboard()->mimeData(), v));
    EXPECT_EQ(v, Ko::Vector3T<double>(4, 5, 6));
    f.editor.matCopy.trigger();
    M m;
    ASSERT_TRUE(Ko::GUI::getFromMimeData(*QGuiApplication::clipboard()->mimeData(), m, 1e-10));
    EXPECT_EQ(m, rot);

    // A callback given anything but 16 values copies nothing.
    setClipboard(new QMimeData);
    Ko::Tesu::Trace::Kest::GUI::copyMatrix(std::vector<double>(15, 1.0));
    Ko::Tesu::Trace::Kest::GUI::copyTranslation({});
    // The clipboard was emptied just before, so a format found here could only come from one of
    // the two calls.
    EXPECT_TRUE(QGuiApplication::clipboard()->mimeData()->formats().isEmpty());
}

TEST(ViewPosEditor, PasteFollowsTheClipboardAndWritesEachObject) {
    Fixture f;
    RefT<Model> a(new Model("a", translated(M(), 1, 2, 3))), b(new Model("b", translated(M(), 1, 2, 3)));
    f.show({a.get(), b.get()});
    setClipboard(new QMimeData);
    for (auto* p : f.pastes()) EXPECT_FALSE(p->QAction::isEnabled());

    // A vector enables only the translation paste, without any action in
    // the editor.
    auto* data = new QMimeData;
    Ko::GUI::addFormats(*data, Ko::Vector3T<double>(7, 8, 9));
    setClipboard(data);
    // The test runs no event loop after changing the clipboard, so the paste has to be enabled by
    // the change itself.
    EXPECT_TRUE(f.editor.posPaste.QAction::isEnabled());
    EXPECT_FALSE(f.editor.dirPaste.QAction::isEnabled());
    EXPECT_FALSE(f.editor.matPaste.QAction::isEnabled());
    f.editor.posPaste.trigger();
    EXPECT_EQ(matOf(*a), translated(M(), 7, 8, 9));
    EXPECT_EQ(matOf(*b), translated(M(), 7, 8, 9));
    EXPECT_EQ(f.posTexts(), "7.000|8.000|9.000");

    data = new QMimeData;
    // The components are w first: half of 180 degrees gives w = cos 90 = 0 and x = sin 90 = 1, a
    // half turn about x. Pasting it must keep the translation 7, 8, 9.
    Ko::GUI::addFormats(*data, Ko::QuaternionT<double>(0, 1, 0, 0));
    setClipboard(data);
    ASSERT_TRUE(f.editor.dirPaste.QAction::isEnabled());
    f.editor.dirPaste.trigger();
    EXPECT_LE(maxDifference(matOf(*b), translated(M::makeRot({1, 0, 0}, D(180)), 7, 8, 9)), 1e-15);

    // Different matrices: every paste is disabled.
    a->mat.set(0, 2.0);
    // The clipboard still holds the quaternion that could be pasted before, so it is the differing
    // objects that disable the actions.
    for (auto* p : f.pastes()) EXPECT_FALSE(p->QAction::isEnabled());
}

TEST(ViewPosEditor, PasteResultOfWrongLengthIsDropped) {
    KoTest::qtApp();
    RefT<Model> a(new Model("a", translated(M(), 1, 2, 3)));
    // A bare list without widgets, which does nothing when its objects change. The test therefore
    // hands the objects to the action itself.
    struct List : ObjsManager {
        void onSetObjs() override {}
    } list;
    Editor::PasteAction paste(
        [](std::vector<double>& v) {
            // Shortens the 16 values to 15 and still reports success, so that the length alone can
            // be the reason to refuse the result.
            if (!v.empty()) v.resize(15, 0.0);
            return true;
        },
        list, QIcon(), QString(), QString(), nullptr);
    paste.setField(Model::FieldMat);
    list.setObjs({Ko::PtrT<Ko::Kest::Object>(a.get())});
    paste.setObjs(list.getObjs());
    ASSERT_TRUE(paste.QAction::isEnabled());
    paste.trigger();
    // The field keeps its length and its values: a result of the wrong size is not written even in
    // part.
    EXPECT_EQ(a->mat.getNum(), 16u);
    EXPECT_EQ(matOf(*a), translated(M(), 1, 2, 3));
}

TEST(ViewPosEditor, DialogClosesByEmptyingItsList) {
    KoTest::qtApp();
    RefT<Model> a(new Model("a", translated(M(), 1, 2, 3)));
    Ko::Tesu::Trace::Kest::GUI::ViewPosDialog dialog;
    EXPECT_EQ(dialog.windowTitle(), "TesuTraceViewPos");
    ASSERT_EQ(dialog.buttons.buttons().size(), 1);
    dialog.setObjs({Ko::PtrT<Ko::Kest::Object>(a.get())});
    dialog.show();
    EXPECT_EQ(dialog.editor.name.text(), "a");
    EXPECT_EQ(dialog.editor.pos.getEdit(2).text(), "3.000");
    EXPECT_TRUE(dialog.editor.matCopy.QAction::isEnabled());

    dialog.buttons.button(QDialogButtonBox::Close)->click();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_TRUE(dialog.getObjs().empty());
    // The dialog passes the emptied list on to its editor, which clears the name and disables
    // copying. The model itself lives on through the reference held here.
    EXPECT_TRUE(dialog.editor.getObjs().empty());
    EXPECT_EQ(dialog.editor.name.text(), "");
    EXPECT_FALSE(dialog.editor.matCopy.QAction::isEnabled());
}
