// The item-model tree's drags in the application's own loop, and the header
// with turned section titles.
#include <koGUI/Drag.h>
#include <koGUI/V1TreeView.h>
#include <koGUI/VHeaderView.h>

#include "support/V2TreeFixture.h"

#include <koTest/QtApp.h>

#include <QtCore/QMimeData>
#include <QtCore/QTimer>
#include <QtGui/QCursor>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QStandardItemModel>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QProxyStyle>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QTableView>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using Strings = std::vector<std::string>;
// The MIME type under which QStandardItemModel hands out its items. The V2 view takes a drop only
// when this is among its drop formats.
const char* const ItemFormat = "application/x-qstandarditemmodeldatalist";

// Counts the model's MIME requests; `noData` gives none.
struct CountingModel : QStandardItemModel {
    // Mutable because mimeData is const in Qt's model interface and still has to count.
    mutable int requests = 0;
    bool noData = false;
    QMimeData* mimeData(const QModelIndexList& indexes) const override {
        ++requests;
        return noData ? nullptr : QStandardItemModel::mimeData(indexes);
    }
};

struct Tree : Ko::GUI::V1::TreeView {
    using TreeView::startDrag;
};

// A tree of 30 items and a V2 view beside it that takes the items' format.
struct V1Drag : ::testing::Test {
    // Members are built in this order and destroyed in reverse. The application must exist before
    // the two widgets, and the model outlives the view that shows it.
    QApplication& app = KoTest::qtApp();
    CountingModel model;
    Tree view;
    KoTest::V2View target;

    V1Drag() {
        for (int i = 0; i < 30; ++i) model.appendRow(new QStandardItem(QString("item %1").arg(i)));
        view.setModel(&model);
        view.setSelectionMode(QAbstractItemView::ExtendedSelection);
        // The first argument allows dragging, the second chooses the program's own drag loop over
        // Qt's.
        view.setDragEnabled(true, true);
        view.setGeometry(0, 0, 200, 200);
        target.root().addChildren({"t0", "t1"});
        target.setAcceptDrops(true);
        target.getDropFormats().insert(ItemFormat);
        // The two windows lie 100 pixels apart, so a point in one is never a point in the other.
        target.setGeometry(300, 0, 200, 200);
        view.show();
        target.show();
        target.layout();
    }
    /// Runs startDrag with the button held at `press` and `inside` called in
    /// the drag's loop, then Escape.
    void dragAndCancel(QPoint press, const std::function<void(Ko::GUI::Drag&)>& inside) {
        // `press` is in viewport coordinates, while events sent to the window handle count from
        // the window's corner, which mapTo translates to.
        const QPoint start = view.viewport()->mapTo(&view, press);
        QCursor::setPos(view.mapToGlobal(start));
        // Sent through the window and not to the widget, so that QGuiApplication also knows the
        // button is down. The check after the drag relies on that state.
        QTest::mousePress(view.windowHandle(), Qt::LeftButton, Qt::NoModifier, start);
        // Has to be queued before startDrag, which returns only when the drag is over. The timer
        // then fires inside the drag's own loop, while the locals it refers to are still there.
        QTimer::singleShot(0, qApp, [&] {
            QTest::mouseMove(view.windowHandle(), start + QPoint(5, 0));
            // The drag is a widget of its own, so it is found among the application's widgets. If
            // none exists, `inside` is not called, and callers can tell by their untouched
            // variables.
            for (QWidget* w : QApplication::allWidgets())
                if (auto* drag = qobject_cast<Ko::GUI::Drag*>(w)) inside(*drag);
            QTest::keyClick(view.windowHandle(), Qt::Key_Escape);
        });
        view.startDrag(Qt::CopyAction | Qt::MoveAction);
        // The drag may have ended without a release. A button left down would carry over into the
        // next test.
        if (QGuiApplication::mouseButtons() & Qt::LeftButton)
            QTest::mouseRelease(view.windowHandle(), Qt::LeftButton, Qt::NoModifier, start);
    }
};

