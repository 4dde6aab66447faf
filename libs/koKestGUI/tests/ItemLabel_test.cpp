// Item labels and the item lists of drag pictures.
#include <koKestGUI/ItemLabel.h>
#include <koKestGUI/ObjectIconDB.h>

#include <koTest/KestXmlClasses.h>
#include <koTest/QtApp.h>

#include <QtGui/QFont>
#include <QtGui/QFontMetrics>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QPixmap>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace Ko;
using namespace Ko::Kest;
using namespace Ko::Kest::GUI;
using KestXmlTest::A;

/// What a C library writes for the address, the form the labels promise.
std::string addressOf(const Object& obj) {
    char text[32];
    // PRIXPTR prints upper-case hex without a 0x prefix, and 016 pads with zeros on the left, so
    // 0x7F00 becomes 0000000000007F00.
    std::snprintf(text, sizeof text, "%016" PRIXPTR, reinterpret_cast<std::uintptr_t>(&obj));
    return text;
}

} // namespace

TEST(ItemLabel, EightShapes) {
    RefT<A> obj(new A);
    obj->s.set("bob");
    const std::string at = "@" + addressOf(*obj);
    struct Row {
        bool name, type, address;
        std::string expected;
    };
    // The rows run through all eight settings of the three flags. One space joins the parts that
    // are present, and a part left out leaves no stray space or quote behind.
    const Row rows[] = {
        {true, true, true, "A 'bob' " + at},
        {true, true, false, "A 'bob'"},
        {true, false, true, "'bob' " + at},
        {true, false, false, "'bob'"},
        {false, true, true, "A " + at},
        {false, true, false, "A"},
        {false, false, true, at},
        {false, false, false, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.expected);
        // Declared inside the loop, so each row starts with a null field and cannot pass on what
        // an earlier row found.
        RefT<FieldString> found;
        // A row without a name passes an empty field name to this overload and a null field to the
        // one below. Both must give the same text.
        EXPECT_EQ(getItemLabel(RefT<Object>(obj), row.name ? "s" : "", row.type, row.address, found), row.expected);
        EXPECT_EQ(found.get(), row.name ? &obj->s : nullptr);
        const RefT<Field> field = row.name ? RefT<Field>(&obj->s) : RefT<Field>();
        EXPECT_EQ(getItemLabel(RefT<Object>(obj), field, row.type, row.address), row.expected);
    }
    // The 16 in the format is only a minimum width, so this also checks that the address needs no
    // more digits than that.
    EXPECT_EQ(addressOf(*obj).size(), 16u);
}

TEST(ItemLabel, MissingObjectsAndNames) {
    RefT<FieldString> found;
    RefT<A> obj(new A);
    // The out field is emptied first, also for a null object.
    found = RefT<FieldString>(&obj->s);
    EXPECT_EQ(getItemLabel(RefT<Object>(), "s", true, true, found), "");
    // The field was set to obj's s just before the call, so a null here means that the call itself
    // cleared it.
    EXPECT_FALSE(found);
    // A valid field does not help without an object: the label stays empty although type and
    // address are asked for.
    EXPECT_EQ(getItemLabel(RefT<Object>(), RefT<Field>(&obj->s), true, true), "");

    // An int field of the name counts as missing.
    EXPECT_EQ(getItemLabel(RefT<Object>(obj), "n", true, false, found), "A");
    EXPECT_FALSE(found);
    // Handing over the int field itself gives the same result as naming it: the name part is
    // dropped and the type stays.
    EXPECT_EQ(getItemLabel(RefT<Object>(obj), RefT<Field>(&obj->n), true, false), "A");
    // An unknown name too.
    EXPECT_EQ(getItemLabel(RefT<Object>(obj), "nothing", true, false, found), "A");
    // An empty name value keeps its quotes.
    EXPECT_EQ(getItemLabel(RefT<Object>(obj), "s", false, false, found), "''");
    // A plain object's class name.
    RefT<Object> plain(new Object);
    EXPECT_EQ(getItemLabel(plain, RefT<Field>(), true, false), "Kest_Object");
}

