// The code editor: line-number bar, value and confirmation, and the row and
// column fields.
#include <koGUI/CodeEdit.h>

#include <koTest/QtApp.h>

#include <QtGui/QFontInfo>
#include <QtGui/QFontMetrics>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>

#include <string>

namespace {

// "aaa" (4 with its break), "bb", "c", "", "dddd".
const std::string fiveLines = "aaa\nbb\nc\n\ndddd";

// The viewport's left margin inside the frame.
int viewportLeft(const Ko::GUI::CodeTextEdit& edit) { return edit.viewport()->x() - edit.contentsRect().left(); }

int nineWidth(const QWidget& w) { return w.fontMetrics().horizontalAdvance(QLatin1Char('9')); }

// Types into a position field and confirms it as Return does.
void typeInto(Ko::GUI::LineEdit& field, const char* text) {
    field.setText(QString::fromLatin1(text));
    field.setModified(true);
    Q_EMIT field.editingFinished();
}

} // namespace

TEST(CodeTextEdit, EmptyDocumentAndBar) {
    KoTest::qtApp();
    Ko::GUI::CodeTextEdit edit;
    // A face of one width for every character, at the application's size,
    // whichever of the machine's fonts fontconfig picks for it (some that
    // are, like Noto Sans Mono, do not call themselves fixed-pitch).
    const QFontMetrics metrics(edit.font());
    const std::string family = QFontInfo(edit.font()).family().toStdString();
    EXPECT_EQ(metrics.horizontalAdvance(QLatin1Char('i')), metrics.horizontalAdvance(QLatin1Char('W'))) << family;
    EXPECT_EQ(metrics.horizontalAdvance(QLatin1Char('.')), metrics.horizontalAdvance(QLatin1Char('m'))) << family;
    EXPECT_EQ(QFontInfo(edit.font()).pointSize(), QFontInfo(QApplication::font()).pointSize());
    EXPECT_EQ(edit.getRow(), 1u);
    EXPECT_EQ(edit.getCol(), 0u);
    EXPECT_EQ(edit.getLBarWidth(), nineWidth(edit) + 3);
    EXPECT_EQ(viewportLeft(edit), edit.getLBarWidth());
    std::string text = "x";
    EXPECT_TRUE(edit.getValue(text));
    EXPECT_EQ(text, "");
    EXPECT_EQ(edit.getHeightChars(), -1);
}

TEST(CodeTextEdit, BarWidensAtTenLines) {
    KoTest::qtApp();
    Ko::GUI::CodeTextEdit edit;
    edit.setValue("1\n2\n3\n4\n5\n6\n7\n8\n9");
    EXPECT_EQ(edit.getLBarWidth(), nineWidth(edit) + 3);
    edit.setValue("1\n2\n3\n4\n5\n6\n7\n8\n9\n10");
    EXPECT_EQ(edit.getLBarWidth(), 2 * nineWidth(edit) + 3);
    EXPECT_EQ(viewportLeft(edit), 2 * nineWidth(edit) + 3);
    // The bar paints the numbers on light grey.
    edit.resize(200, 200);
    edit.show();
    const QImage image = edit.grab().toImage();
    EXPECT_EQ(image.pixelColor(edit.contentsRect().left(), edit.contentsRect().bottom() - 1), QColor(Qt::lightGray));
}

TEST(CodeTextEdit, ValueConfirmationAndUndo) {
    KoTest::qtApp();
    Ko::GUI::CodeTextEdit edit;
    int confirms = 0;
    edit.sigConfirm.connect([&](const Ko::SigVoidData&) { ++confirms; });
    QTest::keyClicks(&edit, "ab");
    EXPECT_EQ(confirms, 2);
    ASSERT_TRUE(edit.document()->isUndoAvailable());

    // The shown text again keeps the document and its undo history.
    edit.setValue("ab");
    EXPECT_TRUE(edit.document()->isUndoAvailable());
    EXPECT_EQ(confirms, 2);
    // Undo is a user edit.
    edit.undo();
    EXPECT_EQ(confirms, 3);

    edit.clear();
    QString text;
    EXPECT_FALSE(edit.getValue(text));
    EXPECT_EQ(confirms, 3);
    edit.setValue("");
    EXPECT_TRUE(edit.getValue(text));
    EXPECT_EQ(confirms, 3);
    edit.setValue("new");
    EXPECT_EQ(edit.toPlainText(), "new");
    EXPECT_FALSE(edit.document()->isUndoAvailable());
    edit.clear();
    edit.confirm();
    EXPECT_TRUE(edit.getValue(text));
    EXPECT_EQ(confirms, 4);
}