TEST_F(V1Drag, NothingDraggableOrNoDataStartsNothing) {
    EXPECT_TRUE(view.isDragIntern());
    EXPECT_TRUE(view.dragEnabled());
    model.item(0)->setFlags(model.item(0)->flags() & ~Qt::ItemIsDragEnabled);
    view.selectionModel()->select(model.index(0, 0), QItemSelectionModel::Select);
    view.startDrag(Qt::CopyAction);
    // The only selected item cannot be dragged, so the model is not even asked for data.
    EXPECT_EQ(model.requests, 0);
    model.noData = true;
    view.selectionModel()->select(model.index(1, 0), QItemSelectionModel::Select);
    view.startDrag(Qt::CopyAction);
    // Item 0 is still selected beside item 1, but one draggable item is enough for a request. The
    // null answer then has to end the attempt: no button is held here, and a drag that started
    // anyway would wait in its loop.
    EXPECT_EQ(model.requests, 1);
    for (QWidget* w : QApplication::allWidgets()) EXPECT_EQ(qobject_cast<Ko::GUI::Drag*>(w), nullptr);
}

TEST_F(V1Drag, PictureHoldsTheVisibleItemsAndTheHotSpotFollowsThePress) {
    const QRect r1 = view.visualRect(model.index(1, 0));
    const QPoint press = r1.center();
    // Items 1 and 29 (far below the viewport) selected.
    view.selectionModel()->select(model.index(1, 0), QItemSelectionModel::Select);
    view.selectionModel()->select(model.index(29, 0), QItemSelectionModel::Select);
    QPixmap picture;
    QPoint hotSpot;
    dragAndCancel(press, [&](Ko::GUI::Drag& drag) {
        // Copied out while the drag is running, because the checks come after it has ended.
        picture = drag.pixmap();
        hotSpot = drag.hotSpot();
    });
    // Still null if no drag widget appeared, in which case the sizes below would mean nothing.
    ASSERT_FALSE(picture.isNull());
    // Item 29 is selected as well but out of sight. Were it part of the picture, the picture would
    // be higher than the rectangle of item 1 alone.
    EXPECT_EQ(picture.size(), r1.size());
    EXPECT_EQ(hotSpot, press - r1.topLeft());
}

// Without intern the tree view's own drag runs: no Ko::GUI::Drag appears.
TEST_F(V1Drag, WithoutInternTheTreeViewDrags) {
    view.setDragEnabled(true, false);
    EXPECT_FALSE(view.isDragIntern());
    EXPECT_TRUE(view.dragEnabled());
    view.selectionModel()->select(model.index(1, 0), QItemSelectionModel::Select);
    bool internDrag = false;
    bool ran = false;
    dragAndCancel(view.visualRect(model.index(1, 0)).center(), [&](Ko::GUI::Drag&) { internDrag = true; });
    // A second timer shows that the application's loop is running normally again after the drag,
    // and gives a late drag widget no chance to go unnoticed.
    QTimer::singleShot(0, qApp, [&] { ran = true; });
    QApplication::processEvents();
    EXPECT_TRUE(ran);
    EXPECT_FALSE(internDrag);
    EXPECT_EQ(model.requests, 1);
}

