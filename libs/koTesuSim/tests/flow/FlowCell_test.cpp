// A scripted cell: two sources, a transfer and a pick, an assembly of the
// two products, a disassembly and two sinks, stepped; which product moves
// where in which step, and what the project holds at the end.
#include <koTest/Sink.h>
#include <koTesuSim/core/StateFactory.h>
#include <koTesuSim/flow/Buffer.h>
#include <koTesuSim/flow/Operations.h>
#include <koTesuSim/kinematics/KinBody.h>
#include <koTesuSim/manager/Manager.h>
#include <koTesuSim/project/ProjectImg.h>

#include "support/FlowCell.h"

#include <gtest/gtest.h>

#include <array>
#include <iterator>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

namespace {

using namespace Ko::Tesu::Sim;
using Ko::Matrix4x4T;
using Ko::PtrT;
using Ko::RefT;
using Ko::Vector3T;

using Mat = Matrix4x4T<double>;

struct ScriptedCell : TestSupport::FlowCell {
    RefT<Body> shelf = body("shelf");
    RefT<JointAttach> p1 = proto("p1", shelf), p2 = proto("p2", shelf);
    RefT<Buffer> a1 = stationBuffer("a1", 0), a2 = stationBuffer("a2", 1), t = stationBuffer("t", 2),
                 g = stationBuffer("g", 3), asmb = stationBuffer("asm", 4), d1 = stationBuffer("d1", 5),
                 d2 = stationBuffer("d2", 6);
    RefT<Source> src1 = make<Source>("src1", {}, {a1}, PtrT<Buffer>(a1), PtrT<Joint>(p1), false);
    RefT<Source> src2 = make<Source>("src2", {}, {a2}, PtrT<Buffer>(a2), PtrT<Joint>(p2), false);
    // Mounted: the assembly waits a step for what it brings.
    RefT<Transfer> transfer = make<Transfer>("transfer", {a1}, {t}, PtrT<Buffer>(a1), PtrT<Buffer>(t), true);
    RefT<Pick> pick =
        make<Pick>("pick", {a2}, {g}, std::vector<PtrT<Buffer>>{PtrT<Buffer>(a2)}, PtrT<Buffer>(g), 1e9, false);
    RefT<Assembly> assembly =
        make<Assembly>("assembly", {t, g}, {asmb}, std::vector<PtrT<Buffer>>{PtrT<Buffer>(t), PtrT<Buffer>(g)},
                       PtrT<Buffer>(asmb), 0u, false, false);
    RefT<Disassembly> disassembly =
        make<Disassembly>("disassembly", {asmb}, {d1, d2}, PtrT<Buffer>(asmb),
                          std::vector<PtrT<Buffer>>{PtrT<Buffer>(d1), PtrT<Buffer>(d2)},
                          std::vector<PtrT<Joint>>{PtrT<Joint>(p1), PtrT<Joint>(p2)}, false, false);
    RefT<Sink> sink1 = make<Sink>("sink1", {d1}, {}, PtrT<Buffer>(d1));
    RefT<Sink> sink2 = make<Sink>("sink2", {d2}, {}, PtrT<Buffer>(d2));

    std::vector<std::string> log; //!< the moves of the current step

