// The annotation classes: defaults, field lists, class checks of the typed
// fields, copies and clones.
#include <koTesuTrace/Project.h>

#include <koKest/Error.h>
#include <koUtil/LocText.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace Ko::Tesu::Trace::Kest;
using Ko::RefT;
using Ko::Kest::Field;
using Ko::Kest::Object;

// The ones stand at 0, 5, 10 and 15, so the list reads the same by rows or by columns. It can
// confirm a default matrix but not the storage order, which needs the test with sixteen different
// values.
const std::vector<double> Identity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Turns the plain object reference that clone() returns back into a class reference, so a test can
// reach the members by name. T must be the class of the object that was cloned.
template <class T>
RefT<T> typed(const RefT<Object>& obj) {
    return RefT<T>(obj);
}

TEST(TraceModel, DefaultViewPos) {
    RefT<ViewPos> vp(new ViewPos);
    EXPECT_EQ(vp->name.get(), "");
    EXPECT_EQ(vp->mat.get(), Identity);
    EXPECT_EQ(vp->centerOrbit.get(), (std::vector<double>{0, 0, 0}));
    EXPECT_EQ(vp->speedPanZoom.get(), 10.0);
}

TEST(TraceModel, ViewPosTakesMatrixInStorageOrderAndCenterAsXyz) {
    Ko::Matrix4x4T<double> m;
    // Gives -3, -2.5 and so on up to 4.5. No two elements are equal, so a transposed or shifted
    // copy would show, and halves are exact in binary, so comparing without a tolerance is sound.
    for (unsigned i = 0; i < 16; ++i) m[i] = 0.5 * i - 3;
    RefT<ViewPos> vp(new ViewPos("top", m, Ko::Vector3T<double>(1, -2, 3.25), 0.5));
    EXPECT_EQ(vp->name.get(), "top");
    for (unsigned i = 0; i < 16; ++i) EXPECT_EQ(vp->mat.get(i), 0.5 * i - 3) << i;
    EXPECT_EQ(vp->centerOrbit.get(), (std::vector<double>{1, -2, 3.25}));
    EXPECT_EQ(vp->speedPanZoom.get(), 0.5);
}

TEST(TraceModel, DefaultTrack) {
    RefT<Track> t(new Track);
    EXPECT_EQ(t->name.get(), "");
    EXPECT_EQ(t->comment.get(), "");
    // The default is -1, not 0, because 0 is the index of a first track: the name test at the end
    // turns it into "Track 1".
    EXPECT_EQ(t->index.get(), -1);
    EXPECT_FALSE(t->viewPos.get());
    EXPECT_EQ(t->viewTimes.getNum(), 0u);
}

TEST(TraceModel, TrackWithEverything) {
    RefT<ViewPos> vp(new ViewPos);
    RefT<ViewTime> a(new ViewTime(1.0)), b(new ViewTime(2.0));
    RefT<Track> t(new Track("conveyor", "slow", 4, vp, {a, b}));
    EXPECT_EQ(t->name.get(), "conveyor");
    EXPECT_EQ(t->comment.get(), "slow");
    EXPECT_EQ(t->index.get(), 4);
    // The first get() reads the field and the second takes the raw address, so this asks for the
    // very same object and not for one with equal values.
    EXPECT_EQ(t->viewPos.get().get(), vp.get());
    ASSERT_EQ(t->viewTimes.getNum(), 2u);
    EXPECT_EQ(t->viewTimes.get(0).get(), a.get());
    EXPECT_EQ(t->viewTimes.get(1).get(), b.get());
}

TEST(TraceModel, DefaultAndTimedViewTime) {
    RefT<ViewTime> d(new ViewTime);
    EXPECT_EQ(d->time.get(), 0.0);
    RefT<ViewTime> t(new ViewTime(2.5));
    EXPECT_EQ(t->time.get(), 2.5);
    // Both short constructors must leave the other members at the same defaults, so one loop
    // checks the two objects.
    for (const RefT<ViewTime>& v : {d, t}) {
        EXPECT_EQ(v->name.get(), "");
        EXPECT_EQ(v->comment.get(), "");
        EXPECT_FALSE(v->viewPos.get());
    }
    RefT<ViewPos> vp(new ViewPos);
    RefT<ViewTime> full(new ViewTime("start", 7.0, "note", vp));
    EXPECT_EQ(full->name.get(), "start");
    EXPECT_EQ(full->time.get(), 7.0);
    EXPECT_EQ(full->comment.get(), "note");
    EXPECT_EQ(full->viewPos.get().get(), vp.get());
}

