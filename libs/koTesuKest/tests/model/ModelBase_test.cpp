/*
 * Checks what the model classes share: the table of class ids and element names, the class records
 * linked to their bases, the copying of the common fields, and the error for a locked object. The
 * id tests compare the library's answers with lists written out here, so a new or reordered class
 * id has to be entered in them as well. Two small derived structs make classes testable that are
 * built only as bases. The helpers turn a record chain or a field list into plain strings, so that
 * order and content are compared in one step.
 */
#include <koTesuKest/automation/Buffer.h>
#include <koTesuKest/automation/StateBase.h>
#include <koTesuKest/geometry/BodyProto.h>
#include <koTesuKest/kinematics/Body.h>
#include <koTesuKest/kinematics/Frame.h>
#include <koTesuKest/model/Error.h>
#include <koTesuKest/model/FilePath.h>
#include <koTesuKest/model/Library.h>
#include <koTesuKest/model/Project.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using namespace Ko::Tesu::Kest;
using Ko::RefT;

TEST(ClassIdTest, ElementNamesFollowTheTable) {
    // The position in this list is the numeric ClassId, so the order matters as much as the names.
    // Index 3 holds Body, for instance, and id 3 must therefore give TesuBody.
    const std::vector<std::string> classes = {"ActionScriptFile",
                                              "ActionScriptText",
                                              "Assembly",
                                              "Body",
                                              "BodyProto",
                                              "Buffer",
                                              "Class",
                                              "CtrlConveyor",
                                              "CtrlJointAttach",
                                              "CtrlJointAxis",
                                              "CtrlJointTrack",
                                              "CtrlJointValue",
                                              "CtrlSetValue",
                                              "CtrlTrackAttach",
                                              "CtrlTrackMatch",
                                              "CtrlTrackSwitch",
                                              "Disassembly",
                                              "Frame",
                                              "GState",
                                              "InPort",
                                              "JointAttach",
                                              "JointFix",
                                              "JointPrismatic",
                                              "JointRevolute",
                                              "JointTrack",
                                              "Material",
                                              "Object",
                                              "OutPort",
                                              "Pick",
                                              "Place",
                                              "PortDrv",
                                              "PortDrvOutFile",
                                              "PortDrvUI",
                                              "PortDrvZoomToFit",
                                              "Process",
                                              "Project",
                                              "SensorBuffer",
                                              "SensorDistance",
                                              "SensorTrack",
                                              "SensorVolumeCollision",
                                              "SetValue",
                                              "Sink",
                                              "Source",
                                              "State",
                                              "Texture",
                                              "Track",
                                              "Transfer",
                                              "DataClass",
                                              "ActionScriptDefineConst",
                                              "ActionScriptDefineNode",
                                              "ActionScriptDefineState",
                                              "FilePath",
                                              "FrameMatch",
                                              "GPrim",
                                              "LibEntry",
                                              "LibFilePath",
                                              "LibFolder",
                                              "Library",
                                              "TrackArc",
                                              "TrackBezier2",
                                              "TrackBezier3",
                                              "TrackEnd",
                                              "TrackExtrude",
                                              "TrackLine",
                                              "TrackRepeat",
                                              "VCDBodySphere"};
    // The sizes must agree before the loop runs, or it would ask for ids beyond the table or leave
    // the last ones unchecked.
    ASSERT_EQ(classes.size(), static_cast<std::size_t>(NumClassIds));
    for (std::size_t i = 0; i < classes.size(); ++i)
        EXPECT_EQ(getElementName(static_cast<ClassId>(i)), "Tesu" + classes[i]) << i;
    // The ids just outside both ends, -1 and NumClassIds, give an empty name instead of reading
    // past the table.
    EXPECT_EQ(getElementName(static_cast<ClassId>(-1)), "");
    EXPECT_EQ(getElementName(static_cast<ClassId>(NumClassIds)), "");
}

// One row per class: its name without the Tesu prefix, a factory that builds a new object on each
// call, and the id the object must report.
struct ClassCase {
    const char* name;
    std::function<RefT<DataClass>()> make;
    ClassId id;
};

// CoordSys is built only as the base of a derived class.
struct BareCoordSys : CoordSys {};
// StateBase likewise, with the clone it leaves to derived classes.
struct BareStateBase : StateBase {
    // Copies through the implicit copy constructor, so the clone is a BareStateBase too. Without
    // this override the struct could not be instantiated.
    RefT<Ko::Kest::Object> clone() const override { return RefT<Ko::Kest::Object>(new BareStateBase(*this)); }
};

