// The path list, checked by what it paints: each image is compared with one
// the test paints from the cells it expects, with the view's font and the
// fixed spacing of the list; selections are read from the fill colour at the
// right edge of a row.
#include <koKestGUI/PathListView.h>

#include "support/Annotations.h"

#include <koKestGUI/ItemLabel.h>
#include <koKestGUI/ObjectIconDB.h>

#include <koKest/Path.h>
#include <koTest/QtApp.h>

#include <QtGui/QImage>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QStyle>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace KestGUITest;
using Ko::Kest::Object;
using Ko::Kest::Path;
using Ko::Kest::GUI::ObjectClassIconDB;
using Ko::Kest::GUI::ObjectIconDB;
using Ko::Kest::GUI::PathListView;

constexpr int Spacing = 5;

/// A cell as the test expects it: the label, the field text, with an icon.
struct Want {
    std::string text;
    std::string field;
    bool icon = false;
};
using WantRow = std::vector<Want>;

struct PathList : ::testing::Test {
    QApplication& app = KoTest::qtApp();
    PathListView view;
    RefT<Node> root{new Node("root")}, a{new Node("a")}, b{new Node("b")}, child{new Node("child")},
        geo{new Node("geo")};
    QPixmap red{16, 16};

    PathList() {
        view.resize(400, 200);
        view.setFieldName("name");
        red.fill(Qt::red);
    }

    static std::string label(const RefT<Node>& node) {
        RefT<FieldString> found;
        return Ko::Kest::GUI::getItemLabel(RefT<Object>(node), "name", true, false, found);
    }

    QImage shot() { return view.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32); }

    /// The background alone, as a view with nothing to show paints it.
    QImage blank() {
        PathListView empty;
        empty.resize(view.size());
        return empty.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }

    /// Paints the rows as the list lays them out; `widthsOf` gives the texts
    /// whose bounding boxes size the cells (those of the last build).
    QImage paint(const std::vector<WantRow>& rows, bool hide, bool widthsHidden) {
        QImage image = blank();
        QPainter painter(&image);
        painter.setFont(view.font());
        painter.setPen(view.viewport()->palette().color(view.viewport()->foregroundRole()));
        const QFontMetrics fm = view.fontMetrics();
        const int iconSize = view.style()->pixelMetric(QStyle::PM_ListViewIconSize);
        const QPixmap icon = QIcon(red).pixmap(iconSize, iconSize, QIcon::Normal, QIcon::On);
        int y = 0;
        for (const WantRow& row : rows) {
            int x = 0, h = 0;
            auto text = [&](const std::string& measured, const std::string& shown) {
                const QRect box = fm.boundingRect(QString::fromStdString(measured));
                painter.drawText(QRect(x, y, box.width(), box.height()), 0, QString::fromStdString(shown));
                x += box.width() + Spacing;
                h = std::max(h, box.height());
            };
            for (std::size_t i = 0; i < row.size(); ++i) {
                if (i > 0) text("/", hide ? "/" : "/ ");
                if (row[i].icon) {
                    painter.drawPixmap(x, y, icon);
                    x += icon.width() + Spacing;
                }
                const std::string full = row[i].text + ' ' + row[i].field;
                text(widthsHidden ? row[i].text : full, hide ? row[i].text : full);
            }
            y += h + Spacing;
        }
        return image;
    }

    void expectRows(const std::vector<WantRow>& rows, bool hide = false, bool widthsHidden = false) {
        EXPECT_TRUE(shot() == paint(rows, hide, widthsHidden));
    }

    /// The height of a row of text in the view's font, gap included.
    int pitch() const { return view.fontMetrics().boundingRect("/").height() + Spacing; }

    bool selectedAt(const QImage& image, int row) const {
        const QColor fill = view.palette().color(QPalette::Highlight).lighter(150);
        return image.pixel(image.width() - 1, row * pitch() + 1) == fill.rgb();
    }

    std::vector<bool> selection(int rows) {
        const QImage image = shot();
        std::vector<bool> out;
        for (int i = 0; i < rows; ++i) out.push_back(selectedAt(image, i));
        return out;
    }

    void click(int row, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QTest::mouseClick(view.viewport(), Qt::LeftButton, mods, QPoint(300, row * pitch() + 2));
    }

    /// A pointer move without buttons, as mouse tracking reports it.
    void move(QPoint pos) {
        QMouseEvent event(QEvent::MouseMove, pos, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(view.viewport(), &event);
    }

    std::vector<Path> objectPaths(std::initializer_list<RefT<Node>> nodes) {
        std::vector<Path> paths;
        for (const auto& node : nodes) paths.emplace_back(*node);
        return paths;
    }
};

TEST_F(PathList, NothingBeforeSetAndForAnEmptyList) {
    EXPECT_TRUE(shot() == blank());
    view.set({});
    EXPECT_TRUE(shot() == blank());
    EXPECT_EQ(view.horizontalScrollBar()->maximum(), 0);
    EXPECT_EQ(view.verticalScrollBar()->maximum(), 0);
}

TEST_F(PathList, CellsOfEachKindOfPath) {
    root->ps.set({RefT<Object>(a), RefT<Object>(b), RefT<Object>(child)});
    child->p.set(RefT<Object>(geo));
    root->rs.set({RefT<Object>(a)});

    Path chain(*root); // the value at the end of a pointer: three cells
    chain.pushValue(root->ps, 2);
    chain.pushValue(child->p);
    Path list(*root); // a field path ending in a list: no index
    list.pushField(root->rs);
    Path value(*root); // the value of a list: the index, then the object
    value.pushValue(root->rs, 0);
    Path number(*root); // a value field: no closing cell
    number.pushValue(root->i);
    Path past(*root); // an index past the end ends the entries
    past.pushValue(root->ps, 7);
    past.pushValue(child->p);

    view.set({Path(*root), chain, list, value, number, past});
    expectRows({
        {{label(root), ""}},
        {{label(root), "ps[2]"}, {label(child), "p"}, {label(geo), ""}},
        {{label(root), "rs"}},
        {{label(root), "rs[0]"}, {label(a), ""}},
        {{label(root), "i"}},
        {{label(root), "ps[7]"}, {"", ""}},
    });
}

