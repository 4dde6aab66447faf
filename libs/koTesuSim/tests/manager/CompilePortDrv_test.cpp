// Port drivers and the external time input of the project compiler.
#include <koTesuKest/automation/InPort.h>
#include <koTesuKest/automation/PortDrv.h>
#include <koTesuKest/kinematics/Body.h>
#include <koTesuKest/model/MFieldDblLink.h>
#include <koTesuKest/model/Project.h>
#include <koTesuSim/core/StateT.h>
#include <koTesuSim/flow/PortDrv.h>
#include <koTesuSim/kinematics/Body.h>
#include <koTesuSim/manager/CompileMessages.h>
#include <koTesuSim/manager/Compiler.h>

#include <support/CompileSink.h>
#include <support/TestStates.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace Ko::Tesu::Sim {
namespace {

using TestSupport::CompileMsg;
using TestSupport::CompileSink;
using TestSupport::TestManager;
namespace K = Ko::Tesu::Kest;

// Converts typed references for the model fields and lists that hold base object pointers.
template <class T>
PtrT<Ko::Kest::Object> ptr(const RefT<T>& obj) {
    return PtrT<Ko::Kest::Object>(obj);
}

/// A generic model driver (class id 30), which only plug-ins compile.
struct GenericDrv : K::PortDrv {
    RefT<Ko::Kest::Object> clone() const override {
        RefT<Ko::Kest::Object> obj(new GenericDrv(*this));
        obj->copyFields(*this);
        return obj;
    }
};

/// Ports are made outside the model library.
struct TestInPort : K::InPort {
    RefT<Ko::Kest::Object> clone() const override {
        RefT<Ko::Kest::Object> obj(new TestInPort(*this));
        obj->copyFields(*this);
        return obj;
    }
};

/// A driver node whose states the test adds.
class TestDrv final : public PortDrv {
public:
    // The name goes in twice, as both string arguments of the base class. The default matches the
    // name that TimePort gives to its model driver.
    explicit TestDrv(Project& project, const std::string& name = "drv") : PortDrv(project, SrcRef(), name, name) {}
    // Gives an empty reference, which is enough here because these tests compile but never step
    // the manager.
    RefT<Node> cloneImg(ProjectImg&, unsigned) override { return RefT<Node>(); }
    void updateImg(const Node& source) override { setStep(source.getStep()); }
};

/// A heap state of `node` owned by it.
template <unsigned N, class V>
StateT<TypePrimT<N>>& addState(Node& node, const std::string& name, V value) {
    // The caller gets a plain reference and must not delete it, and it is valid only while the
    // node lives. The type id N is given explicitly, while the value's type is deduced and must
    // suit it.
    return *new StateT<TypePrimT<N>>(node, name.c_str(), false, value);
}

/// A compiler of a fresh model project into a fresh manager, counting the
/// hook's calls.
struct DrvCompile : ::testing::Test {
    // The order of these members matters. The compiler at the end is built from the manager, the
    // project and the sink, and its hook uses hookBody and hookCalls, so all of them must be
    // declared before it and outlive it.
    TestManager manager;
    RefT<K::Project> project{new K::Project()};
    CompileSink sink;
    std::function<RefT<Class>(K::Class&)> hookBody;
    int hookCalls = 0;
    Compiler compiler{manager, *project,
                      [this](Manager&, K::Class& object, ErrorManager&, Progress&) {
                          // Counts even when no hookBody is set. The empty reference then returned
                          // means that the hook has made nothing, and the compiler goes on with
                          // its own drivers.
                          ++hookCalls;
                          return hookBody ? hookBody(object) : RefT<Class>();
                      },
                      sink.errors, sink.progress};

