// Every automation class goes through the object-file writer and reader:
// written fields come back as they were, derived fields are rebuilt from
// the written side, and writing the result again gives the same text.
#include "AutomationFixtures.h"
#include "support/XmlRoundTrip.h"

#include <koTesuKest/automation/ActionScript.h>
#include <koTesuKest/automation/ActionScriptDefine.h>
#include <koTesuKest/automation/ActionScriptDefineRef.h>
#include <koTesuKest/automation/Buffer.h>
#include <koTesuKest/automation/BuiltInStatesDB.h>
#include <koTesuKest/automation/Ctrl.h>
#include <koTesuKest/automation/CtrlTrackConnect.h>
#include <koTesuKest/automation/Operation.h>
#include <koTesuKest/automation/PortDrv.h>
#include <koTesuKest/automation/Sensor.h>
#include <koTesuKest/automation/StateBase.h>
#include <koTesuKest/automation/Watch.h>
#include <koTesuKest/kinematics/Body.h>
#include <koTesuKest/kinematics/Frame.h>
#include <koTesuKest/kinematics/JointKinds.h>
#include <koTesuKest/kinematics/Track.h>
#include <koTesuKest/kinematics/TrackPopulate.h>
#include <koTesuKest/model/Object.h>
#include <koTesuKest/model/Project.h>
#include <koUtil/ErrorManager.h>
#include <koUtil/Log.h>
#include <koUtil/Progress.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace Ko::Tesu::Kest;
using namespace AutoTest;

using TesuKestTest::reg;

/// The factories this test needs; the full class registry is not its
/// business.
Ko::Kest::NameNewObjMap makeClasses() {
    // Io hands this map to XmlRoundTrip, so a class that makeProject starts to use has to be
    // entered here as well. That holds for objects inside other objects too, such as the State of
    // a body, the TrackEnd of a controller or the Watch in the project's extra list.
    Ko::Kest::NameNewObjMap map;
    reg<Project>(map);
    reg<Object>(map);
    reg<Body>(map);
    reg<Track>(map);
    reg<Frame>(map);
    reg<JointFix>(map);
    reg<JointPrismatic>(map);
    reg<JointTrack>(map);
    reg<JointAttach>(map);
    reg<TrackEnd>(map);
    reg<State>(map);
    reg<ActionScriptFile>(map);
    reg<ActionScriptText>(map);
    reg<ActionScriptSrcLink>(map);
    reg<ActionScriptDefineConst>(map);
    reg<ActionScriptDefineNode>(map);
    reg<ActionScriptDefineState>(map);
    reg<CtrlConveyor>(map);
    reg<CtrlJointAttach>(map);
    reg<CtrlJointAxis>(map);
    reg<CtrlJointTrack>(map);
    reg<CtrlJointValue>(map);
    reg<CtrlSetValue>(map);
    reg<CtrlTrackAttach>(map);
    reg<CtrlTrackMatch>(map);
    reg<CtrlTrackSwitch>(map);
    reg<SensorBuffer>(map);
    reg<SensorDistance>(map);
    reg<SensorTrack>(map);
    reg<SensorVolumeCollision>(map);
    reg<Assembly>(map);
    reg<Disassembly>(map);
    reg<Pick>(map);
    reg<Place>(map);
    reg<Process>(map);
    reg<SetValue>(map);
    reg<Sink>(map);
    reg<Source>(map);
    reg<Transfer>(map);
    reg<Buffer>(map);
    reg<PortDrvOutFile>(map);
    reg<PortDrvUI>(map);
    reg<PortDrvZoomToFit>(map);
    reg<Watch>(map);
    return map;
}

// Each test makes its own Io and expects its reports to stay empty. The path lies in /cells/a, the
// directory that makeProject also sets as the project's fileDir.
struct Io : TesuKestTest::XmlRoundTrip {
    Io() : XmlRoundTrip(makeClasses(), "/cells/a/mem.tesu") {}
};

// Puts the new object into a RefT before the list sees it, so it is held during the call, and
// returns the typed reference for further setting. Callers may drop the result, as in
// add(...)->body.set(...); from then on the list is what keeps the object.
template <class T>
RefT<T> add(Ko::Kest::MFieldRefs& list, T* obj) {
    RefT<T> ref(obj);
    list.add(ptr(ref));
    return ref;
}

