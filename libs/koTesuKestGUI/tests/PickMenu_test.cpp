// The pick menu offscreen: sizes, placement, activation and painting into
// an image.
#include "support/TestView.h"

#include <koTest/QtApp.h>
#include <koTesuKest/kinematics/Body.h>
#include <koTesuKestGUI/PickMenu.h>

#include <gtest/gtest.h>

#include <QtGui/QFont>
#include <QtGui/QFontMetrics>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>

#include <vector>

namespace {

namespace Kest = Ko::Tesu::Kest;
namespace KGUI = Ko::Tesu::Kest::GUI;
using Ko::PtrT;
using Ko::RefT;
using KoTesuKestGUITest::TestView;

/// An entry whose measured size is fixed.
class FixedItem : public KGUI::PickMenuItemDataClass {
public:
    FixedItem(KGUI::View3d& view, QSize aSize) : PickMenuItemDataClass(view, {}, true, false), fixed(aSize) {}
    QSize fixed;
    // Takes the place of measuring text: it puts the entry at its current position with the fixed
    // size and reports that size to the menu. Overriding this overload hides the one taking a
    // rectangle, which the using declaration below brings back.
    QSize layout(QPainter&) override {
        PickMenuItem::layout(QRect(getPos(), fixed));
        return fixed;
    }
    using PickMenuItem::layout;
};

struct MenuTest : ::testing::Test {
    QApplication& app = KoTest::qtApp();
    TestView view;
    QImage image{800, 600, QImage::Format_ARGB32};
    MenuTest() {
        view.labelIconSize.set(16);
        image.fill(Qt::black);
    }
    // The widest entry gives a menu width of 80 and the heights add up to 22 + 22 + 30 = 74. Each
    // call makes new entries, so two menus never share one.
    std::vector<RefT<KGUI::PickMenuItemDataClass>> fixedItems() {
        return {RefT<KGUI::PickMenuItemDataClass>(new FixedItem(view, {50, 22})),
                RefT<KGUI::PickMenuItemDataClass>(new FixedItem(view, {80, 22})),
                RefT<KGUI::PickMenuItemDataClass>(new FixedItem(view, {60, 30}))};
    }
    void paint(KGUI::PickMenu& menu) {
        QPainter painter(&image);
        menu.paint(painter);
    }
};

TEST_F(MenuTest, EntrySizeFromTheFontAndTheLabelProperties) {
    RefT<Kest::Body> body(new Kest::Body());
    body->name.set("Ab");
    KGUI::PickMenuItemDataClass item(view, RefT<Kest::DataClass>(body), true, false);
    QPainter painter(&image);
    QFont font = painter.font();
    font.setPixelSize(12); // a text box within the 16-pixel icon
    painter.setFont(font);
    const QSize size = item.layout(painter);
    const QRect r = QFontMetrics(painter.font()).boundingRect(item.getText());
    ASSERT_LE(r.height(), 16);
    // The icon is 16 pixels high and 6 are added. The assertion above ensures that the text box is
    // not the taller of the two, which would change this height.
    EXPECT_EQ(size.height(), 22);
    EXPECT_EQ(size.width(), r.width() - r.left() + 6 + 2 + 16);
    // Centres the text box and then steps from its top to the baseline. With a box 14 high and a
    // top of -11 this is (22 - 14) / 2 + 11 = 15.
    EXPECT_EQ(item.getYText(), (22 - r.height()) / 2 - r.top());
}

TEST_F(MenuTest, EntriesStackAtTheMenuWidthAndCentreOnTheOpeningPoint) {
    RefT<KGUI::PickMenu> menu(new KGUI::PickMenuDataClasses(view, fixedItems(), QPoint(400, 300)));
    paint(*menu);
    EXPECT_EQ(menu->getSize(), QSize(80, 74));
    // QRect::center() rounds down: columns 361 to 440 have their centre at 400 and rows 264 to 337
    // at 300, which is the opening point.
    EXPECT_EQ(menu->getPos(), QPoint(361, 264));
    const auto& items = menu->getItems();
    const int ys[] = {0, 22, 44};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(items[i]->getRect(), QRect(361, 264 + ys[i], 80, i == 2 ? 30 : 22)) << i;
    }
    // The first entry is the active one after the first paint, although the opening point, 36 rows
    // below the top, falls on the second.
    EXPECT_TRUE(items[0]->isActive());
    EXPECT_TRUE(menu->isActive());
    // 21 pixels below the top: the first; 22: the second.
    EXPECT_EQ(menu->setActive({370, 264 + 21}).get(), items[0].get());
    EXPECT_FALSE(items[1]->isActive());
    EXPECT_EQ(menu->setActive({370, 264 + 22}).get(), items[1].get());
    EXPECT_FALSE(items[0]->isActive());
    EXPECT_FALSE(menu->setActive({10, 10}));
    EXPECT_FALSE(menu->isActive());
}