    // Looks up by the object's address. Null can mean that there is no entry or that the entry
    // holds null, so tests that care also look at compiler.nodes.
    Node* nodeOf(const Ko::Kest::Object& object) { return compiler.findNodeBase(&object); }
};

TEST_F(DrvCompile, ADisabledDriverNeverReachesTheHook) {
    RefT<K::PortDrvUI> ui(new K::PortDrvUI());
    ui->disable.set(true);
    compiler.compilePortDrv(*ui);
    EXPECT_EQ(hookCalls, 0);
    EXPECT_TRUE(compiler.nodes.empty());
    EXPECT_TRUE(sink.msgs.empty());
}

TEST_F(DrvCompile, TheHookReplacesTheBuiltInDriver) {
    RefT<K::PortDrvZoomToFit> zoom(new K::PortDrvZoomToFit());
    RefT<TestDrv> made;
    hookBody = [&](K::Class&) {
        made = RefT<TestDrv>(new TestDrv(manager.getProject()));
        return RefT<Class>(made);
    };
    compiler.compilePortDrv(*zoom);
    EXPECT_EQ(hookCalls, 1);
    EXPECT_EQ(nodeOf(*zoom), made.get());
    // Exactly one driver in the project shows that no built-in one was made next to the hook's.
    EXPECT_EQ(std::as_const(manager.getProject()).getPortDrvs().getNum(), 1u);
}

TEST_F(DrvCompile, AHookNodeOfAnotherClassLeavesANullEntry) {
    RefT<K::PortDrvUI> ui(new K::PortDrvUI());
    // A Body is a valid node but not a port driver.
    hookBody = [&](K::Class&) { return RefT<Class>(new Body(manager.getProject(), SrcRef(), "b", "b")); };
    compiler.compilePortDrv(*ui);
    // The driver is entered all the same, with null in place of the node. That differs from a
    // disabled driver, which gets no entry at all.
    ASSERT_EQ(compiler.nodes.size(), 1u);
    EXPECT_FALSE(compiler.nodes.begin()->second);
    EXPECT_EQ(nodeOf(*ui), nullptr);
}

TEST_F(DrvCompile, GenericAndOutputFileDrivers) {
    RefT<GenericDrv> generic(new GenericDrv());
    RefT<K::PortDrvOutFile> outFile(new K::PortDrvOutFile());
    ASSERT_EQ(generic->getClassId(), K::ClassId::PortDrv);
    // A compile function registered by a plug-in could take the generic driver, and the error
    // expected below would not appear.
    ASSERT_TRUE(Manager::_tblCompileFuncs.empty());
    compiler.compilePortDrv(*generic);
    compiler.compilePortDrv(*outFile);
    EXPECT_TRUE(compiler.nodes.empty());
    EXPECT_EQ(sink.errors.getNum(), 1u);
    // The only message is for the generic driver. The output file driver gets no node either, but
    // without a complaint.
    EXPECT_EQ(sink.msgs, (std::vector<CompileMsg>{
                             {LogLevelError, generic.get(), "", "No matching compiler found!\n(Missing plug-in?)"}}));
    // The hook is asked first for both, also for the one that ends in an error.
    EXPECT_EQ(hookCalls, 2);
}

TEST_F(DrvCompile, UserInterfaceAndZoomDriversTakeTheCompiledBodies) {
    RefT<K::Body> b0(new K::Body()), disabled(new K::Body()), b2(new K::Body());
    disabled->disable.set(true);
    RefT<Body> n0(new Body(manager.getProject(), SrcRef(), "b0", "b0"));
    RefT<Body> n2(new Body(manager.getProject(), SrcRef(), "b2", "b2"));
    // The nodes are entered by hand, so compileBody is not needed. The disabled body gets none.
    compiler.addNode(*b0, n0);
    compiler.addNode(*b2, n2);

    RefT<K::PortDrvZoomToFit> zoom(new K::PortDrvZoomToFit());
    zoom->id.set("z");
    zoom->name.set("zoom");
    zoom->on.set(false);
    // Three bodies go in and two must come out, n0 and n2 in this order. The one without a node is
    // left out silently.
    for (const auto& b : {b0, disabled, b2}) zoom->bodies.add(ptr(b));
    zoom->los.set(std::vector<double>{1, 0, -1});
    // The length of 2 is deliberate input for the check below: the vector must arrive as it is and
    // not scaled to length 1.
    zoom->up.set(std::vector<double>{0, 0, 2});
    RefT<K::PortDrvUI> ui(new K::PortDrvUI());
    ui->name.set("ui");
    ui->all.set(false);
    for (const auto& b : {disabled, b2}) ui->bodies.add(ptr(b));
    compiler.compilePortDrv(*zoom);
    compiler.compilePortDrv(*ui);
    EXPECT_TRUE(sink.msgs.empty());

    auto* z = dynamic_cast<PortDrvZoomToFit*>(nodeOf(*zoom));
    ASSERT_NE(z, nullptr);
    EXPECT_EQ(z->getSrcRef().object.get(), zoom.get());
    EXPECT_EQ(z->getStateId().getValue(), "z");
    EXPECT_EQ(z->getStateName().getValue(), "zoom");
    EXPECT_FALSE(z->getStateOn().getValue());
    EXPECT_EQ(z->getStateBodies().getValues(), (std::vector<PtrT<Body>>{PtrT<Body>(n0), PtrT<Body>(n2)}));
    EXPECT_EQ(z->getStateLOS().getValue(), Vector3T<double>(1, 0, -1));
    EXPECT_EQ(z->getStateUp().getValue(), Vector3T<double>(0, 0, 2));

    auto* u = dynamic_cast<PortDrvUI*>(nodeOf(*ui));
    ASSERT_NE(u, nullptr);
    EXPECT_TRUE(u->getStateOn().getValue());
    EXPECT_FALSE(u->canAll());
    EXPECT_EQ(u->getBodies(), PortDrvUI::Bodies{PtrT<Body>(n2)});
}

// The external time input.

struct TimePort : DrvCompile {
    // The time input is reached over a chain: the project names the port, the port's parent is the
    // driver, the driver has a node, and the node has a state with a fitting name. The constructor
    // sets up everything but the state, which each test adds.
    RefT<GenericDrv> model{new GenericDrv()};
    RefT<TestInPort> port{new TestInPort()};
    RefT<TestDrv> node;