TEST(TraceModel, DefaultProject) {
    RefT<Project> p(new Project);
    EXPECT_EQ(p->tracks.getNum(), 0u);
    EXPECT_EQ(p->viewPoses.getNum(), 0u);
    EXPECT_EQ(p->viewTimes.getNum(), 0u);
}

// One expected field. The exported constant and the literal text are both kept so the test can
// compare them. A constant that was changed by mistake would otherwise agree with itself.
struct FieldRow {
    const char* constant;
    const char* text;
    Field::Type type;
    bool fix;
};

// What one class must report about itself. The class record is held by reference because the test
// compares its address, and make builds a new object on each call, so a row holds no object
// between tests.
struct ClassRow {
    const Ko::Kest::ClassInfo& info;
    const char* element;
    std::function<RefT<Object>()> make;
    std::vector<FieldRow> fields;
};

// The order of the rows in each field list is part of the expectation: row i is compared with
// getField(i), so "time" of a view time must be at index 1 and "comment" at 2. A member that is
// added, removed or moved in one of these classes needs the same change here.
std::vector<ClassRow> classTable() {
    return {
        {Project::classInfo,
         "TesuTraceProject",
         [] { return RefT<Object>(new Project); },
         {{Project::FieldTracks, "tracks", Field::TypeRefs, false},
          {Project::FieldViewPoses, "viewPoses", Field::TypeRefs, false},
          {Project::FieldViewTimes, "viewTimes", Field::TypeRefs, false}}},
        {Track::classInfo,
         "TesuTraceTrack",
         [] { return RefT<Object>(new Track); },
         {{Track::FieldName, "name", Field::TypeString, false},
          {Track::FieldComment, "comment", Field::TypeString, false},
          {Track::FieldIndex, "index", Field::TypeInt, false},
          {Track::FieldViewPos, "viewPos", Field::TypePtr, false},
          {Track::FieldViewTimes, "viewTimes", Field::TypeRefs, false}}},
        {ViewPos::classInfo,
         "TesuTraceViewPos",
         [] { return RefT<Object>(new ViewPos); },
         {{ViewPos::FieldName, "name", Field::TypeString, false},
          {ViewPos::FieldMat, "mat", Field::TypeReals, true},
          {ViewPos::FieldCenterOrbit, "centerOrbit", Field::TypeReals, true},
          {ViewPos::FieldSpeedPanZoom, "speedPanZoom", Field::TypeReal, false}}},
        {ViewTime::classInfo,
         "TesuTraceViewTime",
         [] { return RefT<Object>(new ViewTime); },
         {{ViewTime::FieldName, "name", Field::TypeString, false},
          {ViewTime::FieldTime, "time", Field::TypeReal, false},
          {ViewTime::FieldComment, "comment", Field::TypeString, false},
          {ViewTime::FieldViewPos, "viewPos", Field::TypePtr, false}}},
    };
}

TEST(TraceModel, ClassRecordsAndFieldLists) {
    for (const ClassRow& row : classTable()) {
        SCOPED_TRACE(row.element);
        EXPECT_STREQ(row.info.name, row.element);
        // The address is compared, so each class must derive directly from Object. A class put in
        // between would fail here.
        EXPECT_EQ(row.info.base, &Object::classInfo);
        RefT<Object> obj = row.make();
        EXPECT_EQ(&obj->getClassInfo(), &row.info);
        EXPECT_EQ(obj->getFlags(), 0u);
        // This has to stop the test, not just record a failure, because the loop below
        // dereferences getField(i) for every expected row and a shorter list would be read past
        // its end.
        ASSERT_EQ(obj->getNumFields(), row.fields.size());
        for (std::size_t i = 0; i < row.fields.size(); ++i) {
            const FieldRow& f = row.fields[i];
            SCOPED_TRACE(f.text);
            EXPECT_STREQ(f.constant, f.text);
            const Field& field = *obj->getField(i);
            EXPECT_EQ(field.getName(), f.text);
            EXPECT_EQ(field.getType(), f.type);
            // Only the fixed-size flag, and only where the table has it.
            EXPECT_EQ(field.getFlags(), f.fix ? std::uint32_t(Field::FlagFix) : 0u);
            // Looking a field up by its name must lead back to its position, for example "mat" to
            // 1. That also fails if an earlier field has the same name.
            EXPECT_EQ(obj->findFieldIndex(f.constant), i);
        }
    }
}