TEST(CodeTextEdit, HeightInLines) {
    KoTest::qtApp();
    Ko::GUI::CodeTextEdit edit;
    edit.setHeightChars(5);
    const int frame = edit.height() - edit.viewport()->height();
    EXPECT_EQ(edit.sizeHint().height(), QFontMetrics(edit.font()).height() * 5 + frame);
    EXPECT_EQ(edit.minimumHeight(), edit.sizeHint().height());
}

TEST(CodeEdit, PositionFields) {
    KoTest::qtApp();
    Ko::GUI::CodeEdit edit;
    edit.setValue(fiveLines);
    edit.jumpTo(2, 1);
    ASSERT_EQ(edit.guiCodeTextEdit.getRow(), 2u);
    const struct {
        const char* text;
        bool row; // the row field, else the column field
        unsigned toRow, toCol;
    } cases[] = {
        {"0", true, 1, 1},    {"-5", true, 1, 1}, {"abc", true, 1, 1}, {"99999999999", true, 1, 1}, {"5", true, 5, 1},
        {"  4x", true, 4, 0}, {"1", true, 1, 0},  {"3", false, 1, 3},  {"4", false, 1, 3},          {"77", false, 1, 3},
        {"-1", false, 1, 0},  {"x", false, 1, 0}, {"99", true, 5, 0},  {"+2", false, 5, 2},
    };
    int cursorSignals = 0;
    edit.sigCursorPos.connect([&](const Ko::SigVoidData&) { ++cursorSignals; });
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.row ? "row " : "col ") + c.text);
        cursorSignals = 0;
        typeInto(c.row ? edit.editRow : edit.editCol, c.text);
        EXPECT_EQ(edit.guiCodeTextEdit.getRow(), c.toRow);
        EXPECT_EQ(edit.guiCodeTextEdit.getCol(), c.toCol);
        // The fields end showing the real position.
        EXPECT_EQ(edit.editRow.text(), QString::number(c.toRow));
        EXPECT_EQ(edit.editCol.text(), QString::number(c.toCol));
        EXPECT_GE(cursorSignals, 1);
    }
}

TEST(CodeEdit, JumpToAndReadOnly) {
    KoTest::qtApp();
    Ko::GUI::CodeEdit edit;
    edit.setValue(fiveLines);
    edit.setReadOnly(true);
    EXPECT_TRUE(edit.isReadOnly());
    EXPECT_FALSE(edit.editRow.isReadOnly());
    edit.jumpTo(5, 2);
    EXPECT_EQ(edit.guiCodeTextEdit.getRow(), 5u);
    EXPECT_EQ(edit.guiCodeTextEdit.getCol(), 2u);
    EXPECT_EQ(edit.editRow.text(), "5");
    typeInto(edit.editRow, "1");
    EXPECT_EQ(edit.guiCodeTextEdit.getRow(), 1u);
    EXPECT_EQ(edit.guiCodeTextEdit.getCol(), 2u);
    // Row 0 acts as row 1; a column past the line goes to its end.
    edit.jumpTo(0, 100);
    EXPECT_EQ(edit.guiCodeTextEdit.getRow(), 1u);
    EXPECT_EQ(edit.guiCodeTextEdit.getCol(), 3u);
    EXPECT_EQ(edit.editCol.text(), "3");
}

TEST(CodeEdit, OneConfirmPerEdit) {
    KoTest::qtApp();
    Ko::GUI::CodeEdit edit;
    int confirms = 0;
    edit.sigConfirm.connect([&](const Ko::SigVoidData&) { ++confirms; });
    QTest::keyClicks(&edit.guiCodeTextEdit, "abc");
    EXPECT_EQ(confirms, 3);
    QTest::keyClick(&edit.guiCodeTextEdit, Qt::Key_Backspace);
    EXPECT_EQ(confirms, 4);
    edit.setValue("other");
    edit.clear();
    EXPECT_EQ(confirms, 4);
    // Typing a position confirms nothing.
    typeInto(edit.editRow, "1");
    EXPECT_EQ(confirms, 4);
    edit.setHeightChars(3);
    EXPECT_EQ(edit.getHeightChars(), 3);
    EXPECT_EQ(edit.editRow.getMinWidth(), 5);
}