TEST(ClassIdTest, ClassesReportTheirRecordAndId) {
    const std::vector<ClassCase> cases = {
        {"DataClass", [] { return RefT<DataClass>(new DataClass); }, ClassId::DataClass},
        {"Class", [] { return RefT<DataClass>(new Class); }, ClassId::Class},
        {"Project", [] { return RefT<DataClass>(new Project); }, ClassId::Project},
        {"Library", [] { return RefT<DataClass>(new Library); }, ClassId::Library},
        {"Body", [] { return RefT<DataClass>(new Body); }, ClassId::Body},
        {"Frame", [] { return RefT<DataClass>(new Frame); }, ClassId::Frame},
        {"BodyProto", [] { return RefT<DataClass>(new BodyProto); }, ClassId::BodyProto},
        {"Buffer", [] { return RefT<DataClass>(new Buffer); }, ClassId::Buffer},
        {"State", [] { return RefT<DataClass>(new State); }, ClassId::State},
        {"FilePath", [] { return RefT<DataClass>(new FilePath); }, ClassId::FilePath},
        // Abstract classes answer the id of their root.
        {"CoordSys", [] { return RefT<DataClass>(new BareCoordSys); }, ClassId::Class},
        {"StateBase", [] { return RefT<DataClass>(new BareStateBase); }, ClassId::Class},
    };
    for (const ClassCase& c : cases) {
        // The object is held through the DataClass base, so the calls below must find the real
        // class by virtual dispatch.
        const RefT<DataClass> obj = c.make();
        EXPECT_EQ(obj->getClassId(), c.id) << c.name;
        // The two Bare structs have no record of their own and must answer with the one of the
        // base they derive from, TesuCoordSys or TesuStateBase.
        EXPECT_EQ(std::string(obj->getClassInfo().name), std::string("Tesu") + c.name);
        EXPECT_FALSE(obj->isSharable()) << c.name;
        // A clone of a concrete class is of the same class.
        const bool abstract = std::string(c.name) == "CoordSys" || std::string(c.name) == "StateBase";
        // The two abstract classes are left out, as their objects here belong to structs made for
        // this test.
        if (!abstract) {
            // Addresses are compared, not names: a class has one record, shared by all its
            // objects, so a clone of the same class must return that very record.
            EXPECT_EQ(&obj->clone()->getClassInfo(), &obj->getClassInfo()) << c.name;
        }
    }
}

// Collects the record names from the given class up to its root, most derived first, by following
// the base links until one is null.
std::vector<std::string> chain(const Ko::Kest::ClassInfo& info) {
    std::vector<std::string> names;
    for (const Ko::Kest::ClassInfo* i = &info; i; i = i->base) names.push_back(i->name);
    return names;
}

TEST(ClassIdTest, RecordsChainToTheCoreObject) {
    EXPECT_EQ(chain(Body::classInfo),
              (std::vector<std::string>{"TesuBody", "TesuCoordSys", "TesuClass", "TesuDataClass", "Kest_Object"}));
    EXPECT_EQ(chain(Library::classInfo),
              (std::vector<std::string>{"TesuLibrary", "TesuProject", "TesuClass", "TesuDataClass", "Kest_Object"}));
    EXPECT_EQ(chain(FilePath::classInfo), (std::vector<std::string>{"TesuFilePath", "TesuDataClass", "Kest_Object"}));
    // Compares the address, so the core object's own record is required and not merely one with
    // the same name.
    EXPECT_EQ(DataClass::classInfo.base, &Ko::Kest::Object::classInfo);
}

// Joins the field names with single spaces in the order getFields gives them, so one string
// comparison covers both the set of fields and their order. An object without fields gives an
// empty string.
std::string fieldNames(const Ko::Kest::Object& obj) {
    std::string names;
    for (const auto& field : obj.getFields()) names += (names.empty() ? "" : " ") + field->getName();
    return names;
}

TEST(ClassTest, CopyKeepsNameAndCommentOnly) {
    RefT<Class> src(new Class);
    src->id.set("id1");
    src->name.set("n");
    src->comment.set("c");
    src->error.set(true);
    // The clone arrives as a reference to the core object and is narrowed to Class; the assertion
    // below stops the test before an empty result is dereferenced.
    const RefT<Class> copy(src->clone());
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->id.get(), "");
    EXPECT_EQ(copy->name.get(), "n");
    EXPECT_EQ(copy->comment.get(), "c");
    // The source holds true here, so false shows that the copy starts with a fresh error field and
    // does not merely match its source.
    EXPECT_FALSE(static_cast<bool>(copy->error.get()));
    EXPECT_TRUE(copy->error.isTransient());
    // All four fields exist in the copy, id and error included; it is only their values that are
    // not taken over.
    EXPECT_EQ(fieldNames(*copy), "id name comment error");
}

TEST(ErrorTest, ClassLockedQuotesTheName) {
    RefT<Body> body(new Body);
    // A body without a name still gets its quotes, with nothing between them. The class appears by
    // its record name, TesuBody.
    EXPECT_EQ(ErrorClassLocked(*body).getFullText(), "Access to TesuBody '' denied!");
    body->name.set("robot");
    const ErrorClassLocked error(*body);
    EXPECT_EQ(error.getFullText(), "Access to TesuBody 'robot' denied!");
    // As body already holds a reference, the error may point to the object as well; compare the
    // next test, where nothing holds it.
    EXPECT_EQ(error.obj.get(), body.get());
    // A text passed as the second argument replaces the whole message, class and name included.
    EXPECT_EQ(ErrorClassLocked(*body, "other").getFullText(), "other");
}

TEST(ErrorTest, NeverTakesTheFirstCountOfAnObject) {
    // A heap object that no reference holds yet stays the caller's.
    auto* body = new Body;
    {
        const ErrorClassLocked error(*body);
        EXPECT_FALSE(error.obj);
    }
    RefT<Body> hold(body);
    // One is the reference of hold alone, so the error has left nothing behind in the count.
    EXPECT_EQ(hold->getNumRefs(), 1u);
}

} // namespace
