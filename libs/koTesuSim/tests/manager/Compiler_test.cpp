// The project compiler's passes, progress and collision settings, and the
// steps that every compile function shares.
#include <koTesuKest/automation/ActionScript.h>
#include <koTesuKest/automation/Ctrl.h>
#include <koTesuKest/automation/PortDrv.h>
#include <koTesuKest/kinematics/Body.h>
#include <koTesuKest/model/Object.h>
#include <koTesuKest/model/Project.h>
#include <koTesuSim/manager/CompileMessages.h>
#include <koTesuSim/manager/Compiler.h>
#include <koUtil/Error.h>

#include <support/CompileSink.h>
#include <support/TestStates.h>

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace Ko::Tesu::Sim {
namespace {

using TestSupport::CompileMsg;
using TestSupport::CompileSink;
using TestSupport::TestManager;
namespace K = Ko::Tesu::Kest;

template <class T>
PtrT<Ko::Kest::Object> ptr(const RefT<T>& obj) {
    return PtrT<Ko::Kest::Object>(obj);
}

struct Compile : ::testing::Test {
    TestManager manager;
    RefT<K::Project> project{new K::Project()};
    CompileSink sink;
    std::vector<double> progress;

    Compile() {
        sink.progress.sigUpdate.connect(
            [this](const Progress::SigUpdateData&) { progress.push_back(sink.progress.get().back().value); });
    }
    void compile() { manager.compile(*project, sink.errors, sink.progress); }
};

TEST_F(Compile, AnEmptyProjectMakesAnEmptySimulationAtStepOne) {
    compile();
    EXPECT_EQ(manager.getStep().get(), 1u);
    // With no items there is nothing to step through, so the start and the end are the two updates
    // left.
    EXPECT_EQ(progress, (std::vector<double>{0, 1}));
    const Project& sim = manager.getProject();
    EXPECT_EQ(sim.getBodies().getNum(), 0u);
    EXPECT_EQ(sim.getJoints().getNum(), 0u);
    EXPECT_EQ(sim.getObjs().getNum(), 0u);
    EXPECT_EQ(sim.getPortDrvs().getNum(), 0u);
    EXPECT_EQ(sim.getKinBodies().getNum(), 0u);
    EXPECT_EQ(sink.msgs.size(), 0u);
    EXPECT_FALSE(manager.getFuncNames().empty());
}

TEST_F(Compile, ProgressCountsNullAndDisabledItems) {
    // Actions: a gap, a switched-off controller and a script; a driver
    // that compiles to nothing. The controller counts in passes 15 and 21
    // and in the total, but makes no node for pass 19.
    RefT<K::CtrlJointValue> ctrl(new K::CtrlJointValue());
    ctrl->disable.set(true);
    project->actions.add(PtrT<Ko::Kest::Object>());
    project->actions.add(ptr(ctrl));
    project->actions.add(ptr(RefT<K::ActionScriptText>(new K::ActionScriptText())));
    project->portDrvs.add(ptr(RefT<K::PortDrvOutFile>(new K::PortDrvOutFile())));
    Compiler compiler(manager, *project, Manager::CompileFunc(), sink.errors, sink.progress);
    // The empty entry and the script are not controllers, and the disabled controller still
    // counts.
    EXPECT_EQ(compiler.countCtrls(), 1u);
    compiler.hook = [](Manager&, K::Class&, ErrorManager&, Progress&) { return RefT<Class>(); };
    compiler.run();
    // The total is eight, yet seven values are stepped through, 0/8 to 6/8, as the controller
    // without a node is missing from pass 19. The final 1 is reported on its own rather than
    // reached by counting.
    EXPECT_EQ(progress, (std::vector<double>{0, 0 / 8., 1 / 8., 2 / 8., 3 / 8., 4 / 8., 5 / 8., 6 / 8., 1}));
}

TEST_F(Compile, AnAbortFromTheProgressEndsTheCompile) {
    project->portDrvs.add(ptr(RefT<K::PortDrvOutFile>(new K::PortDrvOutFile())));
    // Throws from inside an update once two values are recorded, so the compile has begun when it
    // is cut off.
    sink.progress.sigUpdate.connect([this](const Progress::SigUpdateData&) {
        if (progress.size() == 2) throw Ko::Abort();
    });
    EXPECT_THROW(compile(), Ko::Abort);
    EXPECT_EQ(manager.getStep().get(), 1u);
}

TEST_F(Compile, CollisionSettings) {
    struct Case {
        bool disable;
        int mode;
        double eps;
        double managerEps; // before the compile
        double expectedEps;
    };
    // The mode decides where the distance comes from: mode 0 gives 0, mode 1 takes the project's
    // 0.5 and mode 2 leaves the manager's 0.25. The two inputs differ so that the result shows its
    // source.
    for (const Case& c : std::vector<Case>{
             {false, 0, 0.5, 0.25, 0.0},
             {true, 1, 0.5, 0.25, 0.5},
             {false, 2, 0.5, 0.25, 0.25},
         }) {
        TestManager m;
        m.setVCDEps(c.managerEps);
        RefT<K::Project> p(new K::Project());
        p->disableVCD.set(c.disable);
        p->vcdMode.set(c.mode);
        p->vcdEps.set(c.eps);
        CompileSink s;
        m.compile(*p, s.errors, s.progress);
        EXPECT_EQ(m.isDisableVCD(), c.disable) << c.mode;
        EXPECT_EQ(m.getVCDMode(), c.mode);
        EXPECT_EQ(m.getVCDEps(), c.expectedEps) << c.mode;
    }
}

TEST_F(Compile, AnInvalidCollisionDistanceThrowsBeforeAnyBody) {
    // 0 is the boundary and is refused like a negative distance. Mode 1 is needed here, as it is
    // the mode that takes the project's value.
    for (const double eps : {0.0, -1.5}) {
        TestManager m;
        RefT<K::Project> p(new K::Project());
        p->vcdMode.set(1);
        p->vcdEps.set(eps);
        // The body is there so that an empty body list after the throw shows the check came first.
        p->bodies.add(ptr(RefT<K::Body>(new K::Body())));
        CompileSink s;
        try {
            m.compile(*p, s.errors, s.progress);
            // Without this line a compile that does not throw would pass unnoticed.
            ADD_FAILURE() << "no error for " << eps;
        } catch (const Error& e) {
            EXPECT_EQ(e.text, compose(getLocText(_ErrorVCDEps_1), eps));
            EXPECT_EQ(e.srcRef.object.get(), p.get());
        }
        EXPECT_EQ(std::as_const(m).getProject().getBodies().getNum(), 0u);
        // The error travels by the exception and is not also added to the error manager.
        EXPECT_EQ(s.errors.getNum(), 0u);
    }
    // The check above builds its expected text from the same template, so it would accept any
    // wording. This one fixes the wording, with 0.0 shown as 0.
    EXPECT_EQ(compose(getLocText(_ErrorVCDEps_1), 0.0), "Invalid VCD distance 0!");
}

TEST_F(Compile, DisabledCollisionsBuildNoMatrices) {
    project->disableVCD.set(true);
    // With a body in the project, empty matrices can be put down to the switch and not to a lack
    // of bodies.
    project->bodies.add(ptr(RefT<K::Body>(new K::Body())));
    compile();
    EXPECT_EQ(manager.getVCDMatrix().getNumElements(), 0u);
    EXPECT_EQ(manager.getVCDHits().getNumElements(), 0u);
}

TEST_F(Compile, RoleListsKeepThePlacesOfObjectsWithoutNode) {
    // b is listed as a resource but is no object of the project, so it is
    // never compiled.
    RefT<K::Object> a(new K::Object()), b(new K::Object()), c(new K::Object());
    for (const auto& o : {a, c}) project->objects.add(ptr(o));
    // b comes first, so its empty place is index 0 and a has to stay at index 1. Dropping the gap,
    // as the sensor lists do, would shift a to index 0.
    project->resources.add(ptr(b));
    project->resources.add(ptr(a));
    project->products.add(ptr(c));
    compile();
    Project& sim = manager.getProject();
    ASSERT_EQ(sim.getStateResources().getValues().size(), 2u);
    ASSERT_EQ(sim.getStateProducts().getValues().size(), 1u);
    EXPECT_FALSE(sim.getStateResources().getValues()[0]);
    ASSERT_TRUE(sim.getStateResources().getValues()[1]);
    EXPECT_EQ(sim.getStateResources().getValues()[1]->getSrcRef().object.get(), a.get());
    ASSERT_TRUE(sim.getStateProducts().getValues()[0]);
    EXPECT_EQ(sim.getStateProducts().getValues()[0]->getSrcRef().object.get(), c.get());
    EXPECT_EQ(sim.getStateResources().getStep().get(), 1u);
}

// Common steps.

struct CommonSteps : Compile {
    // This compiler is not run; the tests call its steps one at a time. The base class is built
    // first, so the manager, project and sink that it is given already exist.
    Compiler compiler{manager, *project, Manager::CompileFunc(), sink.errors, sink.progress};
};

TEST_F(CommonSteps, ToRole) {
    RefT<K::Body> body(new K::Body());
    struct Case {
        int model;
        Role role;
        std::uint32_t errors;
    };
    // Of these values, 5 and -1 give no role silently, while 0 counts as missing and is reported.
    for (const Case& c : std::vector<Case>{
             {1, RoleResource, 0}, {2, RoleProductProto, 0}, {5, RoleNone, 0}, {-1, RoleNone, 0}, {0, RoleNone, 1}}) {
        // Resets the count, so each case compares its own number of errors instead of a running
        // sum.
        sink.errors.clear();
        EXPECT_EQ(compiler.toRole(c.model, *body), c.role) << c.model;
        EXPECT_EQ(sink.errors.getNum(), c.errors) << c.model;
    }
    ASSERT_EQ(sink.msgs.size(), 1u);
    EXPECT_EQ(sink.msgs[0],
              (CompileMsg{LogLevelError, body.get(), "", "Missing role! (Neither product nor resource.)"}));
}

TEST_F(CommonSteps, TheErrorMarkFollowsTheErrorsOfItsScope) {
    RefT<K::Body> body(new K::Body());
    {
        // The mark covers the errors added while it lives, so the flag is read after the brace
        // that ends its scope.
        Compiler::ErrorMark mark(sink.errors, *body);
        compiler.reportError(Compiler::makeSrcRef(*body, "fix"), "one");
        compiler.reportError(Compiler::makeSrcRef(*body), "two");
    }
    EXPECT_TRUE(body->error.get());
    {
        // Two errors are still in the manager, yet this scope adds none, so the flag goes back to
        // false. Warnings and notes do not count.
        Compiler::ErrorMark mark(sink.errors, *body);
        compiler.reportWarning(Compiler::makeSrcRef(*body), "a warning");
        compiler.reportNote(Compiler::makeSrcRef(*body), "a note");
    }
    EXPECT_FALSE(body->error.get());
    EXPECT_EQ(sink.errors.getNum(), 2u);
    EXPECT_EQ(sink.msgs, (std::vector<CompileMsg>{{LogLevelError, body.get(), "fix", "one"},
                                                  {LogLevelError, body.get(), "", "two"},
                                                  {LogLevelWarn, body.get(), "", "a warning"},
                                                  {LogLevelInfo, body.get(), "", "a note"}}));
}

TEST_F(CommonSteps, OnlyCompiledObjectsAreConnected) {
    RefT<K::Body> compiled(new K::Body()), absent(new K::Body()), nulled(new K::Body());
    RefT<Body> node(new Body(manager.getProject(), Compiler::makeSrcRef(*compiled), "b", "b"));
    compiler.addNode(*compiled, node);
    // A null node may be stored for an object, and the lookup then gives the same null as for one
    // that was never added.
    compiler.addNode(*nulled, RefT<Node>());
    EXPECT_EQ(compiler.findNode<Body>(compiled.get()), node.get());
    EXPECT_EQ(compiler.findNode<PortDrv>(compiled.get()), nullptr);
    EXPECT_EQ(compiler.findNode<Body>(absent.get()), nullptr);
    EXPECT_EQ(compiler.findNode<Body>(nulled.get()), nullptr);
    EXPECT_EQ(compiler.findNode<Body>(nullptr), nullptr);
    EXPECT_EQ(node->getSrcRef().object.get(), compiled.get());
    EXPECT_EQ(node->getSrcRef().field, "");
    EXPECT_EQ(node->getSrcRef().line, 0u);
}

} // namespace
} // namespace Ko::Tesu::Sim
