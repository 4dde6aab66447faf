// A compiled project whose time comes from the test plug-in's driver.
#include <koTesuKest/automation/InPort.h>
#include <koTesuKest/automation/PortDrv.h>
#include <koTesuKest/model/MFieldDblLink.h>
#include <koTesuKest/model/Project.h>
#include <koTesuSim/manager/Manager.h>

#include <support/CompileSink.h>
#include <support/TestStates.h>

#include <gtest/gtest.h>

namespace Ko::Tesu::Sim {
namespace {

namespace K = Ko::Tesu::Kest;

template <class T>
PtrT<Ko::Kest::Object> ptr(const RefT<T>& obj) {
    return PtrT<Ko::Kest::Object>(obj);
}

/// A generic model driver, which only plug-ins compile.
struct GenericDrv : K::PortDrv {
    RefT<Ko::Kest::Object> clone() const override { return RefT<Ko::Kest::Object>(new GenericDrv(*this)); }
};
struct TestInPort : K::InPort {
    RefT<Ko::Kest::Object> clone() const override { return RefT<Ko::Kest::Object>(new TestInPort(*this)); }
};

TEST(CompileMasterTime, ThePlugInDriverGivesTheTime) {
    // Must come before compile(): GenericDrv has no compiler of its own in the library, and
    // without a plug-in for it the compile reports an error.
    Manager::loadPlugIns(KO_TESUSIM_TEST_PLUGIN_DIR);
    RefT<K::Project> project(new K::Project());
    RefT<GenericDrv> drv(new GenericDrv());
    drv->name.set("clock");
    RefT<TestInPort> port(new TestInPort());
    port->name.set("time");
    // The list of names ends with a null pointer and is static, so it outlives the field built
    // with it.
    static const char* const back[2] = {"parent", nullptr};
    (new K::MFieldRefDblLink(*drv, K::PortDrv::FieldInputPorts, back, 0))->add(ptr(port));
    project->portDrvs.add(ptr(drv));
    project->extTimeInPort.set(ptr(port));
    // The project time is the port's value times this scale plus the offset. At step 2 the port
    // reads 0.1, which gives 0.1 × 2 + 1 = 1.2.
    project->extTimeScale.set(2);
    project->extTimeOffset.set(1);

    TestSupport::TestManager manager;
    TestSupport::CompileSink sink;
    manager.compile(*project, sink.errors, sink.progress);
    EXPECT_TRUE(sink.msgs.empty());
    ASSERT_NE(manager.getMasterPort(), nullptr);
    EXPECT_STREQ(manager.getMasterPort()->getName(), "time");
    // Compiling already leaves the manager at step 1, so the loop below begins with step 2.
    ASSERT_EQ(manager.getStep().get(), 1u);

    // Taken before the first step(), so that the first difference is measured from the time the
    // compile left behind.
    double previous = manager.tSim.get();
    for (std::uint32_t s = 2; s <= 6; ++s) {
        manager.step();
        ASSERT_EQ(manager.getStep().get(), s);
        // The port reads 0.05 × step.
        EXPECT_NEAR(manager.tSim.get(), 0.1 * s + 1, 1e-9) << s;
        // The step size must follow the external time too: from step 2 to step 3 the time goes
        // from 1.2 to 1.3, a difference of 0.1.
        EXPECT_NEAR(manager.dtSimStep.get(), manager.tSim.get() - previous, 1e-9) << s;
        previous = manager.tSim.get();
    }
}

} // namespace
} // namespace Ko::Tesu::Sim
