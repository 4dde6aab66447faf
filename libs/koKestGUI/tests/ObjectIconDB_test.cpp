// Icon tables and their fallback chains.
#include <koKestGUI/ObjectIconDB.h>

#include <koTest/KestXmlClasses.h>
#include <koTest/QtApp.h>

#include <QtGui/QPixmap>

#include <gtest/gtest.h>

namespace {

using namespace Ko;
using namespace Ko::Kest;
using namespace Ko::Kest::GUI;
using KestXmlTest::A;
using KestXmlTest::All;
using KestXmlTest::Sub;

QIcon solid(Qt::GlobalColor colour) {
    QPixmap pixmap(4, 4);
    pixmap.fill(colour);
    return QIcon(pixmap);
}

/// Icons compare by their shared data: a copy keeps the key.
bool same(const QIcon& a, const QIcon& b) { return !a.isNull() && a.cacheKey() == b.cacheKey(); }

/// A table that records what it is asked and answers one icon.
class Recorder : public ObjectIconDB {
public:
    explicit Recorder(QIcon icon) : icon_(std::move(icon)) {}
    QIcon find(const RefT<Object>& obj) const override {
        asked.push_back(obj.get());
        return icon_;
    }
    mutable std::vector<const Object*> asked;

private:
    QIcon icon_;
};

class IconDBTest : public ::testing::Test {
protected:
    // The application before the first pixmap.
    const bool app_ = (KoTest::qtApp(), true);
    const QIcon red = solid(Qt::red), green = solid(Qt::green), blue = solid(Qt::blue);
};

} // namespace

TEST_F(IconDBTest, BaseTableAsksItsFallback) {
    RefT<ObjectIconDB> db(new ObjectIconDB);
    EXPECT_TRUE(db->find(RefT<Object>(new A)).isNull());
    EXPECT_TRUE(db->find(RefT<Object>()).isNull());
    RefT<Recorder> fallback(new Recorder(red));
    db->setObjIconDB(RefT<ObjectIconDB>(fallback));
    EXPECT_EQ(db->getObjIconDB().get(), fallback.get());
    EXPECT_TRUE(same(db->find(RefT<Object>()), red));
    db->setObjIconDB(RefT<ObjectIconDB>());
    EXPECT_TRUE(db->find(RefT<Object>()).isNull());
}

TEST_F(IconDBTest, ClassTable) {
    RefT<ObjectClassIconDB> db(new ObjectClassIconDB);
    db->add("All", red);
    RefT<Object> all(new All), sub(new Sub), a(new A);
    // The base's icon serves derived classes; the own class's icon wins.
    EXPECT_TRUE(same(db->find(sub), red));
    EXPECT_TRUE(db->find(Sub::classInfo, false).isNull());
    EXPECT_TRUE(same(db->find(Sub::classInfo, true), red));
    db->add("Sub", green);
    EXPECT_TRUE(same(db->find(sub), green));
    EXPECT_TRUE(same(db->find(all), red));
    EXPECT_TRUE(db->find(a).isNull());
    // add twice keeps the second.
    db->add("Sub", blue);
    EXPECT_TRUE(same(db->find(sub), blue));
    EXPECT_EQ(db->get().size(), 2u);

    // A miss (an icon stored as null is one, a null reference too) goes on to
    // the fallback with the same reference.
    RefT<Recorder> fallback(new Recorder(green));
    db->setObjIconDB(RefT<ObjectIconDB>(fallback));
    db->add("A", QIcon());
    EXPECT_TRUE(same(db->find(a), green));
    EXPECT_TRUE(same(db->find(RefT<Object>()), green));
    EXPECT_EQ(fallback->asked, (std::vector<const Object*>{a.get(), nullptr}));
    // clear keeps the fallback.
    db->clear();
    EXPECT_TRUE(db->get().empty());
    EXPECT_TRUE(same(db->find(sub), green));
}

TEST_F(IconDBTest, ValueTables) {
    RefT<A> a(new A);
    RefT<All> all(new All); // its "s" is a string field
    RefT<Recorder> fallback(new Recorder(blue));
    RefT<ObjectFieldIntIconDB> db(new ObjectFieldIntIconDB({{1, red}, {1, green}, {2, green}}));
    // Of two pairs with one value the first counts.
    EXPECT_TRUE(same(db->find(1), red));
    EXPECT_TRUE(same(db->find(2), green));
    EXPECT_TRUE(db->find(3).isNull());
    db->setObjIconDB(RefT<ObjectIconDB>(fallback));

    struct Case {
        const char* field;
        int mask;
        int value;
        QIcon expected;
    };
    const Case cases[] = {
        {"", -1, 1, blue},        // no field name: the fallback
        {"n", -1, 1, red},        // the value's icon
        {"n", -1, 0x12, blue},    // no entry
        {"n", 0x0F, 0x12, green}, // masked to 2
        {"missing", -1, 1, blue}, // the object lacks the field
        {"s", -1, 1, blue},       // a field of another type counts as absent
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field + std::to_string(c.value));
        db->setField(c.field);
        EXPECT_EQ(db->getField(), c.field);
        db->setMask(c.mask);
        EXPECT_EQ(db->getMask(), c.mask);
        a->n.set(c.value);
        EXPECT_TRUE(same(db->find(RefT<Object>(a)), c.expected));
    }
    db->setField("s");
    EXPECT_TRUE(same(db->find(RefT<Object>(all)), blue));
    EXPECT_TRUE(same(db->find(RefT<Object>()), blue));

    // The plain value table has no mask; clear keeps name and fallback.
    RefT<ObjectFieldIconDBT<FieldInt>> plain(new ObjectFieldIconDBT<FieldInt>);
    plain->setField("n");
    plain->add(2, red);
    plain->add(2, green);
    a->n.set(2);
    EXPECT_TRUE(same(plain->find(RefT<Object>(a)), green));
    plain->setObjIconDB(RefT<ObjectIconDB>(fallback));
    plain->clear();
    EXPECT_EQ(plain->getField(), "n");
    EXPECT_TRUE(same(plain->find(RefT<Object>(a)), blue));
}

TEST_F(IconDBTest, FieldThenClassThenNothing) {
    RefT<ObjectClassIconDB> classes(new ObjectClassIconDB);
    classes->add("A", red);
    RefT<ObjectFieldIntIconDB> values(new ObjectFieldIntIconDB({{5, green}}));
    values->setField("i");
    values->setObjIconDB(RefT<ObjectIconDB>(classes));
    RefT<ObjectIconDB> chain(values);

    RefT<All> withEntry(new All);
    withEntry->i.set(5);
    EXPECT_TRUE(same(chain->find(RefT<Object>(withEntry)), green));
    RefT<A> a(new A); // no field "i": its class icon
    EXPECT_TRUE(same(chain->find(RefT<Object>(a)), red));
    RefT<All> noEntry(new All); // i = 7, no class entry
    EXPECT_TRUE(chain->find(RefT<Object>(noEntry)).isNull());
}