TEST(TraceModel, ViewTimeAndViewPosNameConstantsAreTheirOwn) {
    // Each class exports its own constants, all holding the same texts.
    EXPECT_STREQ(ViewPos::FieldName, Track::FieldName);
    // Compares characters and not addresses, so the classes are free to hold separate arrays.
    EXPECT_STREQ(ViewTime::FieldName, Track::FieldName);
    EXPECT_STREQ(ViewTime::FieldComment, Track::FieldComment);
    EXPECT_STREQ(ViewTime::FieldViewPos, Track::FieldViewPos);
    EXPECT_STREQ(Project::FieldViewTimes, Track::FieldViewTimes);
}

// Builds the expected message from the same localized template that the error uses, so the test
// does not depend on the wording. For the tracks row the arguments are TesuTraceProject, tracks,
// 2, TesuTraceViewPos and TesuTraceTrack.
std::string mismatchText(const char* owner, const char* field, std::uint64_t index, const char* offered,
                         const char* expected) {
    return Ko::compose(Ko::getLocText(Ko::Kest::_ErrorTypeMismatchObject_1_Field_2_Index_3_Type_4_Expected_5), owner,
                       field, index, offered, expected);
}

// The form for a field with a single pointer, which has no index to report. The number of
// arguments selects the overload.
std::string mismatchText(const char* owner, const char* field, const char* offered, const char* expected) {
    return Ko::compose(Ko::getLocText(Ko::Kest::_ErrorTypeMismatchObject_1_Field_2_Type_3_Expected_4), owner, field,
                       offered, expected);
}

TEST(TraceModel, ReferenceListsRefuseOtherClassesWithTheIndex) {
    // The rows below refer to fields inside these two objects, so both must outlive the table.
    RefT<Project> p(new Project);
    RefT<Track> t(new Track);
    // The same three objects serve as the good one in one row and the bad one in another: the
    // track fits the first list and is refused by the third. What counts is the pairing of class
    // and list, not the object.
    const RefT<Object> track(new Track), viewPos(new ViewPos), viewTime(new ViewTime);
    // Each list holds one good object; a replace at 1 offers a null entry
    // and then the wrong object, which therefore stands at index 2.
    struct Row {
        // The common base type lets lists of different element classes share one table. It takes
        // any object reference, so a wrong class gets past the compiler and is stopped by the
        // check at run time.
        Ko::Kest::MFieldT<Ko::Kest::FieldTypeRefs>& field;
        const char* owner;
        RefT<Object> good;
        RefT<Object> bad;
        const char* offered;
        const char* expected;
    };
    const Row rows[] = {
        {p->tracks, "TesuTraceProject", track, viewPos, "TesuTraceViewPos", "TesuTraceTrack"},
        {p->viewPoses, "TesuTraceProject", viewPos, viewTime, "TesuTraceViewTime", "TesuTraceViewPos"},
        {p->viewTimes, "TesuTraceProject", viewTime, track, "TesuTraceTrack", "TesuTraceViewTime"},
        {t->viewTimes, "TesuTraceTrack", viewTime, viewPos, "TesuTraceViewPos", "TesuTraceViewTime"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.field.getName());
        row.field.add(row.good);
        const std::vector<RefT<Object>> offer = {RefT<Object>(), row.bad};
        try {
            // Position 1 with 0 entries to remove is a pure insertion behind the good object.
            row.field.replace(1, 0, offer);
            ADD_FAILURE() << "no error";
        } catch (const Ko::Kest::ErrorTypeMismatch& e) {
            EXPECT_EQ(e.text, mismatchText(row.owner, row.field.getName().c_str(), 2, row.offered, row.expected));
            EXPECT_EQ(e.field, &row.field);
        }
        // A refused replace is all or nothing. The null entry came before the wrong object and was
        // acceptable by itself, yet it must not stay behind, so the count is still 1.
        ASSERT_EQ(row.field.getNum(), 1u);
        EXPECT_EQ(row.field.get(0).get(), row.good.get());
        EXPECT_THROW(row.field.add(row.bad, 0), Ko::Kest::ErrorTypeMismatch);
        // canAdd gives the same answer as the throwing call without an exception, so callers can
        // ask first.
        EXPECT_FALSE(row.field.canAdd(row.bad));
        // A null entry is accepted.
        row.field.add(RefT<Object>());
        // The good object and the null entry make 2. Code that walks these lists must therefore
        // expect empty references.
        EXPECT_EQ(row.field.getNum(), 2u);
    }
}