    RefT<Buffer> stationBuffer(const std::string& name, int x) {
        return buffer(name, body(name + "R", RoleResource, Mat::makeTranslation(Vector3T<double>(x, 0, 0))));
    }
    template <class Op, class... Args>
    RefT<Op> make(const std::string& name, std::initializer_list<RefT<Buffer>> ins,
                  std::initializer_list<RefT<Buffer>> outs, Args... args) {
        RefT<Op> op(new Op(project, SrcRef(), name, name, args...));
        link(*op, ins, outs);
        return op;
    }
    /// Logs "buffer+origin#instance" when a product comes and "buffer-" when
    /// it goes.
    void watch() {
        for (const RefT<Buffer>& b : {a1, a2, t, g, asmb, d1, d2}) {
            // A plain pointer: a reference in the buffer's own slot would
            // keep it alive.
            Buffer* buf = b.get();
            b->getStateProduct().sigSet.connect([this, buf](const auto&) {
                Joint* j = buf->getStateProduct().getValue().get();
                std::string entry = buf->getStateId().getValue() + (j ? "+" : "-");
                if (j)
                    entry += j->getStateOrigin().getValue()->getStateId().getValue() + "#" +
                             std::to_string(j->getStateInstance().getValue());
                log.push_back(entry);
            });
        }
    }
    /// The nodes of the project's lists, by address.
    std::set<const void*> nodes() const {
        std::set<const void*> all;
        const Project& p = project;
        for (const Body* b = p.getBodies().getFirst().get(); b; b = b->getNext().get()) all.insert(b);
        for (const Joint* j = p.getJoints().getFirst().get(); j; j = j->getNext().get()) all.insert(j);
        for (const Kin::Body* k = p.getKinBodies().getFirst().get(); k; k = k->getNext().get()) all.insert(k);
        return all;
    }
};

TEST_F(ScriptedCell, ProductsFlowThroughTheCell) {
    start();
    const std::set<const void*> compiled = nodes();
    const auto compiledCounts = counts();
    watch();
    // Step 1: the sources fill a2 and a1 (the queue runs in reverse list
    // order), the pick and the transfer move the products on at once; the
    // assembly waits for the product that the transfer mounted. From step 2
    // on, every step assembles, takes apart and removes one pair, and the
    // sources, queued by the takes, make the next pair.
    const std::vector<std::string> expected[] = {
        {"a2+p2#0", "a2-", "g+p2#0", "a1+p1#0", "a1-", "t+p1#0"},
        {"t-", "g-", "asm+p1#0", "asm-", "d1+p1#0", "d2+p2#0", "d2-", "d1-", "a1+p1#1", "a1-", "t+p1#1", "a2+p2#1",
         "a2-", "g+p2#1"},
        {"a2+p2#2", "a1+p1#2", "t-", "g-", "asm+p1#1", "asm-", "d1+p1#1", "d2+p2#1", "d2-", "d1-", "a2-", "g+p2#2",
         "a1-", "t+p1#2"},
        {"t-", "g-", "asm+p1#2", "asm-", "d1+p1#2", "d2+p2#2", "d2-", "d1-", "a1+p1#3", "a1-", "t+p1#3", "a2+p2#3",
         "a2-", "g+p2#3"},
    };
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i + 1);
        log.clear();
        manager.step();
        EXPECT_EQ(log, expected[i]);
        // Two products of one body each in the cell after every step: their
        // bodies, joints and kinematic bodies.
        const auto c = counts();
        EXPECT_EQ(c[0] - compiledCounts[0], 2u);
        EXPECT_EQ(c[1] - compiledCounts[1], 2u);
        EXPECT_EQ(c[2] - compiledCounts[2], 2u);
    }
    EXPECT_EQ(p1->getStateInstance().getValue(), 4u);
    EXPECT_EQ(p2->getStateInstance().getValue(), 4u);
    // The sources stop; what is in the cell drains in one step.
    for (const RefT<Source>& src : {src1, src2}) src->getStateCondition().set(manager.getStep(), false);
    log.clear();
    manager.step();
    EXPECT_EQ(log, (std::vector<std::string>{"t-", "g-", "asm+p1#3", "asm-", "d1+p1#3", "d2+p2#3", "d2-", "d1-"}));
    EXPECT_EQ(nodes(), compiled);
    EXPECT_EQ(counts(), compiledCounts);
    manager.step();
    EXPECT_EQ(manager.getOpsNow(), nullptr);
    EXPECT_EQ(manager.getOpsNext(), nullptr);
}

TEST_F(ScriptedCell, EveryOperationHasAnImageOfItsClass) {
    KoTest::Sink sink;
    RefT<Place> place =
        make<Place>("place", {g}, {d1}, PtrT<Buffer>(g), std::vector<PtrT<Buffer>>{PtrT<Buffer>(d1)}, 1.0, false);
    RefT<SetValue> setValue = make<SetValue>("setValue", {t}, {d2}, PtrT<Buffer>(t), PtrT<Buffer>(d2), false,
                                             std::string("weight"), TypeId(TypeIdDouble), false, false);
    newState(SrcRef(), *setValue, SetValue::StateValue, false, TypeIdDouble, RefT<Expr>(), sink.errors);
    start();
    manager.step();
    ProjectImg image(manager, 0);
    image.update();
    auto check = [](Operation& op, auto* typed) {
        using T = std::remove_pointer_t<decltype(typed)>;
        SCOPED_TRACE(op.getStateId().getValue());
        Node* img = op.getImg(0);
        ASSERT_NE(dynamic_cast<T*>(img), nullptr);
        EXPECT_EQ(img->getTypeId(), TypeIdOperation);
        EXPECT_EQ(static_cast<Operation*>(img)->getStepLast().get(), op.getStepLast().get());
        EXPECT_EQ(static_cast<Operation*>(img)->isQueued(), op.isQueued());
    };
    check(*src1, (Source*)nullptr);
    check(*transfer, (Transfer*)nullptr);
    check(*pick, (Pick*)nullptr);
    check(*place, (Place*)nullptr);
    check(*assembly, (Assembly*)nullptr);
    check(*disassembly, (Disassembly*)nullptr);
    check(*sink1, (Sink*)nullptr);
    check(*setValue, (SetValue*)nullptr);
    // The value state is dynamic: it travels into the image.
    EXPECT_EQ(setValue->getImg(0)->getStates().count(SetValue::StateValue), 1u);
}

} // namespace