TEST_F(MenuTest, OnlySubMenusHide) {
    RefT<KGUI::PickMenu> root(new KGUI::PickMenuDataClasses(view, fixedItems(), QPoint(100, 100)));
    RefT<KGUI::PickMenu> sub(new KGUI::PickMenuDataClasses(view, fixedItems(), true));
    // A root menu ignores the request to hide, while a menu made with the sub-menu flag obeys it.
    root->setVisible(false);
    sub->setVisible(false);
    EXPECT_TRUE(root->isVisible());
    EXPECT_FALSE(sub->isVisible());
    paint(*sub);
    EXPECT_EQ(sub->getSize(), QSize(-1, -1)); // a hidden menu is not even laid out
    EXPECT_FALSE(sub->setActive({0, 0}));
    EXPECT_FALSE(sub->isVisible());
    EXPECT_TRUE(sub->isActive()); // flags left alone
}

TEST_F(MenuTest, MoveToTranslatesEntriesOnlyOnceLaidOut) {
    RefT<KGUI::PickMenu> menu(new KGUI::PickMenuDataClasses(view, fixedItems(), true));
    menu->moveTo({10, 20});
    EXPECT_EQ(menu->getPos(), QPoint(10, 20));
    // Without a layout the entries have no place to be shifted from, so only the menu keeps the
    // position. The paint then stacks them from there: the second entry lands at 20 + 22 = 42.
    EXPECT_EQ(menu->getItems()[1]->getPos(), QPoint(0, 0));
    paint(*menu);
    EXPECT_EQ(menu->getItems()[1]->getPos(), QPoint(10, 42));
    menu->moveTo({15, 10});
    EXPECT_EQ(menu->getItems()[1]->getPos(), QPoint(15, 32));
    EXPECT_EQ(menu->getItems()[2]->getPos(), QPoint(15, 54));
}

TEST_F(MenuTest, EntryNeverLaidOutIsNeverHit) {
    FixedItem item(view, {10, 10});
    // The entry still has an empty rectangle, which contains no point, not even its own position
    // (0, 0).
    EXPECT_FALSE(item.setActive({0, 0}));
    EXPECT_FALSE(item.isActive());
}

TEST_F(MenuTest, ColoursOfInactiveActiveAndChangedEntries) {
    RefT<KGUI::PickMenu> menu(new KGUI::PickMenuDataClasses(view, fixedItems(), QPoint(400, 300)));
    paint(*menu); // entry 0 active
    const auto& items = menu->getItems();
    const auto sample = [&](int i) {
        const QRect r = items[i]->getRect();
        // Four pixels in from the top right corner, clear of the one-pixel border.
        return image.pixelColor(r.right() - 4, r.top() + 4);
    };
    EXPECT_EQ(sample(0), QColor(192, 224, 255));
    EXPECT_EQ(sample(1), QColor(191, 191, 191)); // white at alpha 191 over black
    // The inactive entry's border: black, one pixel wide.
    const QRect r1 = items[1]->getRect();
    EXPECT_EQ(image.pixelColor(r1.left(), r1.top() + 8), QColor(0, 0, 0));
    EXPECT_EQ(image.pixelColor(r1.left() + 1, r1.top() + 8), QColor(191, 191, 191));
    // Through the meta-object: every group changes, so the inactive group
    // that painting uses shows it.
    ASSERT_TRUE(items[0]->setProperty("colorSel", QColor(0, 255, 0)));
    EXPECT_EQ(items[0]->property("colorSel").value<QColor>(), QColor(0, 255, 0));
    // Inactive entries are translucent, so without a fresh black ground the previous picture would
    // show through and shift their colours.
    image.fill(Qt::black);
    paint(*menu);
    EXPECT_EQ(sample(0), QColor(0, 255, 0));
    // A disabled entry is still chosen.
    items[1]->setEnabled(false);
    EXPECT_EQ(menu->setActive(items[1]->getRect().center()).get(), items[1].get());
}

TEST_F(MenuTest, EntriesOfObjectsYieldTheirPaths) {
    RefT<Kest::Body> body(new Kest::Body());
    // A null object still gets an entry, so the entries keep the same count and order as the list
    // passed in.
    RefT<KGUI::PickMenu> menu(new KGUI::PickMenuDataClasses(
        view, std::vector<RefT<Kest::DataClass>>{RefT<Kest::DataClass>(body), RefT<Kest::DataClass>()},
        QPoint(50, 50)));
    ASSERT_EQ(menu->getItems().size(), 2u);
    auto* item = dynamic_cast<KGUI::PickMenuItemDataClass*>(menu->getItems()[0].get());
    ASSERT_TRUE(item);
    EXPECT_EQ(item->getText().toStdString(), "TesuBody ''") << "class name and empty name";
    Ko::Kest::Path path;
    item->get(path);
    EXPECT_EQ(path.getObj().get(), body.get());
    // Drops the last reference to the body. The path still holds the earlier result, so get() has
    // to clear it and not just leave it alone.
    body = RefT<Kest::Body>();
    item->get(path);
    EXPECT_FALSE(path.getRootObj());
}

} // namespace