TEST(TraceModel, ViewPosPointersRefuseOtherClasses) {
    RefT<Track> t(new Track);
    RefT<ViewTime> vt(new ViewTime);
    RefT<ViewPos> vp(new ViewPos);
    struct Row {
        Ko::Kest::FieldPtrT<ViewPos>& field;
        const char* owner;
        // Holds a counted reference, so the wrong object lives as long as the table. The pointer
        // fields do not keep their target alive.
        RefT<Object> bad;
        const char* offered;
    };
    const Row rows[] = {
        {t->viewPos, "TesuTraceTrack", RefT<Object>(new ViewTime), "TesuTraceViewTime"},
        {vt->viewPos, "TesuTraceViewTime", RefT<Object>(new Track), "TesuTraceTrack"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.owner);
        // A valid target is set first, so that the check after the refused call can tell an
        // unchanged field from one that was emptied.
        row.field.set(Ko::PtrT<Object>(vp));
        try {
            row.field.set(Ko::PtrT<Object>(row.bad));
            ADD_FAILURE() << "no error";
        } catch (const Ko::Kest::ErrorTypeMismatch& e) {
            EXPECT_EQ(e.text, mismatchText(row.owner, "viewPos", row.offered, "TesuTraceViewPos"));
        }
        EXPECT_EQ(row.field.get().get(), vp.get());
        // An empty pointer has no class to check and is the way to clear the field.
        row.field.set(Ko::PtrT<Object>());
        EXPECT_FALSE(row.field.get());
    }
}

TEST(TraceModel, FixedSizeListsKeepTheirCount) {
    RefT<ViewPos> vp(new ViewPos);
    for (Ko::Kest::MFieldReals* f : {&vp->mat, &vp->centerOrbit}) {
        SCOPED_TRACE(f->getName());
        const std::vector<double> before = f->get();
        // For the matrix this gives 17 and 15 values against 16, for the center 4 and 2 against 3.
        // The fill value 2.0 occurs in neither default, so a partly written list would be noticed.
        const std::vector<double> longer(before.size() + 1, 2.0), shorter(before.size() - 1, 2.0);
        EXPECT_THROW(f->add(5.0), Ko::Kest::ErrorTypeMismatch);
        EXPECT_THROW(f->remove(0), Ko::Kest::ErrorTypeMismatch);
        EXPECT_THROW(f->set(longer), Ko::Kest::ErrorTypeMismatch);
        EXPECT_THROW(f->set(shorter), Ko::Kest::ErrorTypeMismatch);
        EXPECT_THROW(f->clear(), Ko::Kest::ErrorTypeMismatch);
        // One comparison after five refused calls is enough, since a change left by any of them
        // would still be visible here.
        EXPECT_EQ(f->get(), before);
        // Values change freely, the count stays.
        const std::vector<double> same(before.size(), 4.0);
        f->set(same);
        EXPECT_EQ(f->get(), same);
    }
}

TEST(TraceModel, CopiedTrackSharesItsViewTimes) {
    RefT<ViewPos> vp(new ViewPos);
    RefT<ViewTime> vt(new ViewTime(1.5));
    RefT<Track> src(new Track("a", "b", 2, vp, {vt}));
    // The copy constructor makes a new track, but its list refers to the same view times. Cloning
    // is tested separately below.
    RefT<Track> copy(new Track(*src));
    EXPECT_EQ(copy->name.get(), "a");
    EXPECT_EQ(copy->comment.get(), "b");
    EXPECT_EQ(copy->index.get(), 2);
    EXPECT_EQ(copy->viewPos.get().get(), vp.get());
    ASSERT_EQ(copy->viewTimes.getNum(), 1u);
    EXPECT_EQ(copy->viewTimes.get(0).get(), vt.get());
    // The time goes from 1.5 to 9.0 through the source and is read back through the copy, which
    // shows that editing one track's view times edits the other's.
    src->viewTimes.getRef(0)->time.set(9.0);
    EXPECT_EQ(copy->viewTimes.getRef(0)->time.get(), 9.0);
    // The copied fields check classes like the originals.
    EXPECT_THROW(copy->viewTimes.add(RefT<Object>(vp)), Ko::Kest::ErrorTypeMismatch);
    EXPECT_THROW(copy->viewPos.set(Ko::PtrT<Object>(vt)), Ko::Kest::ErrorTypeMismatch);
    // ...and keep watching the view position.
    vp.reset();
    // Resetting vp released the last counted reference, so neither track owns the view position.
    // This also shows that the refused add above kept no reference, or the object would still be
    // alive.
    EXPECT_FALSE(copy->viewPos.get());
}

