// The list view's colours and painting (grabbed pixels).
#include "support/ListFixture.h"

#include <koGUI/ListView.h>

#include <gtest/gtest.h>

#include <QtGui/QImage>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QScrollBar>

#include <memory>
#include <vector>

namespace {

using Ko::GUI::ItemView;
using Ko::GUI::ListView;
using KoTest::BoxView;

// Checks what the list view paints by grabbing its viewport into an image and comparing single
// pixels, with the alpha byte masked off. The three constants are the expected default colours for
// selection with focus, selection without it, and the focus frame. The fixture adds a helper that
// gives the view real focus, which decides between the first two, and a small grid whose second
// row has no item views. Other tests follow an open editor through paints and check when colours
// are reset or taken from a style sheet.
const QRgb SelActive = 0xCCE8FF;
const QRgb SelOther = 0xD9D9D9;
const QRgb Focus = 0x99D1FF;

struct ListViewPaintTest : ::testing::Test, KoTest::List {
    QImage grab() { return view.viewport()->grab().toImage(); }
    QRgb at(const QImage& image, int x, int y) { return image.pixel(x, y) & 0xFFFFFF; }
    // Activation and focus arrive as events, so they are processed here before a test paints.
    void focus() {
        QApplication::setActiveWindow(&view);
        view.setFocus();
        QApplication::processEvents();
    }
    /// Two rows of two columns; row 1 has empty cells.
    void twoRows() {
        view.setNumCols(2);
        view.setNumRows(2);
        view.setItemView(0, 0, new BoxView());
        view.setItemView(0, 1, new BoxView());
        // Row 1 holds no views that could give it a height, so one is set.
        view.setRowHeight(1, 14);
        show(80, 60);
        // Tests start without focus and ask for it where they need it.
        view.clearFocus();
    }
};

TEST_F(ListViewPaintTest, SelectedRowAndColumnColours) {
    twoRows();
    view.setColWidth(0, 28);
    view.setColWidth(1, 28);
    focus();
    view.setSelType(ListView::SelRows);
    view.select(1, 0, true);
    QImage image = grab();
    // The row's empty cells are filled across the content width.
    EXPECT_EQ(at(image, 2, 17), SelActive);
    EXPECT_EQ(at(image, 40, 20), SelActive);
    // Two columns of 28 with their grid lines end well before x 70.
    EXPECT_NE(at(image, 70, 20), SelActive) << "beyond the content";
    view.setEnabled(false);
    image = grab();
    EXPECT_EQ(at(image, 40, 20), SelOther);
    view.setEnabled(true);
    // Disabling the view took the focus away, so it has to be given back after enabling.
    focus();

    // A selected column is filled only in cells that hold a view.
    view.clearSel();
    view.setSelType(ListView::SelCols);
    view.select(0, 1, true);
    image = grab();
    EXPECT_EQ(at(image, view.getColLeft(1) + 1, 1), SelActive);
    // One pixel into row 1, whose cell in this column is empty.
    EXPECT_NE(at(image, view.getColLeft(1) + 1, 16), SelActive);
}

TEST_F(ListViewPaintTest, FocusFrameOnlyWithFocus) {
    twoRows();
    EXPECT_NE(at(grab(), 0, 0), Focus);
    focus();
    ASSERT_TRUE(view.hasFocus());
    EXPECT_EQ(at(grab(), 0, 0), Focus);
    // A stroked rectangle is one pixel larger.
    EXPECT_EQ(at(grab(), view.getColRight(0) + 1, 5), Focus);
}

TEST_F(ListViewPaintTest, ItemsPaintSelectedWithTheirRow) {
    twoRows();
    view.setSelType(ListView::SelRows);
    view.select(0, 0, true);
    grab();
    // The row's selection reaches the item as a painting state and is not stored in it: getSel()
    // stays 0.
    EXPECT_EQ(box(0, 0).paintedSel, 1u);
    EXPECT_EQ(box(0, 0).getSel(), 0u);
    // A column narrower than its margins paints no item.
    view.setColWidth(0, 8);
    const int before = box(0, 0).paints;
    const int other = box(0, 1).paints;
    grab();
    EXPECT_EQ(box(0, 0).paints, before);
    // The neighbour's count must rise; without this, a grab that painted nothing would pass the
    // check above.
    EXPECT_GT(box(0, 1).paints, other);
}

TEST_F(ListViewPaintTest, EditorFollowsItsCell) {
    fill(20, 2);
    show(80, 60);
    std::vector<QWidget*> released;
    box(5, 0).setFuncMakeEditor([&] {
        return ItemView::RefEditor(new QLineEdit, [&](QWidget* w) {
            // The release function owns the deletion and notes the pointer, so the test can tell
            // when the editor was given back.
            released.push_back(w);
            delete w;
        });
    });
    view.edit(5, 0);
    // Found among the viewport's descendants, so opening the editor must have made it a child of
    // the viewport.
    QWidget* editor = view.viewport()->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    view.verticalScrollBar()->setValue(30);
    // Painting is what moves the editor after scrolling, hence the grab before its position is
    // read.
    grab();
    EXPECT_EQ(editor->pos(), QPoint(0, view.getRowTop(5) - 30));
    EXPECT_EQ(editor->size(), QSize(view.getColWidth(0), view.getRowHeight(5)));
    // Takes out rows 4 and 5, and with them the cell being edited.
    view.removeRows(4, 2);
    EXPECT_TRUE(released.empty()); // closed by the next paint
    grab();
    // Compares addresses only, since the editor has been deleted by now.
    EXPECT_EQ(released, std::vector<QWidget*>{editor});
}

TEST_F(ListViewPaintTest, SortIndicator) {
    fill(2, 2);
    view.setColHeadersVisible(true);
    // Gives the column a sort function, so that it can be sorted; the order itself does not matter
    // here.
    view.setColSortFunc(1, [](const ItemView&, const ItemView&) { return false; });
    show(120, 60);
    view.setSortCol(1, ListView::SortAscending);
    QImage image = grab();
    // Centred in the column's content width (28), as the headers were laid out.
    const int x = view.getColLeft(1) + (28 - 16) / 2 + 8;
    EXPECT_EQ(at(image, x, 2 + 6), qRgb(0, 0, 255) & 0xFFFFFF);
    view.setSortCol(1, ListView::SortDescending);
    image = grab();
    EXPECT_EQ(at(image, x, 2 + 2), qRgb(255, 0, 255) & 0xFFFFFF);
}

TEST_F(ListViewPaintTest, StyleChangeResetsColoursWithoutStyleSheet) {
    // The reset under test depends on there being no application style sheet, so one left behind
    // by another test would spoil it.
    ASSERT_TRUE(qApp->styleSheet().isEmpty());
    view.setColorSel(Qt::red);
    QEvent change(QEvent::StyleChange);
    QApplication::sendEvent(&view, &change);
    EXPECT_EQ(view.colorSel(), QColor(SelActive));
    qApp->setStyleSheet("QLabel { color: black; }");
    // Set after the style sheet, because installing that already sends style changes to the
    // widgets.
    view.setColorSel(Qt::red);
    QApplication::sendEvent(&view, &change);
    // With a style sheet in force the colours may come from it, so a style change leaves them
    // alone.
    EXPECT_EQ(view.colorSel(), QColor(Qt::red));
    // The application is shared by the tests, so its style sheet is put back to empty.
    qApp->setStyleSheet(QString());
}

// In a style sheet the class name is written with -- in place of ::.
TEST_F(ListViewPaintTest, PropertiesFromStyleSheet) {
    qApp->setStyleSheet(
        "Ko--GUI--ListView { qproperty-colorBase: #010101; qproperty-colorText: #020202;"
        " qproperty-colorSel: #030303; qproperty-colorSelInactive: #040404;"
        " qproperty-colorFocus: #050505; qproperty-colorHeader: #060606;"
        " qproperty-colorHeaderDisabled: #070707; qproperty-colorGrid: #080808; }");
    // Style sheet properties are applied when a widget is polished, which normally happens on
    // showing; this forces it for a view that is not shown.
    view.ensurePolished();
    EXPECT_EQ(view.colorBase(), QColor(1, 1, 1));
    EXPECT_EQ(view.colorText(), QColor(2, 2, 2));
    EXPECT_EQ(view.colorSel(), QColor(3, 3, 3));
    EXPECT_EQ(view.colorSelInactive(), QColor(4, 4, 4));
    EXPECT_EQ(view.colorFocus(), QColor(5, 5, 5));
    EXPECT_EQ(view.colorHeader(), QColor(6, 6, 6));
    EXPECT_EQ(view.colorHeaderDisabled(), QColor(7, 7, 7));
    EXPECT_EQ(view.colorGrid(), QColor(8, 8, 8));
    qApp->setStyleSheet(QString());
}

} // namespace
