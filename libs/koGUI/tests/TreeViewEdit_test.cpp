// In-place editing of tree rows: every way of closing commits once.
#include <koGUI/TreeView.h>

#include "support/TreeFixture.h"

#include <koTest/QtApp.h>

#include <QtGui/QKeyEvent>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>

#include <memory>
#include <string>
#include <vector>

namespace {

using KoTest::TestRow;
using Strings = std::vector<std::string>;

// A shown, active window with the view and a second focus target.
struct TreeViewEdit : ::testing::Test {
    // Members are built in this order, and Qt needs the application object before the first
    // widget. The view and the second field are destroyed before their parent window, so it does
    // not delete them itself.
    QApplication& app = KoTest::qtApp();
    QWidget window;
    KoTest::TestView view{false, &window};
    QLineEdit other{&window};
    std::shared_ptr<TestRow> root = view.testRoot();
    std::vector<std::shared_ptr<TestRow>> rows;

    TreeViewEdit() {
        rows = root->addChildren({"r0", "r1"});
        view.resize(200, 150);
        other.move(0, 160);
        window.resize(220, 200);
        window.show();
        QApplication::setActiveWindow(&window);
        view.setFocus();
        view.editOnRequest = true;
        view.log.clear();
    }
    // Searches below the view only, so the second field of the window is not found. The result is
    // dereferenced at once: an edit must have been started before, and the editor must still
    // exist, hidden, after it has closed.
    QLineEdit& editor() { return *view.findChild<QLineEdit*>(); }
    void key(QWidget& target, int k) { QTest::keyClick(&target, Qt::Key(k)); }
    /// Selects row i with the keys, then F2.
    void startEdit(int i) {
        // Home makes the count independent of the row left current: the second pass of the Return
        // and Tab loop starts with r1 current.
        key(view, Qt::Key_Home);
        for (int n = 0; n < i; ++n) key(view, Qt::Key_Down);
        key(view, Qt::Key_F2);
    }
};

TEST_F(TreeViewEdit, ReturnAndTabCommitAndGiveTheFocusBack) {
    for (int k : {Qt::Key_Return, Qt::Key_Tab}) {
        view.log.clear();
        startEdit(1);
        ASSERT_TRUE(editor().isVisible());
        EXPECT_TRUE(editor().hasFocus());
        EXPECT_GE(editor().x(), rows[1]->getTextRect().left());
        editor().setText("new");
        key(editor(), k);
        EXPECT_EQ(view.log, (Strings{"edit r1", "commit r1 new"})) << k;
        EXPECT_FALSE(editor().isVisible());
        EXPECT_TRUE(view.hasFocus());
    }
}

TEST_F(TreeViewEdit, SecondEditCommitsTheFirst) {
    view.editRow(rows[0], "a");
    view.editRow(rows[1], "b");
    EXPECT_EQ(view.log, (Strings{"commit r0 a"}));
    EXPECT_EQ(editor().text(), "b");
    // Between them the two calls commit r1 once: whichever closes the edit, the other must find
    // nothing left to commit.
    view.closeEdit(false);
    view.closeEdit(true);
    EXPECT_EQ(view.log, (Strings{"commit r0 a", "commit r1 b"}));
}

TEST_F(TreeViewEdit, EscapeNeitherCancelsNorCloses) {
    view.editRow(rows[0], "a");
    key(editor(), Qt::Key_Escape);
    EXPECT_TRUE(editor().isVisible());
    EXPECT_TRUE(view.log.empty());
}

TEST_F(TreeViewEdit, FocusElsewhereCommitsOnce) {
    for (bool modified : {false, true}) {
        view.log.clear();
        view.editRow(rows[0], "a");
        // Typing gives "abc" only if editRow leaves the cursor behind the text with nothing
        // selected; a selected "a" would be replaced and "bc" committed.
        if (modified) QTest::keyClicks(&editor(), "bc");
        other.setFocus();
        QApplication::processEvents();
        EXPECT_EQ(view.log, (Strings{modified ? "commit r0 abc" : "commit r0 a"})) << modified;
        EXPECT_FALSE(editor().isVisible());
    }
}

TEST_F(TreeViewEdit, ThrowingConfirmStillCloses) {
    view.throwOnConfirm = true;
    view.editRow(rows[0], "a");
    // The exception must not leave the key handling, or the checks below would not run.
    key(editor(), Qt::Key_Return);
    EXPECT_FALSE(editor().isVisible());
    EXPECT_EQ(view.log, (Strings{"commit r0 a"}));
}

} // namespace
