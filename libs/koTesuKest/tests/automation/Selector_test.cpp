// Selectors and state ids, and product, process and resource paths: the
// worked models as tables, hostile parent cycles.
#include "AutomationFixtures.h"

#include <koTesuKest/automation/ActionScript.h>
#include <koTesuKest/automation/Buffer.h>
#include <koTesuKest/automation/Ctrl.h>
#include <koTesuKest/automation/Operation.h>
#include <koTesuKest/automation/PPRPath.h>
#include <koTesuKest/automation/PortDrv.h>
#include <koTesuKest/automation/Selector.h>
#include <koTesuKest/automation/StateBase.h>
#include <koTesuKest/kinematics/Body.h>
#include <koTesuKest/kinematics/Frame.h>
#include <koTesuKest/kinematics/JointKinds.h>
#include <koTesuKest/model/Library.h>
#include <koTesuKest/model/Object.h>
#include <koTesuKest/model/Project.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace Ko::Tesu::Kest;
using namespace AutoTest;

// Wraps a newly made object in a counted reference first, then enters it in the list and hands the
// reference back. The caller therefore holds the object itself and can go on changing it, and it
// stays alive even where a list does not own its entries.
template <class T>
RefT<T> add(Ko::Kest::MFieldRefs& list, T* obj) {
    RefT<T> ref(obj);
    list.add(ptr(ref));
    return ref;
}

/// The model of the selector examples.
struct SelectorModel : ::testing::Test {
    RefT<Project> p{new Project()};
    RefT<Object> line, robot, gripper;
    RefT<Body> base, arm1, arm2, arm3;
    RefT<Buffer> buf;
    RefT<State> speed, maxSpeed;
    std::vector<RefT<Transfer>> ops;

    void SetUp() override {
        line = add(p->objects, new Object());
        robot = add(p->objects, new Object());
        gripper = add(p->objects, new Object());
        robot->id.set("R1");
        robot->name.set("Robot");
        line->children.add(ptr(robot));
        robot->children.add(ptr(gripper));
        base = add(p->bodies, new Body());
        base->name.set("Base");
        line->bodies.add(ptr(base));
        // All three arms share one name, so a name key alone is ambiguous and the number behind it
        // has to tell them apart.
        for (RefT<Body>* arm : {&arm1, &arm2, &arm3}) {
            *arm = add(p->bodies, new Body());
            (*arm)->name.set("Arm");
            robot->bodies.add(ptr(*arm));
        }
        // A disabled body gets no selector and is not counted either. That is why arm3 is number 1
        // among the bodies named "Arm" and body[2] in the project, although it is the fourth entry
        // there.
        arm2->disable.set(true);
        buf = add(p->buffers, new Buffer());
        // The resource link alone places the buffer below arm1 in a selector; it is never added to
        // a list of the arm here.
        buf->resource.set(ptr(arm1));
        speed = add(arm3->states, new State());
        speed->name.set("Speed");
        maxSpeed = add(robot->states, new State());
        maxSpeed->name.set("max speed");
        // The first and third operation share an id and the second has none, so ops[2] is number 1
        // under the key "OP7" while its plain position is 2.
        for (int i = 0; i < 3; ++i) ops.push_back(add(p->operations, new Transfer()));
        ops[0]->id.set("OP7");
        ops[2]->id.set("OP7");
    }
};