TEST(TraceModel, ViewPosPointersEmptyWhenTheViewPosGoes) {
    RefT<ViewPos> vp(new ViewPos);
    RefT<Track> t(new Track("", "", 0, vp));
    RefT<ViewTime> vt(new ViewTime("", 1.0, "", vp));
    RefT<Project> p(new Project);
    // The project's list becomes a second owner beside vp. The track and the view time only point
    // at the object.
    p->viewPoses.add(RefT<Object>(vp));
    vp.reset();
    // With vp gone the list alone keeps the view position alive, so the pointers must still be set
    // here and become empty only after the remove below.
    EXPECT_TRUE(t->viewPos.get());
    p->viewPoses.remove(0);
    EXPECT_FALSE(t->viewPos.get());
    EXPECT_FALSE(vt->viewPos.get());
}

TEST(TraceModel, CloneOfProjectIsEmpty) {
    RefT<Project> p(new Project);
    p->tracks.add(RefT<Object>(new Track));
    // clone() returns an empty reference, not a project without tracks, so a caller has to test
    // the result before using it.
    EXPECT_FALSE(p->clone());
}

TEST(TraceModel, CloneCopiesValuesAndDynamicFields) {
    Ko::Matrix4x4T<double> m;
    m[3] = 7.0;
    RefT<ViewPos> vp(new ViewPos("v", m, Ko::Vector3T<double>(1, 2, 3), 4.0));
    RefT<ViewTime> vt(new ViewTime("t", 3.0, "c", vp));
    RefT<Track> tr(new Track("n", "c", 1, vp, {vt}));
    for (const RefT<Object>& src : {RefT<Object>(vp), RefT<Object>(vt), RefT<Object>(tr)}) {
        SCOPED_TRACE(src->getClassInfo().name);
        // A field added at run time travels with the clone.
        new Ko::Kest::FieldInt(*src, "extra", 0, 5);
        RefT<Object> c = src->clone();
        ASSERT_TRUE(c);
        EXPECT_NE(c.get(), src.get());
        EXPECT_EQ(&c->getClassInfo(), &src->getClassInfo());
        // The added field counts on both sides: 5 for the view position and the view time, 6 for
        // the track. A clone that made only the declared members would be one short.
        ASSERT_EQ(c->getNumFields(), src->getNumFields());
        Ko::PtrT<Ko::Kest::FieldInt> extra = c->findField<Ko::Kest::FieldInt>("extra");
        ASSERT_TRUE(extra);
        EXPECT_EQ(extra->get(), 5);
    }
    RefT<ViewPos> vc = typed<ViewPos>(vp->clone());
    EXPECT_EQ(vc->name.get(), "v");
    EXPECT_EQ(vc->mat.get(), vp->mat.get());
    EXPECT_EQ(vc->centerOrbit.get(), vp->centerOrbit.get());
    EXPECT_EQ(vc->speedPanZoom.get(), 4.0);
    // The fixed-size flag has to travel with the values, otherwise the clone would accept a matrix
    // of another length.
    EXPECT_TRUE(vc->mat.isFix());
    RefT<ViewTime> tc = typed<ViewTime>(vt->clone());
    // The clone points at the original view position. Cloning does not follow pointers, so both
    // view times share one target.
    EXPECT_EQ(tc->viewPos.get().get(), vp.get());
    EXPECT_EQ(tc->time.get(), 3.0);
}

TEST(TraceModel, TypedAccess) {
    RefT<ViewPos> vp(new ViewPos);
    RefT<ViewTime> vt(new ViewTime(1.0));
    RefT<Project> p(new Project);
    p->tracks.add(RefT<Object>(new Track("t", "", 0, vp, {vt})));
    p->tracks.add(RefT<Object>());
    RefT<Track> t = p->tracks.getRef(0);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->name.get(), "t");
    // A null entry comes back as an empty reference instead of an error, so each result needs a
    // test before it is dereferenced.
    EXPECT_FALSE(p->tracks.getRef(1));
    RefT<ViewTime> first = t->viewTimes.getRef(0);
    EXPECT_EQ(first.get(), vt.get());
    Ko::PtrT<ViewPos> pos = t->viewPos.get();
    EXPECT_EQ(pos.get(), vp.get());
}

TEST(TraceModel, DefaultTrackName) {
    // The bracketed prefix belongs to the lookup key. The expectation below shows that it is gone
    // from the text the user sees.
    EXPECT_STREQ(Ko::Tesu::Trace::_Track_1, "[Ko::Tesu::Trace::Track_1]Track %1");
    const std::uint32_t index = 0;
    // Indexes count from 0 and names from 1, so index 0 gives "Track 1". The default index of -1
    // would give 0 with the same sum.
    EXPECT_EQ(Ko::compose(Ko::getLocText(Ko::Tesu::Trace::_Track_1), index + 1), "Track 1");
}

} // namespace