// Builds the project that the round trip starts from. The order of the add calls matters, because
// the test fetches the read objects by position: in actions the script file is 0, the text script
// 1, the conveyor 2, the joint value controller 6, the track match 9 and the track switch 10. An
// object added in between shifts these numbers and the expected total of 11.
RefT<Project> makeProject() {
    // The registry of built-in states is shared by the whole process and keeps duplicates, so
    // without this flag a second call would list "mat" twice for Body.
    static bool registered = false;
    if (!registered) {
        BuiltInStatesDB::add(Body::classInfo, "mat", "mat4x4");
        registered = true;
    }
    RefT<Project> p(new Project());
    // The script file below has a relative path; its absFilePath is this directory joined with
    // that path.
    p->fileDir.set("/cells/a");
    RefT<Object> cell = add(p->objects, new Object());
    cell->name.set("cell");
    RefT<Body> base = add(p->bodies, new Body());
    base->name.set("base");
    cell->bodies.add(ptr(base));
    RefT<Track> belt = add(p->bodies, new Track());
    RefT<Frame> tcp = add(base->frames, new Frame());
    // A state made by the user, with its value kept as text beside the type name. The define
    // sdUser and the first watch refer to this object and take both node and state name from it.
    RefT<State> st = add(base->states, new State());
    st->name.set("speed");
    st->type.set("double");
    st->value.set("2.5");
    st->readOnly.set(true);
    RefT<JointPrismatic> slide = add(p->joints, new JointPrismatic());
    slide->body1.set(ptr(base));
    RefT<JointTrack> carrier = add(p->joints, new JointTrack());
    RefT<JointAttach> grip = add(p->joints, new JointAttach());

    // Scripts with every kind of define.
    RefT<ActionScriptFile> file = add(p->actions, new ActionScriptFile("scripts/run.as"));
    file->disable.set(true);
    // Joining the cell's list is what gives the script its object link; the test expects
    // file->object to be the cell after reading.
    cell->actions.add(ptr(file));
    RefT<ActionScriptText> text = add(p->actions, new ActionScriptText());
    text->text.set("x = >>>k<<< + 1");
    RefT<ActionScriptSrcLink> link = add(text->links, new ActionScriptSrcLink());
    link->name.set("l");
    // The link covers the placeholder in the text: "x = " takes the characters 0 to 3, so the
    // placeholder starts at 4, and ">>>k<<<" is 7 characters long.
    link->i.set(4);
    link->len.set(7);
    link->link.set(ptr(base));
    RefT<ActionScriptDefineConst> k = add(text->defines, new ActionScriptDefineConst());
    k->name.set("k");
    k->label.set("K");
    // The type has to be set before the value is looked up, because it decides which kind of field
    // "value" is: MFieldReals for vec3, FieldString for uint64, FieldReal for double. With another
    // type the typed findField on the next line would not find the field it asks for.
    k->type.set("vec3");
    k->findField<Ko::Kest::MFieldReals>("value")->set(std::vector<double>{1, 2, 3});
    RefT<ActionScriptDefineConst> n = add(text->defines, new ActionScriptDefineConst());
    n->type.set("uint64");
    n->findField<Ko::Kest::FieldString>("value")->set("0x10");
    RefT<ActionScriptDefineNode> node = add(text->defines, new ActionScriptDefineNode());
    node->type.set("TesuBody");
    node->object.set(ptr(base));
    RefT<ActionScriptDefineState> sdUser = add(text->defines, new ActionScriptDefineState());
    sdUser->typeMask.set(0x4);
    sdUser->type.set("double");
    // Only the state object is given here. Its owner and its name supply the rest, so node becomes
    // base and state becomes "speed", and objectDefault fills nodeDefault and stateDefault in the
    // same way.
    sdUser->object.set(ptr(st));
    sdUser->objectDefault.set(ptr(st));
    RefT<ActionScriptDefineState> sdBuiltIn = add(text->defines, new ActionScriptDefineState());
    sdBuiltIn->typeMask.set(0x4);
    sdBuiltIn->type.set("mat4x4");
    // A built-in state has no object of its own, so the define points at the body and the state is
    // named by hand. The name is the one registered for Body at the top of this function.
    sdBuiltIn->object.set(ptr(base));
    sdBuiltIn->state.set("mat");

    // Controllers.
    RefT<CtrlConveyor> conv = add(p->actions, new CtrlConveyor());
    conv->track.set(ptr(belt));
    conv->vMax.set(0.5);
    conv->loop.set(true);
    cell->actions.add(ptr(conv));
    add(p->actions, new CtrlJointAttach())->body.set(ptr(base));
    RefT<CtrlJointAxis> axis = add(p->actions, new CtrlJointAxis());
    axis->joint.set(ptr(slide));
    axis->aMax.set(3);
    add(p->actions, new CtrlJointTrack())->joint.set(ptr(carrier));
    RefT<CtrlJointValue> jv = add(p->actions, new CtrlJointValue());
    jv->joints.add(ptr(slide));
    // The list takes axis joints and track joints side by side; slide and carrier cover one of
    // each.
    jv->joints.add(ptr(carrier));
    jv->value.set(-1);
    RefT<CtrlSetValue> sv = add(p->actions, new CtrlSetValue());
    sv->nodes.add(ptr(base));
    sv->state.set("visible");
    sv->type.set("bool");
    sv->value.set("false");
    sv->pedantic.set(true);
    RefT<CtrlTrackAttach> ta = add(p->actions, new CtrlTrackAttach());
    ta->revertMode.set(CtrlTrackAttach::RevertAlways);
    ta->tiltAngle.set(30);
    RefT<CtrlTrackMatch> tm = add(p->actions, new CtrlTrackMatch());
    // The end is listed first and gets its track afterwards. The belt already belongs to the
    // project at this point, which an end needs to stay in the list once its track is followed.
    RefT<TrackEnd> end = add(tm->trackEnds, new TrackEnd());
    end->track.set(ptr(belt));
    end->end.set(true);
    tm->upAngleThreshold.set(2);
    RefT<CtrlTrackSwitch> sw = add(p->actions, new CtrlTrackSwitch());
    sw->i1.set(1);
    sw->i2.set(2);
    add(sw->trackEnds, new TrackEnd())->track.set(ptr(belt));

    // Material flow.
    RefT<Buffer> b1 = add(p->buffers, new Buffer());
    b1->resource.set(ptr(base));
    b1->snapJoints.add(ptr(grip));
    b1->snapAll.set(false);
    RefT<Buffer> b2 = add(p->buffers, new Buffer());
    b2->resource.set(ptr(tcp));
    RefT<Process> proc = add(p->operations, new Process());
    p->processes.add(ptr(proc));
    // Listing a buffer with the process does not make the process one of the buffer's operations:
    // the counts of b1's inOps and outOps in the test leave it out.
    proc->buffers.add(ptr(b1));
    RefT<Source> src = add(p->operations, new Source());
    src->product.set(ptr(grip));
    // From here on the operations are linked from their own side only, and the buffers' lists
    // follow. In the end b1 is filled by the source and the place and emptied by the transfer and
    // the assembly, while the assembly and the sink take from b2.
    src->outBuf.set(ptr(b1));
    RefT<Transfer> tr = add(p->operations, new Transfer());
    tr->inBuf.set(ptr(b1));
    tr->outBuf.set(ptr(b2));
    // All operations stand in the project's list, but only these two also join the process, which
    // thereby becomes their parent.
    proc->operations.add(ptr(src));
    proc->operations.add(ptr(tr));
    RefT<Assembly> as = add(p->operations, new Assembly());
    as->inBufs.add(ptr(b1));
    as->inBufs.add(ptr(b2));
    as->inBufOut.set(1);
    RefT<Disassembly> ds = add(p->operations, new Disassembly());
    ds->outBufs.add(ptr(b2));
    ds->products.add(ptr(slide));
    add(p->operations, new Pick())->threshold.set(0.2);
    add(p->operations, new Place())->outBufs.add(ptr(b1));
    RefT<SetValue> setv = add(p->operations, new SetValue());
    setv->state.set("s");
    setv->value.set("1");
    add(p->operations, new Sink())->inBuf.set(ptr(b2));

    // Sensors.
    RefT<SensorBuffer> sb = add(p->sensors, new SensorBuffer());
    sb->buffer.set(ptr(b1));
    sb->buffers.add(ptr(b2));
    cell->sensors.add(ptr(sb));
    RefT<SensorDistance> sd = add(p->sensors, new SensorDistance());
    sd->body.set(ptr(base));
    sd->bodies.add(ptr(belt));
    sd->on.set(false);
    RefT<SensorTrack> st2 = add(p->sensors, new SensorTrack());
    st2->track.set(ptr(belt));
    st2->value1.set(1);
    st2->joints.add(ptr(carrier));
    add(p->sensors, new SensorVolumeCollision())->checkAll.set(false);

    // Port drivers.
    add(p->portDrvs, new PortDrvOutFile())->disable.set(true);
    RefT<PortDrvUI> ui = add(p->portDrvs, new PortDrvUI());
    ui->bodies.add(ptr(base));
    ui->all.set(false);
    RefT<PortDrvZoomToFit> zf = add(p->portDrvs, new PortDrvZoomToFit());
    zf->los.set(std::vector<double>{1, 0, 0});
    zf->up.set(std::vector<double>{0, 0, 1});

    // Watches kept in a list of the project's own.
    auto* watches = new Ko::Kest::MFieldRefs(*p, "watches");
    // The two ways to make a watch: from a state object, which supplies node and name, or from a
    // node and the name of a built-in state.
    add(*watches, new Watch(st));
    add(*watches, new Watch(base, "mat"));
    return p;
}