TEST_F(V1Drag, DropsOnAnotherWidgetOfTheProgram) {
    const int h = target.getRoot()->getChildRows()[0]->getRowRect().height();
    const QPoint start = view.viewport()->mapTo(&view, view.visualRect(model.index(2, 0)).center());
    const QPoint end = target.viewport()->mapTo(&target, QPoint(40, h + h / 2));
    view.selectionModel()->select(model.index(2, 0), QItemSelectionModel::Select);
    QCursor::setPos(view.mapToGlobal(start));
    QTest::mousePress(view.windowHandle(), Qt::LeftButton, Qt::NoModifier, start);
    QTimer watchdog;
    watchdog.setSingleShot(true);
    // The second move below does not return before the drag ends. Should the drop fail, this timer
    // still fires inside the drag's loop, reports the failure and sends the Escape that lets the
    // test go on.
    QObject::connect(&watchdog, &QTimer::timeout, [&] {
        ADD_FAILURE() << "the drag did not end";
        QTest::keyClick(view.windowHandle(), Qt::Key_Escape);
    });
    watchdog.start(20000);
    // The tree starts its drag on the move after the one past the distance.
    QTest::mouseMove(view.windowHandle(), start + QPoint(20, 0));
    // Queued before the move that starts the drag, for the same reason as in dragAndCancel: the
    // steps that end the drag must run within it.
    QTimer::singleShot(0, qApp, [&] {
        QCursor::setPos(target.mapToGlobal(end));
        QTest::mouseMove(target.windowHandle(), end);
        QTest::mouseRelease(target.windowHandle(), Qt::LeftButton, Qt::NoModifier, end);
    });
    QTest::mouseMove(view.windowHandle(), start + QPoint(40, 0));
    watchdog.stop();
    if (QGuiApplication::mouseButtons() & Qt::LeftButton)
        QTest::mouseRelease(view.windowHandle(), Qt::LeftButton, Qt::NoModifier, start);
    EXPECT_GE(model.requests, 1);
    // Guards back(), which must not be called on an empty log.
    ASSERT_FALSE(target.log.empty());
    EXPECT_EQ(target.log.back(), "drop t1 onto");
}

// Measures every header section as 80 x 20.
struct FixedSectionStyle : QProxyStyle {
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override {
        // Only header sections get the fixed size; other contents keep the proxied style's
        // measures, so the rest of the widget looks as usual.
        if (type == CT_HeaderSection) return QSize(80, 20);
        return QProxyStyle::sizeFromContents(type, option, size, widget);
    }
};

// Makes the protected size method callable from the test and takes over the constructors.
struct Header : Ko::GUI::VHeaderView {
    using VHeaderView::sectionSizeFromContents;
    using VHeaderView::VHeaderView;
};

TEST(VHeaderView, SizesTransposedUnlessTheModelGivesOne) {
    KoTest::qtApp();
    QStandardItemModel model(2, 2);
    model.setHeaderData(1, Qt::Horizontal, QSize(33, 44), Qt::SizeHintRole);
    // setStyle does not take ownership, so the style is declared before the header and outlives
    // it, as does the model.
    FixedSectionStyle style;
    Header header(Qt::Horizontal);
    header.setStyle(&style);
    header.setModel(&model);
    // Section 0 has no size of its own: the style's 80 x 20 comes back turned to 20 x 80. Section
    // 1 takes the model's 33 x 44 as it is, without turning it.
    EXPECT_EQ(header.sectionSizeFromContents(0), QSize(20, 80));
    EXPECT_EQ(header.sectionSizeFromContents(1), QSize(33, 44));
}

TEST(VHeaderView, TitlesReadFromBottomToTop) {
    KoTest::qtApp();
    QStandardItemModel model(1, 2);
    model.setHorizontalHeaderLabels({"A long title", "x"});
    QTableView table;
    auto* header = new Ko::GUI::VHeaderView(Qt::Horizontal, &table);
    table.setHorizontalHeader(header);
    table.setModel(&model);
    // Fits each section to its title, so a turned title makes the section narrow and the header
    // high.
    header->setSectionResizeMode(QHeaderView::ResizeToContents);
    table.resize(300, 300);
    table.show();
    QApplication::processEvents();
    const int width = header->sectionSize(0);
    EXPECT_GT(header->height(), width);
    const QImage image = header->grab().toImage();
    // Start values for the bounding box of the dark pixels, chosen so that the first hit replaces
    // all four. Without a hit `right` stays -1, below `left`, and the ASSERT after the loops stops
    // the test.
    int left = image.width(), right = -1, top = image.height(), bottom = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < width - 2; ++x)
            if (qGray(image.pixel(x, y)) < 100) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    ASSERT_GE(right, left);
    // A title lying flat would give a wide, low box; only a turned one is more than twice as high
    // as it is wide.
    EXPECT_GT(bottom - top, 2 * (right - left));
}

} // namespace