TEST_F(PathList, DeadObjectsLeaveEmptyCellsAndDeadFieldsEndTheRow) {
    RefT<Node> gone(new Node("gone"));
    root->p.set(RefT<Object>(gone));
    Path deadRoot(*gone);
    Path through(*root);
    through.pushValue(root->p);
    gone = RefT<Node>();
    // A field that dies ends the row where it stood, and no closing cell
    // follows.
    PtrT<Field> late(new Ko::Kest::FieldPtr(*root, "late", 0, PtrT<Object>(a)));
    Path first(*root);
    first.pushValue(*late);
    root->rs.set({RefT<Object>(child)});
    PtrT<Field> childLate(new Ko::Kest::FieldPtr(*child, "late", 0, PtrT<Object>(a)));
    Path second(*root);
    second.pushValue(root->rs, 0);
    second.pushValue(*childLate);
    root->removeField(*late);
    child->removeField(*childLate);
    view.set({deadRoot, through, first, second});
    expectRows({
        {{"", ""}},
        {{label(root), "p"}, {"", ""}},
        {},
        {{label(root), "rs[0]"}},
    });
}

TEST_F(PathList, HiddenFieldsKeepTheWidthsOfTheLastBuild) {
    root->p.set(RefT<Object>(a));
    Path path(*root);
    path.pushValue(root->p);
    view.set({path});
    expectRows({{{label(root), "p"}, {label(a), ""}}});
    view.hideFields(true);
    expectRows({{{label(root), "p"}, {label(a), ""}}}, true);
    view.set({path});
    expectRows({{{label(root), "p"}, {label(a), ""}}}, true, true);
}

TEST_F(PathList, IconsComeFromTheTableAndATableThatDiesIsDropped) {
    {
        ObjectClassIconDB icons;
        icons.add("Node", QIcon(red));
        view.setObjIconDB(RefT<ObjectIconDB>(&icons));
        root->p.set(RefT<Object>(a));
        Path path(*root);
        path.pushValue(root->p);
        view.set({path});
        expectRows({{{label(root), "p", true}, {label(a), "", true}}});
    }
    EXPECT_FALSE(view.getObjIconDB());
    view.set(objectPaths({root}));
    expectRows({{{label(root), ""}}});
}

TEST_F(PathList, MouseSelectsAsATable) {
    view.set(objectPaths({root, a, b, child, geo}));
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    (void)shot(); // lays the rows out
    using S = std::vector<bool>;
    click(2, Qt::ShiftModifier); // nothing selected: from the first row
    EXPECT_EQ(selection(5), (S{true, true, true, false, false}));
    click(3); // a plain click selects one row
    EXPECT_EQ(selection(5), (S{false, false, false, true, false}));
    click(1, Qt::ControlModifier); // Control adds
    EXPECT_EQ(selection(5), (S{false, true, false, true, false}));
    click(4, Qt::ShiftModifier); // from the first selected row
    EXPECT_EQ(selection(5), (S{false, true, true, true, true}));
    click(0, Qt::ShiftModifier); // again from the first selected row
    EXPECT_EQ(selection(5), (S{true, true, false, false, false}));
    click(40); // outside every row: cleared
    EXPECT_EQ(selection(5), (S{false, false, false, false, false}));
    click(3, Qt::ShiftModifier);
    EXPECT_EQ(selection(5), (S{true, true, true, true, false}));
}

TEST_F(PathList, ControlKeepsASelectedRowAndShiftGrowsASingleSelection) {
    view.set(objectPaths({root, a, b, child, geo}));
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    (void)shot();
    using S = std::vector<bool>;
    click(3);
    click(1, Qt::ShiftModifier); // one row selected: from it to the clicked one
    EXPECT_EQ(selection(5), (S{false, true, true, true, false}));
    click(2);
    click(2, Qt::ControlModifier); // Control on a selected row keeps it
    EXPECT_EQ(selection(5), (S{false, false, true, false, false}));
    click(40, Qt::ControlModifier); // outside every row with Control: kept
    EXPECT_EQ(selection(5), (S{false, false, true, false, false}));
    click(4, Qt::ShiftModifier);
    EXPECT_EQ(selection(5), (S{false, false, true, true, true}));
}

TEST_F(PathList, TheHighlightFollowsThePointerAndFocusOutClears) {
    view.set(objectPaths({root, a, b}));
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    (void)shot();
    move(QPoint(300, pitch() + 2));
    using S = std::vector<bool>;
    EXPECT_EQ(selection(3), (S{false, true, false}));
    // The gap between two rows hits none: the highlight stays.
    const int gap = pitch() - Spacing + Spacing / 2 + 1;
    move(QPoint(300, pitch() + gap));
    EXPECT_EQ(selection(3), (S{false, false, false}));
    QTest::mousePress(view.viewport(), Qt::RightButton, Qt::NoModifier, QPoint(300, 2));
    EXPECT_EQ(selection(3), (S{false, false, false}));
    click(2);
    EXPECT_EQ(selection(3), (S{false, false, true}));
    QFocusEvent out(QEvent::FocusOut);
    QApplication::sendEvent(&view, &out);
    EXPECT_EQ(selection(3), (S{false, false, false}));
}

} // namespace