namespace {

/// Three objects with names of different lengths, and a null one between.
std::vector<RefT<Object>> threeObjects() {
    std::vector<RefT<Object>> objs;
    for (const char* name : {"first", "a much longer second name", "3"}) {
        RefT<A> obj(new A);
        obj->s.set(name);
        objs.push_back(RefT<Object>(obj));
        // The size is 1 only after the first name, so the null goes in once, giving "first", null,
        // the long name, "3".
        if (objs.size() == 1) objs.push_back(RefT<Object>());
    }
    return objs;
}

/// The list as the Part draws it, made by hand: a solid square per icon and
/// the text at its base line.
QImage referenceList(const std::vector<RefT<Object>>& objs, const QFont& font, QColor iconColour, QSize size, int dx,
                     int dy, int s) {
    // Size, format and white ground match those in paintedList, so comparing the two images
    // compares what was drawn on them.
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(Qt::black);
    const QFontMetrics metrics(font);
    int y = 0;
    for (const RefT<Object>& obj : objs) {
        // A null object takes no row: y stays where it is and the next object moves up.
        if (!obj) continue;
        RefT<FieldString> found;
        const QString text = QString::fromStdString(getItemLabel(obj, "s", true, false, found));
        const QRect r = metrics.boundingRect(text);
        const int h = r.height();
        // The taller of icon and text sets the row. With s = 16, h = 14 and dy = 2 it is 20 high,
        // and the icon starts at y + 2 + (20 - 16) / 2 = y + 4.
        const int rowHeight = std::max(s, h) + 2 * dy;
        if (iconColour.isValid()) painter.fillRect(dx, y + dy + (rowHeight - s) / 2, s, s, iconColour);
        painter.drawText(s + 2 * dx, y + dy + (rowHeight - h) / 2 - r.top(), text);
        y += rowHeight;
    }
    return image;
}

QImage paintedList(const std::vector<RefT<Object>>& objs, const RefT<ObjectIconDB>& icons, const QFont& font,
                   QSize size, int dx, int dy, int s) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(Qt::black);
    paintItemList(painter, objs, icons, "s", true, false, dx, dy, s);
    // paintItemList has to leave the painter's font and pen as it found them. These are EXPECT
    // checks because gtest's ASSERT macros need a function returning void.
    EXPECT_EQ(painter.font(), font);
    EXPECT_EQ(painter.pen().color(), QColor(Qt::black));
    return image;
}

} // namespace

TEST(ItemList, Layout) {
    // Qt requires a QApplication before the first QWidget is made, so this call has to come first.
    KoTest::qtApp();
    QWidget widget;
    const QFont font = widget.font();
    EXPECT_EQ(layoutItemList({}, "s", true, false, font, 3, 2, 16), QSize(0, 0));
    EXPECT_EQ(layoutItemList({RefT<Object>(), RefT<Object>()}, "s", true, false, font, 3, 2, 16), QSize(0, 0));

    const std::vector<RefT<Object>> objs = threeObjects();
    const QFontMetrics metrics(font);
    int width = 0, h = 0;
    for (const RefT<Object>& obj : objs) {
        if (!obj) continue;
        RefT<FieldString> found;
        const QRect r = metrics.boundingRect(QString::fromStdString(getItemLabel(obj, "s", true, false, found)));
        // Three gaps of dx = 3 (before the icon, between icon and text, after the text) and the
        // icon's 16 pixels come on top of the text. A text 50 wide with left 1 gives 50 - 1 + 9 +
        // 16 = 74.
        width = std::max(width, r.width() - r.left() + 3 * 3 + 16);
        h = r.height();
    }
    // Three rows, not four, since the null object has none, and 4 is twice dy. The h of the last
    // label stands for all rows: with 14 the height is 3 * 20 = 60.
    EXPECT_EQ(layoutItemList(objs, "s", true, false, font, 3, 2, 16), QSize(width, 3 * (std::max(16, h) + 4)));
    // A large icon sets the row height.
    EXPECT_EQ(layoutItemList(objs, "s", true, false, font, 3, 0, 40).height(), 3 * 40);
}

TEST(ItemList, PaintsIconsAndLabelsWhereTheLayoutSays) {
    KoTest::qtApp();
    QWidget widget;
    const QFont font = widget.font();
    const std::vector<RefT<Object>> objs = threeObjects();
    for (int s : {16, 40}) {
        SCOPED_TRACE(s);
        const int dx = 3, dy = s == 16 ? 2 : 0;
        const QSize size = layoutItemList(objs, "s", true, false, font, dx, dy, s);
        // Stops here on an empty size, because two empty images would compare equal without
        // anything having been painted.
        ASSERT_FALSE(size.isEmpty());
        QPixmap square(s, s);
        square.fill(Qt::red);
        RefT<ObjectClassIconDB> icons(new ObjectClassIconDB);
        // Icons are looked up by class name, here "A". The pixmap is a solid s by s square, which
        // referenceList can imitate with a plain fillRect.
        icons->add("A", QIcon(square));
        EXPECT_EQ(paintedList(objs, RefT<ObjectIconDB>(icons), font, size, dx, dy, s),
                  referenceList(objs, font, Qt::red, size, dx, dy, s));
        // No table: the labels alone.
        EXPECT_EQ(paintedList(objs, RefT<ObjectIconDB>(), font, size, dx, dy, s),
                  referenceList(objs, font, QColor(), size, dx, dy, s));
    }
}