TEST(AutomationXml, EveryClassComesBackWhole) {
    Io io;
    RefT<Project> srcProject = makeProject();
    const std::string text = io.save(srcProject);
    // The streamed part is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(io.reports.empty()) << io.reports.front();
    // The search runs over the whole text, not over field names alone. A value or another field's
    // name that contains one of these words would fail the check too.
    for (const char* derived : {"absFilePath", "inOps", "outOps", "inKest"})
        EXPECT_EQ(text.find(derived), std::string::npos) << derived << "\n" << text;

    RefT<Project> p(io.read(text));
    ASSERT_TRUE(p) << text;
    EXPECT_TRUE(io.reports.empty()) << io.reports.front() << "\n" << text;
    // Comparing the whole text covers the fields that have no check of their own below. It has to
    // come before the steps that change the read project, namely setting fileDir and removing the
    // belt.
    EXPECT_EQ(io.save(p), text);

    RefT<Object> cell(p->objects.get(0));
    RefT<Body> base(p->bodies.get(0));
    RefT<Track> belt(p->bodies.get(1));
    ASSERT_TRUE(cell && base && belt);
    RefT<State> st(base->states.get(0));
    ASSERT_TRUE(st);
    EXPECT_EQ(st->parent.get().getClass(), base.get());
    EXPECT_EQ(st->value.get(), "2.5");

    // Scripts and their defines.
    ASSERT_EQ(p->actions.getNum(), 11u);
    RefT<ActionScriptFile> file(p->actions.get(0));
    ASSERT_TRUE(file);
    // The directory is the loader's to set; the script follows it.
    p->fileDir.set("/cells/a");
    EXPECT_EQ(file->absFilePath.get(), "/cells/a/scripts/run.as");
    EXPECT_EQ(file->object.get().get(), cell.get());
    EXPECT_EQ(file->project.get().get(), p.get());
    RefT<ActionScriptText> script(p->actions.get(1));
    ASSERT_TRUE(script);
    ASSERT_EQ(script->defines.getNum(), 5u);
    ASSERT_EQ(script->links.getNum(), 1u);
    EXPECT_EQ(RefT<ActionScriptSrcLink>(script->links.get(0))->link.get().get(), base.get());
    RefT<ActionScriptDefineConst> k(script->defines.get(0));
    EXPECT_EQ(k->action.get().get(), script.get());
    EXPECT_EQ(k->text.get(), "Vec3(1, 2, 3)");
    EXPECT_EQ(k->findField<Ko::Kest::MFieldReals>("value")->get(), (std::vector<double>{1, 2, 3}));
    EXPECT_TRUE(k->findField<Ko::Kest::MFieldReals>("value")->isFix());
    // The value "0x10" is read as hexadecimal and written into the script as a decimal literal
    // with the suffix of its type, hence 16ul.
    EXPECT_EQ(RefT<ActionScriptDefineConst>(script->defines.get(1))->text.get(), "16ul");
    EXPECT_EQ(RefT<ActionScriptDefineNode>(script->defines.get(2))->object.get().get(), base.get());
    RefT<ActionScriptDefineState> sdUser(script->defines.get(3));
    // Node and state name come from the referenced state: its parent is base and its name is
    // "speed".
    EXPECT_EQ(sdUser->node.get().get(), base.get());
    EXPECT_EQ(sdUser->state.get(), "speed");
    EXPECT_EQ(sdUser->nodeDefault.get().get(), base.get());
    EXPECT_EQ(sdUser->stateDefault.get(), "speed");
    RefT<ActionScriptDefineState> sdBuiltIn(script->defines.get(4));
    EXPECT_EQ(sdBuiltIn->node.get().get(), base.get());
    EXPECT_EQ(sdBuiltIn->state.get(), "mat");

    // Controllers.
    RefT<CtrlConveyor> conv(p->actions.get(2));
    EXPECT_EQ(conv->track.get().get(), belt.get());
    EXPECT_TRUE(conv->loop.get());
    EXPECT_EQ(conv->object.get().get(), cell.get());
    RefT<CtrlJointValue> jv(p->actions.get(6));
    ASSERT_TRUE(jv);
    EXPECT_EQ(jv->joints.getNum(), 2u);
    RefT<CtrlTrackMatch> tm(p->actions.get(9));
    ASSERT_TRUE(tm);
    ASSERT_EQ(tm->trackEnds.getNum(), 1u);
    EXPECT_EQ(tm->trackEnds.get(0)->parent.get().getClass(), tm.get());
    EXPECT_TRUE(tm->trackEnds.get(0)->end.get());
    // The watches of the read controller work: emptying the track's
    // project drops its ends.
    p->bodies.remove(1);
    EXPECT_EQ(tm->trackEnds.getNum(), 0u);
    // The switch controller's only end led to the same belt, so one removal empties both
    // controllers' lists.
    EXPECT_EQ(RefT<CtrlTrackSwitch>(p->actions.get(10))->trackEnds.getNum(), 0u);

    // Material flow: the buffers' operation lists rebuilt.
    RefT<Buffer> b1(p->buffers.get(0)), b2(p->buffers.get(1));
    EXPECT_EQ(b1->resource.get().getClass(), base.get());
    // Only b1 counts here, since b2 has the frame as its resource and not the body that carries
    // the frame.
    EXPECT_EQ(base->buffers.getNum(), 1u);
    EXPECT_EQ(b1->inOps.getNum(), 2u);  // source, place
    EXPECT_EQ(b1->outOps.getNum(), 2u); // transfer, assembly
    EXPECT_EQ(b2->outOps.getNum(), 2u); // assembly, sink
    RefT<Process> proc(p->operations.get(0));
    ASSERT_EQ(proc->operations.getNum(), 2u);
    // The source was added to the process before the transfer, so it is at position 0. An
    // operation's parent is its process, while the process itself has the project as parent
    // through the processes list.
    EXPECT_EQ(RefT<Source>(proc->operations.get(0))->parent.get().getClass(), proc.get());
    EXPECT_EQ(proc->parent.get().getClass(), p.get());
    EXPECT_EQ(p->processes.getNum(), 1u);

    // Sensors and port drivers.
    RefT<SensorBuffer> sb(p->sensors.get(0));
    EXPECT_EQ(sb->object.get().get(), cell.get());
    EXPECT_EQ(RefT<SensorTrack>(p->sensors.get(2))->value1.get(), 1.0);
    EXPECT_FALSE(RefT<SensorDistance>(p->sensors.get(1))->on.get());
    EXPECT_EQ(RefT<PortDrvZoomToFit>(p->portDrvs.get(2))->up.get(), (std::vector<double>{0, 0, 1}));
    EXPECT_EQ(RefT<PortDrvUI>(p->portDrvs.get(1))->project.get().get(), p.get());

    // Watches derive node and inKest again.
    auto watches = p->findField<Ko::Kest::MFieldRefs>("watches");
    ASSERT_TRUE(watches);
    ASSERT_EQ(watches->getNum(), 2u);
    RefT<Watch> w0(watches->get(0)), w1(watches->get(1));
    EXPECT_EQ(w0->node.get().getClass(), base.get());
    EXPECT_EQ(w0->state.get(), "speed");
    // The saved text holds no inKest, so a true value here can only have been worked out while
    // reading.
    EXPECT_TRUE(w0->inKest.get());
    EXPECT_EQ(w1->node.get().getClass(), base.get());
    EXPECT_TRUE(w1->inKest.get());
}