TEST_F(SelectorModel, WorkedExamples) {
    const RefT<Object> none;
    struct Case {
        const Class* obj;
        const RefT<Object>* ctx;
        const char* sel;
    };
    // With a context, the walk goes up through the parents. If it meets the context, the text
    // starts with "this"; otherwise it starts from a project list, as for the robot seen from its
    // own gripper. Steps use an id or name as key where there is one, else a position. Without a
    // context the result is just the position in the project list, so ops[2] gives operation[2]
    // rather than the id form. An empty text means that there is no selector: the disabled arm and
    // the project itself.
    const Case cases[] = {
        {robot.get(), &line, "this.children[id: \"R1\", 0]"},
        {gripper.get(), &line, "this.children[id: \"R1\", 0].children[0]"},
        {gripper.get(), &robot, "this.children[0]"},
        {robot.get(), &gripper, "object[0].children[id: \"R1\", 0]"},
        {gripper.get(), &none, "object[2]"},
        {line.get(), &line, "this"},
        {arm3.get(), &robot, "this.bodies[\"Arm\", 1]"},
        {arm3.get(), &none, "body[2]"},
        {arm2.get(), &robot, ""},
        {arm2.get(), &none, ""},
        {buf.get(), &robot, "this.bodies[\"Arm\", 0].buffers[0]"},
        {speed.get(), &robot, "this.bodies[\"Arm\", 1].Speed"},
        {maxSpeed.get(), &robot, "this.`max speed`"},
        {ops[2].get(), &robot, "operation[id: \"OP7\", 1]"},
        {ops[2].get(), &none, "operation[2]"},
        {ops[1].get(), &robot, "operation[1]"},
        {p.get(), &robot, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(makeActionScriptSelector(*c.obj, *c.ctx), c.sel) << c.sel;

    // The overload with a state name appends it to the selector of the object. If the object has
    // none, the whole result is empty, not a lone ".Speed".
    EXPECT_EQ(makeActionScriptSelector(*arm3, "Speed", robot), "this.bodies[\"Arm\", 1].Speed");
    EXPECT_EQ(makeActionScriptSelector(*arm2, "Speed", robot), "");

    RefT<Ko::Kest::MFieldRefs> list;
    // Starts at a value that is not expected, so the check below proves that the call wrote the
    // index.
    std::uint64_t index = 7;
    EXPECT_EQ(makeActionScriptSelector(*arm3, list, index), "body[2]");
    EXPECT_EQ(list.get(), static_cast<Ko::Kest::MFieldRefs*>(&p->bodies));
    // The reported index skips disabled bodies like the text does: Base 0, arm1 1, arm2 left out,
    // arm3 2. It must not be used as a raw position in p->bodies, where arm3 is at 3.
    EXPECT_EQ(index, 2u);
    // Drops the list reported by the call before. The index still holds 2 at this point, so
    // NoIndex can only come from the refused body.
    list.reset();
    EXPECT_EQ(makeActionScriptSelector(*arm2, list, index), "");
    EXPECT_FALSE(list);
    EXPECT_EQ(index, Ko::Kest::NoIndex);
    // A state reports nothing of its owner's step.
    index = 5;
    // The 5 is neither arm3's index nor NoIndex, so it would show if resolving the owning body
    // wrote through to the caller's variables.
    EXPECT_EQ(makeActionScriptSelector(*speed, list, index), "body[2].Speed");
    EXPECT_EQ(index, 5u);
    EXPECT_FALSE(list);
}

TEST_F(SelectorModel, OtherClassesKeysAndFallbacks) {
    // Scripts in an actions list do not count for controllers.
    RefT<ActionScriptText> script = add(p->actions, new ActionScriptText());
    robot->actions.add(ptr(script));
    RefT<CtrlConveyor> conv = add(p->actions, new CtrlConveyor());
    robot->actions.add(ptr(conv));
    // The conveyor is the second entry of both action lists but still gets number 0, as the script
    // in front of it is skipped.
    EXPECT_EQ(makeActionScriptSelector(*conv, robot), "this.ctrls[0]");
    EXPECT_EQ(makeActionScriptSelector(*conv, RefT<Object>()), "ctrl[0]");
    EXPECT_EQ(makeActionScriptSelector(*script, robot), "");

    // Keys: an id wins over a name; quotes and control characters escaped.
    arm1->id.set("a\"b\\c\nd");
    // The arm still has its name, yet only the id is used. Quote, backslash and newline each
    // become a two-character escape, and the number is 0 because no other body has this id.
    EXPECT_EQ(makeActionScriptSelector(*arm1, robot), "this.bodies[id: \"a\\\"b\\\\c\\nd\", 0]");

    // A joint follows body1 only; a buffer on a frame is absolute.
    RefT<JointFix> j = add(p->joints, new JointFix());
    j->body2.set(ptr(arm3));
    EXPECT_EQ(makeActionScriptSelector(*j, robot), "joint[0]");
    j->body1.set(ptr(arm3));
    // arm3 keeps number 1 under the name "Arm" although arm1 now has an id: the count goes by
    // equal names, whichever key arm1 itself would get.
    EXPECT_EQ(makeActionScriptSelector(*j, robot), "this.bodies[\"Arm\", 1].joints[0]");
    RefT<Frame> tcp = add(arm1->frames, new Frame());
    // Moving the resource from arm1 to a frame of arm1 takes the buffer out of the robot's subtree
    // for selectors. The path tests further down do step through the frame.
    buf->resource.set(ptr(tcp));
    EXPECT_EQ(makeActionScriptSelector(*buf, robot), "buffer[0]");

    // A port driver and a state of an object without a selector.
    RefT<PortDrvUI> drv = add(p->portDrvs, new PortDrvUI());
    drv->name.set("ui");
    // The same driver is keyed by name when a context is given and by position when none is, even
    // though the context has no part in the text.
    EXPECT_EQ(makeActionScriptSelector(*drv, robot), "portdrv[\"ui\", 0]");
    EXPECT_EQ(makeActionScriptSelector(*drv, RefT<Object>()), "portdrv[0]");
    // The state itself is unchanged; it loses its selector because the body that owns it has none
    // any more.
    arm3->disable.set(true);
    EXPECT_EQ(makeActionScriptSelector(*speed, robot), "");
}

TEST(Selector, StateIds) {
    struct Case {
        const char* name;
        const char* id;
    };
    // Names of letters, digits and underscores that do not start with a digit stay as they are.
    // All others, the empty one included, go between backquotes, with an inner backquote escaped.
    // Bytes beyond ASCII are written one by one in octal: 0xC3 is 3*64 + 0*8 + 3, so \303, and
    // 0xA4 is 2*64 + 4*8 + 4, so \244.
    const Case cases[] = {
        {"Speed", "Speed"}, {"_x1", "_x1"},   {"", "``"},         {"1a", "`1a`"},
        {"a b", "`a b`"},   {"a-b", "`a-b`"}, {"a`b", "`a\\`b`"}, {"\xc3\xa4", "`\\303\\244`"},
    };
    for (const Case& c : cases) EXPECT_EQ(makeActionScriptStateId(c.name), c.id) << c.name;
}

TEST(Selector, ParentCycleEndsTheWalk) {
    RefT<Project> p(new Project());
    RefT<Object> a = add(p->objects, new Object());
    RefT<Object> b = add(p->objects, new Object());
    RefT<Object> ctx = add(p->objects, new Object());
    // "children" refuses a cycle; a hand-edited file can still make one
    // through any list that sets "parent".
    a->children.add(ptr(b));
    EXPECT_THROW(b->children.add(ptr(a)), Ko::Error);
    static const char* const back[2] = {"parent", nullptr};
    // A second link list on b that writes the same back link "parent" as the children list does,
    // but accepts an ancestor of b.
    auto* up = new MFieldPtrDblLink(*b, "up", back, 0);
    up->add(ptr(a));
    // Makes sure the cycle really exists: each object is now the parent of the other, so a walk
    // upwards never reaches an object without a parent.
    EXPECT_EQ(a->parent.get().getClass(), b.get());
    EXPECT_EQ(b->parent.get().getClass(), a.get());
    // The context lies outside the cycle, so meeting it cannot end the walk. Only termination and
    // a non-empty text are required; the exact text is left open.
    EXPECT_FALSE(makeActionScriptSelector(*a, ctx).empty());
    RefT<Body> body = add(p->bodies, new Body());
    a->bodies.add(ptr(body));
    EXPECT_FALSE(makeActionScriptSelector(*body, ctx).empty());
    Ko::Kest::Path path;
    // Paths treat the cycle differently from selectors: they are refused, both for a member of the
    // cycle and for a body that hangs on one.
    EXPECT_FALSE(makePPRPath(path, RefT<Class>(a)));
    EXPECT_FALSE(makePPRPath(path, RefT<Class>(body)));
}

/// Entries of a path as "list index" texts.
std::vector<std::string> entries(const Ko::Kest::Path& path) {
    std::vector<std::string> v;
    for (std::uint64_t i = 0; i < path.getNum(); ++i)
        v.push_back(path.get(i).field->getName() + " " + std::to_string(path.get(i).index));
    return v;
}

TEST(PPRPath, WorkedExamples) {
    RefT<Project> p(new Project());
    RefT<Object> first = add(p->objects, new Object());
    RefT<Object> cell = add(p->objects, new Object());
    // Takes product position 0, so that the cell's entry has to be a looked-up 1 and not a default
    // 0.
    p->products.add(ptr(first));
    p->products.add(ptr(cell));
    RefT<Object> robot = add(p->objects, new Object());
    cell->children.add(ptr(robot));
    RefT<Body> base = add(p->bodies, new Body());
    RefT<Body> arm = add(p->bodies, new Body());
    robot->bodies.add(ptr(base));
    robot->bodies.add(ptr(arm));
    RefT<Frame> tcp = add(arm->frames, new Frame());
    RefT<Buffer> buf = add(p->buffers, new Buffer());
    buf->resource.set(ptr(tcp));
    std::vector<RefT<JointFix>> joints;
    for (int i = 0; i < 3; ++i) {
        joints.push_back(add(p->joints, new JointFix()));
        joints.back()->body1.set(ptr(arm));
    }
    // Project positions are now base 0, arm 1, floor 2, an unused body 3 and floor4 4. The floors
    // belong to no object, so their path goes straight through the project's body list.
    RefT<Body> floor = add(p->bodies, new Body());
    add(p->bodies, new Body());
    RefT<Body> floor4 = add(p->bodies, new Body());
    // Unlike in selectors, disabling changes nothing here: the body still has a path, with its raw
    // position 4.
    floor4->disable.set(true);
    RefT<Process> proc = add(p->operations, new Process());
    p->processes.add(ptr(proc));
    std::vector<RefT<Sink>> ops;
    for (int i = 0; i < 3; ++i) {
        ops.push_back(add(p->operations, new Sink()));
        // The process itself is operation 0 of the project, so the last sink is at 3 there but at
        // 2 in the process. The expected path uses the latter.
        proc->operations.add(ptr(ops.back()));
    }
    RefT<Object> conveyor = add(p->objects, new Object());
    p->resources.add(ptr(conveyor));
    RefT<State> st = add(base->states, new State());

    struct Case {
        Class* obj;
        bool ok;
        Ko::Kest::Object* root;
        std::vector<std::string> entries;
    };
    // Entries run from the root down to the object, each a list and a raw position in it. The
    // project is its own root with no entries, and a state has no path at all.
    const std::vector<Case> cases = {
        {p.get(), true, p.get(), {}},
        {cell.get(), true, p.get(), {"products 1"}},
        {arm.get(), true, p.get(), {"products 1", "children 0", "bodies 1"}},
        {buf.get(), true, p.get(), {"products 1", "children 0", "bodies 1", "frames 0", "buffers 0"}},
        {joints[2].get(), true, p.get(), {"products 1", "children 0", "bodies 1", "joints 2"}},
        {floor.get(), true, p.get(), {"bodies 2"}},
        {floor4.get(), true, p.get(), {"bodies 4"}},
        {ops[2].get(), true, p.get(), {"processes 0", "operations 2"}},
        {conveyor.get(), true, p.get(), {"resources 0"}},
        {st.get(), false, nullptr, {}},
    };
    for (const Case& c : cases) {
        Ko::Kest::Path path;
        const bool ok = makePPRPath(path, RefT<Class>(c.obj));
        EXPECT_EQ(ok, c.ok) << c.obj->getClassInfo().name;
        if (!ok) continue;
        EXPECT_EQ(path.getRootObj().getClass(), c.root) << c.obj->getClassInfo().name;
        EXPECT_EQ(entries(path), c.entries) << c.obj->getClassInfo().name;
        // Following the path must lead back to the object. The project's empty path has no entry
        // to follow, so its root check stands alone.
        if (!c.entries.empty()) {
            EXPECT_EQ(path.getObj().getClass(), c.obj);
        }
    }
}

TEST(PPRPath, EdgeCases) {
    RefT<Project> p(new Project());
    RefT<Object> plain = add(p->objects, new Object());
    p->products.add(ptr(plain));
    plain->setRole(RoleNone);
    RefT<Body> body = add(p->bodies, new Body());
    plain->bodies.add(ptr(body));
    // Reused by several calls below, so each successful one has to replace the root and entries
    // left by the one before.
    Ko::Kest::Path path;
    // A role-0 object of the project designates the project.
    ASSERT_TRUE(makePPRPath(path, RefT<Class>(plain)));
    EXPECT_EQ(path.getRootObj().getClass(), p.get());
    EXPECT_EQ(path.getNum(), 0u);
    ASSERT_TRUE(makePPRPath(path, RefT<Class>(body)));
    // The object without a role adds no entry of its own, so its body appears directly below the
    // project.
    EXPECT_EQ(entries(path), std::vector<std::string>{"bodies 0"});

    // A frame without a body leaves the path; a buffer on it roots there.
    RefT<Frame> frame(new Frame());
    RefT<Buffer> buf = add(p->buffers, new Buffer());
    buf->resource.set(ptr(frame));
    Ko::Kest::Path kept(*p);
    // Success does not mean that the path was written: the root set beforehand is still there.
    // Callers have to pass in a path whose content they accept as the result.
    EXPECT_TRUE(makePPRPath(kept, RefT<Class>(frame)));
    EXPECT_EQ(kept.getRootObj().getClass(), p.get());
    Ko::Kest::Path fresh;
    ASSERT_TRUE(makePPRPath(fresh, RefT<Class>(buf)));
    EXPECT_EQ(fresh.getRootObj().getClass(), frame.get());
    EXPECT_EQ(entries(fresh), std::vector<std::string>{"buffers 0"});

    // A joint with only body2; with neither, the project's list.
    RefT<JointFix> j = add(p->joints, new JointFix());
    ASSERT_TRUE(makePPRPath(path, RefT<Class>(j)));
    EXPECT_EQ(entries(path), std::vector<std::string>{"joints 0"});
    j->body2.set(ptr(body));
    ASSERT_TRUE(makePPRPath(path, RefT<Class>(j)));
    // Falls back to body2 when body1 is empty, whereas a selector follows body1 only.
    EXPECT_EQ(entries(path), (std::vector<std::string>{"bodies 0", "joints 0"}));

    // An object whose role list misses it; port drivers of a project and
    // of a library; an empty reference.
    RefT<Object> lost = add(p->objects, new Object());
    p->resources.add(ptr(lost));
    // Changing the role after the object joined the resources makes the search go to the products,
    // where it is not found.
    lost->setRole(RoleProduct);
    EXPECT_FALSE(makePPRPath(path, RefT<Class>(lost)));
    RefT<PortDrvUI> drv = add(p->portDrvs, new PortDrvUI());
    RefT<TestInPort> port(new TestInPort());
    portList(*drv, PortDrv::FieldInputPorts).add(ptr(port));
    ASSERT_TRUE(makePPRPath(path, RefT<Class>(port)));
    EXPECT_EQ(entries(path), (std::vector<std::string>{"portDrvs 0", "inputPorts 0"}));
    RefT<Library> lib(new Library());
    RefT<PortDrvUI> libDrv = add(lib->portDrvs, new PortDrvUI());
    // The driver does sit in a list, but that of a library, and this gives no path.
    EXPECT_FALSE(makePPRPath(path, RefT<Class>(libDrv)));
    EXPECT_FALSE(makePPRPath(path, RefT<Class>()));
}

} // namespace