    TimePort() {
        static const char* const back[2] = {"parent", nullptr};
        // The field attaches itself to the model driver it is given, and a later test finds it
        // there by its name. Adding the port to it gives the port its parent.
        auto* ports = new K::MFieldRefDblLink(*model, K::PortDrv::FieldInputPorts, back, 0);
        model->name.set("drv");
        port->name.set("time");
        ports->add(ptr(port));
        project->portDrvs.add(ptr(model));
        project->extTimeInPort.set(ptr(port));
        // Scale and offset are expected in the manager even in the tests that end without a master
        // port.
        project->extTimeScale.set(2);
        project->extTimeOffset.set(1);
        node = RefT<TestDrv>(new TestDrv(manager.getProject()));
        compiler.addNode(*model, node);
    }
    // Reads through the function that the compiler chose for the state's type. There must be a
    // master port, as the pointer is not checked.
    double read() const { return manager.getReadMasterPort()(*manager.getMasterPort()); }
    void expectScaleAndOffset() const {
        EXPECT_EQ(manager.getExtTimeScale(), 2);
        EXPECT_EQ(manager.getExtTimeOffset(), 1);
    }
};

TEST_F(TimePort, ReadsEveryNumberType) {
    struct Case {
        std::function<State&(Node&)> make;
        double expected;
    };
    // The values sit where a wrong read would show. 4000000000 is above the signed 32-bit maximum
    // of 2147483647 and would turn negative if read as signed. The largest 64-bit value has no
    // exact double, but the expected literal rounds to the same one, 2 to the power of 64.
    const std::vector<Case> cases{
        {[](Node& n) -> State& { return addState<TypeIdInt8>(n, "time", std::int8_t(-5)); }, -5.0},
        {[](Node& n) -> State& { return addState<TypeIdUInt32>(n, "time", std::uint32_t(4000000000u)); }, 4000000000.0},
        {[](Node& n) -> State& { return addState<TypeIdUInt64>(n, "time", std::numeric_limits<std::uint64_t>::max()); },
         18446744073709551615.0},
        {[](Node& n) -> State& { return addState<TypeIdFloat>(n, "time", 0.25f); }, 0.25},
        {[](Node& n) -> State& { return addState<TypeIdDouble>(n, "time", -1.5); }, -1.5},
    };
    for (const Case& c : cases) {
        // A fresh manager for each row, so that a master port left by the previous row cannot hide
        // a failure.
        TestManager m;
        RefT<TestDrv> drv(new TestDrv(m.getProject()));
        State& state = c.make(*drv);
        Compiler comp(m, *project, Manager::CompileFunc(), sink.errors, sink.progress);
        comp.addNode(*model, drv);
        comp.compileExtTimeInPort();
        ASSERT_EQ(m.getMasterPort(), &state);
        EXPECT_EQ(m.getReadMasterPort()(state), c.expected);
        EXPECT_EQ(m.getExtTimeScale(), 2);
        EXPECT_EQ(m.getExtTimeOffset(), 1);
    }
    EXPECT_TRUE(sink.msgs.empty());
}

TEST_F(TimePort, ABoolPortIsRejected) {
    addState<TypeIdBool>(*node, "time", true);
    compiler.compileExtTimeInPort();
    // The type is refused, but scale and offset are still passed on.
    EXPECT_EQ(manager.getMasterPort(), nullptr);
    expectScaleAndOffset();
    EXPECT_EQ(
        sink.msgs,
        (std::vector<CompileMsg>{{LogLevelError, port.get(), "",
                                  "Wrong type 'bool' of external time input port! Only integral and floating-point "
                                  "types allowed."}}));
}

TEST_F(TimePort, ThePortStateIsNamedAfterThePortOrElseTheDriver) {
    // Only a state with the driver's name exists at first, and it is taken. Once one with the
    // port's name is added, that one wins, and the value read is 4 and no longer 3.
    State& byDriver = addState<TypeIdDouble>(*node, "drv", 3.0);
    compiler.compileExtTimeInPort();
    EXPECT_EQ(manager.getMasterPort(), &byDriver);
    State& byPort = addState<TypeIdDouble>(*node, "time", 4.0);
    compiler.compileExtTimeInPort();
    EXPECT_EQ(manager.getMasterPort(), &byPort);
    EXPECT_EQ(read(), 4.0);
}

TEST_F(TimePort, WithoutPortParentNodeOrStateThereIsNoMaster) {
    // Each case takes one link away and puts it back afterwards.
    auto& ports = *model->findField<K::MFieldRefDblLink>(K::PortDrv::FieldInputPorts);
    // Each pair holds the cut and its repair: the project's link to the port, the port's link to
    // its driver, and the driver's entry in the node map. The node itself survives the third cut
    // because the fixture holds a reference to it.
    const std::vector<std::pair<std::function<void()>, std::function<void()>>> cases{
        {[&] { project->extTimeInPort.set(PtrT<Ko::Kest::Object>()); }, [&] { project->extTimeInPort.set(ptr(port)); }},
        {[&] { ports.clear(); }, [&] { ports.add(ptr(port)); }},
        {[&] { compiler.nodes.clear(); }, [&] { compiler.addNode(*model, node); }},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        cases[i].first();
        compiler.compileExtTimeInPort();
        EXPECT_EQ(manager.getMasterPort(), nullptr) << i;
        expectScaleAndOffset();
        cases[i].second();
    }
    // The driver has no state of either name.
    compiler.compileExtTimeInPort();
    // With the chain whole again, the missing state alone is enough to leave the manager without a
    // master port.
    EXPECT_EQ(manager.getMasterPort(), nullptr);
    // All links in place.
    addState<TypeIdDouble>(*node, "time", 0.5);
    compiler.compileExtTimeInPort();
    EXPECT_NE(manager.getMasterPort(), nullptr);
    // A broken chain is no error: none of the attempts has left a message.
    EXPECT_TRUE(sink.msgs.empty());
}

TEST_F(TimePort, ADriverWhoseHookNodeIsOfAnotherClassGivesNoMaster) {
    // Removes the entry made by the constructor, so that the one compilePortDrv makes is the only
    // one. It holds null, as the hook returns a Body, and the time input must cope with an entry
    // that has no node.
    compiler.nodes.clear();
    hookBody = [&](K::Class&) { return RefT<Class>(new Body(manager.getProject(), SrcRef(), "b", "b")); };
    compiler.compilePortDrv(*model);
    compiler.compileExtTimeInPort();
    EXPECT_EQ(manager.getMasterPort(), nullptr);
    expectScaleAndOffset();
    EXPECT_TRUE(sink.msgs.empty());
}

} // namespace
} // namespace Ko::Tesu::Sim
