// Loading the simulation plug-ins: once per process, whatever the
// directory, also when two threads ask first at once.
#include <koTesuSim/manager/Manager.h>

#include "support/TestStates.h"

#include <koTest/Sink.h>
#include <koTesuKest/automation/PortDrv.h>
#include <koTesuSim/core/StateT.h>
#include <koTesuSim/flow/PortDrv.h>

#include <gtest/gtest.h>

#include <thread>
#include <utility>

namespace {

using namespace Ko::Tesu::Sim;
using Ko::RefT;

TEST(PlugIns, LoadOnceWhateverTheDirectory) {
    EXPECT_TRUE(Manager::_tblCompileFuncs.empty()) << "empty until loaded";
    // Two threads ask first at once: one loads, the other waits for it.
    std::thread first([] { Manager::loadPlugIns(KO_TESUSIM_TEST_PLUGIN_DIR); });
    std::thread second([] { Manager::loadPlugIns(KO_TESUSIM_TEST_PLUGIN_DIR); });
    first.join();
    second.join();
    // The test plug-in's entry, once; the library without one is skipped.
    ASSERT_EQ(Manager::_tblCompileFuncs.size(), 1u);
    const auto it = Manager::_tblCompileFuncs.find(&Ko::Tesu::Kest::PortDrv::classInfo);
    ASSERT_NE(it, Manager::_tblCompileFuncs.end());

    TestSupport::TestManager manager;
    RefT<Ko::Tesu::Kest::PortDrvUI> model(new Ko::Tesu::Kest::PortDrvUI());
    KoTest::Sink sink;
    RefT<Class> node = it->second(manager, *model, sink.errors, sink.progress);
    ASSERT_TRUE(node);
    auto* drv = dynamic_cast<PortDrv*>(node.get());
    ASSERT_NE(drv, nullptr);
    EXPECT_EQ(std::as_const(manager.getProject()).getPortDrvs().getFirst().get(), drv);
    const auto t = drv->getStates().find("t");
    ASSERT_NE(t, drv->getStates().end());
    manager.step();
    manager.step();
    EXPECT_DOUBLE_EQ(static_cast<const StateT<TypePrimT<TypeIdDouble>>&>(*t->second).getValue(), 0.1);

    // Another directory later adds nothing.
    Manager::loadPlugIns(KO_TESUSIM_TEST_PLUGIN_DIR2);
    EXPECT_EQ(Manager::_tblCompileFuncs.size(), 1u);
}

} // namespace