// A constant's text written for itself (by hand, as the sample cells have
// them, or through "text" alone) is what the script runs: saved beside the
// value it was not made from, it comes back as it was, and the next save
// writes the same file. A value written later still makes the text.
TEST(AutomationXml, ConstantTextWrittenForItselfSurvivesSaving) {
    struct Case {
        const char* type;
        const char* text;
    };
    // The spellings matter more than the numbers. A text made from a vec3 value reads like Vec3(1,
    // 2, 3), so "Vec3(1.0, 2.0, 3.0)" can only come back if the written text itself was kept.
    const Case cases[] = {
        {"double", "6.0"},
        {"double", "1e3"},
        {"float", "0.50f"},
        {"int32", "0x10"},
        {"uint8", "7u"},
        {"bool", "true"},
        {"string", "\"a b\""},
        {"int64", "-3l"},
        {"vec3", "Vec3(1.0, 2.0, 3.0)"},
        {"vec2f", "Vec2F(0, 0)"},
        {"mat4x4", "Mat4x4(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1)"},
    };
    RefT<Project> project(new Project());
    RefT<ActionScriptText> script = add(project->actions, new ActionScriptText());
    for (const Case& c : cases) {
        RefT<ActionScriptDefineConst> k = add(script->defines, new ActionScriptDefineConst());
        // Only type and text are written; the value field stays as the type made it and does not
        // match the text.
        k->type.set(c.type);
        k->text.set(c.text);
    }
    Io io;
    const std::string saved = io.save(project);
    // The same file written by hand, without the values.
    std::string byHand = saved;
    // Cuts out each line that holds a value element and searches from the start again, since
    // erasing moves the positions. In "a\n<value/>\nb" the element is found at 2, its line starts
    // at 2 and the next line break is at 10, so 9 characters go and "a\nb" is left. If no line
    // break precedes the element, rfind gives npos and adding 1 wraps to 0, the start of the text.
    for (std::size_t at; (at = byHand.find("<value")) != std::string::npos;) {
        const std::size_t line = byHand.rfind('\n', at) + 1;
        byHand.erase(line, byHand.find('\n', at) + 1 - line);
    }
    // Proves that the loop removed whole elements: the closing tag of a value spread over several
    // lines would still be found here.
    ASSERT_EQ(byHand.find("value"), std::string::npos) << byHand;
    for (const std::string& text : {saved, byHand}) {
        RefT<Project> p(io.read(text));
        ASSERT_TRUE(p);
        EXPECT_TRUE(io.reports.empty()) << io.reports.front();
        RefT<ActionScriptText> back(p->actions.get(0));
        ASSERT_TRUE(back);
        ASSERT_EQ(back->defines.getNum(), std::size(cases));
        for (std::size_t i = 0; i < std::size(cases); ++i)
            EXPECT_EQ(RefT<ActionScriptDefineConst>(back->defines.get(i))->text.get(), cases[i].text) << cases[i].type;
        // Both inputs lead to the same file, so for the text without values the save has to write
        // the value lines again.
        EXPECT_EQ(io.save(p), saved);
    }
    // A value that is written makes the text, the default value too.
    RefT<ActionScriptDefineConst> k(script->defines.get(0));
    k->findField<Ko::Kest::FieldReal>("value")->set(2.5);
    EXPECT_EQ(k->text.get(), "2.5");
    // Added only after the project was saved, so the number of defines compared with the cases is
    // not affected.
    RefT<ActionScriptDefineConst> fresh = add(script->defines, new ActionScriptDefineConst());
    fresh->type.set("double");
    fresh->findField<Ko::Kest::FieldReal>("value")->set(0);
    EXPECT_EQ(fresh->text.get(), "0");
    // The new type brings a value field of another kind, so the field has to be looked up again
    // instead of being kept from the double.
    fresh->type.set("vec2");
    fresh->findField<Ko::Kest::MFieldReals>("value")->set(std::vector<double>{0, 0});
    EXPECT_EQ(fresh->text.get(), "Vec2(0, 0)");
}

} // namespace
