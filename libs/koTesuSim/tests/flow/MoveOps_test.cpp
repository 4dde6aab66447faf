// Transfer, Assembly and Disassembly: when they move products, how the
// products hang afterwards, and the errors that leave them where they were.
#include <koTesuSim/flow/Buffer.h>
#include <koTesuSim/flow/Operations.h>
#include <koTesuSim/manager/Manager.h>

#include "support/FlowCell.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace Ko::Tesu::Sim;
using Ko::Matrix4x4T;
using Ko::PtrT;
using Ko::RefT;
using Ko::Vector3T;
using TestSupport::errorText;

using Mat = Matrix4x4T<double>;

// The using-declarations republish evalExec and the constructors, so a test can run one evaluation
// directly and compare its return code, without queueing the operation and stepping the manager.
struct TestTransfer : Transfer {
    using Transfer::evalExec;
    using Transfer::Transfer;
};
struct TestAssembly : Assembly {
    using Assembly::Assembly;
    using Assembly::evalExec;
};
struct TestDisassembly : Disassembly {
    using Disassembly::Disassembly;
    using Disassembly::evalExec;
};

/// Three stations with buffers s0 to s2 and an output station with buffer
/// "out"; the tests run in step 1.
struct Stations : TestSupport::FlowCell {
    // The empty override makes the fixture instantiable, so a test or a table row can create its
    // own cell as a plain object.
    void TestBody() override {}

    std::vector<RefT<Buffer>> s;
    // A default member initializer runs before the constructor body, so out and its body are
    // created before s0 to s2.
    RefT<Buffer> out = buffer("out", body("outR", RoleResource, Mat::makeTranslation({0, 0, 5})));

    Stations() {
        for (int i = 0; i < 3; ++i) {
            const std::string name = "s" + std::to_string(i);
            s.push_back(buffer(name, body(name + "R", RoleResource, Mat::makeTranslation({double(i), 0, 0}))));
        }
        // The kinematics are built once all four bodies and buffers exist. The step after it moves
        // the manager on to step 1, so a test that steps once more works in step 2.
        buildKin();
        manager.step();
    }
    // Takes indices 0 to 2 only and does not check them; out has no index here, unlike in
    // Assembled::disassembly.
    std::vector<PtrT<Buffer>> ptrs(std::initializer_list<int> is) const {
        std::vector<PtrT<Buffer>> v;
        for (int i : is) v.push_back(PtrT<Buffer>(s[i]));
        return v;
    }
    // One character a buffer in the order s0, s1, s2, out: "---x" means that only out holds a
    // product.
    std::string held() const {
        std::string h;
        for (const RefT<Buffer>& b : s) h += b->isOccupied() ? "x" : "-";
        return h + (out->isOccupied() ? "x" : "-");
    }
};

TEST(MoveOps, TransferMovesWhenItCan) {
    // In ret, 1 stands for a move, 0 for nothing to do and 2 for waiting until a later step.
    struct Row {
        const char* name;
        bool condition, inFull, outFull, mountedIn, mount;
        int ret;
    } rows[] = {
        {"moves", true, true, false, false, false, 1},
        {"condition false", false, true, false, false, false, 0},
        {"input empty", true, false, false, false, false, 0},
        {"output full", true, true, true, false, false, 0},
        {"mounted in this step: waits", true, true, false, true, false, 2},
        {"mounted in this step, mounting: moves", true, true, false, true, true, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row needs a cell of its own, because a move leaves the buffers changed.
        auto st = std::make_unique<Stations>();
        RefT<TestTransfer> op(new TestTransfer(st->project, SrcRef(), "t", "t", PtrT<Buffer>(st->s[0]),
                                               PtrT<Buffer>(st->out), row.mount));
        op->getStateCondition().set(st->manager.getStep(), row.condition);
        RefT<Joint> product;
        // Without an input the joint stays null, so the reference count below falls back to 0.
        if (row.inFull) product = st->fill(st->s[0], row.mountedIn);
        if (row.outFull) st->fill(st->out);
        const std::uint32_t counts = product ? product->getNumRefs() : 0;
        EXPECT_EQ(op->evalExec(), row.ret);
        // Only rows that moved go on: the checks below dereference product, which is null in the
        // row with the empty input.
        if (row.ret != 1) continue;
        // The move hands the product on without keeping or dropping a count.
        EXPECT_EQ(product->getNumRefs(), counts);
        // The output must hold the very same joint, not a copy. Its body 1 changes to the output's
        // resource, and its lock flag follows the transfer's own mount setting, even if the
        // product was mounted on the input.
        EXPECT_EQ(st->out->getStateProduct().getValue().get(), product.get());
        EXPECT_FALSE(st->s[0]->isOccupied());
        EXPECT_EQ(bool(product->getStateLockMat1().getValue()), row.mount);
        EXPECT_EQ(product->getStateBody1().getValue().get(), st->out->getStateResource().getValue().get());
    }
}

TEST(MoveOps, ATransferThatMovedRunsOnceMoreInTheNextStep) {
    Stations st;
    RefT<Transfer> op(new Transfer(st.project, SrcRef(), "t", "t", PtrT<Buffer>(st.s[0]), PtrT<Buffer>(st.out), false));
    // The test never queues the operation itself; once it is linked and the input is filled, the
    // manager's step evaluates it.
    st.link(*op, {st.s[0]}, {st.out});
    st.fill(st.s[0]);
    st.manager.step();
    EXPECT_EQ(st.held(), "---x");
    EXPECT_EQ(op->getStepLast().get(), 2u);
    EXPECT_TRUE(op->isQueued()) << "queued again by its own move";
    // The move happened in step 2. Step 3 evaluates the operation again, finds s0 empty and does
    // not stamp it, so the last step stays 2 and the queueing ends.
    st.manager.step();
    EXPECT_FALSE(op->isQueued());
    EXPECT_EQ(op->getStepLast().get(), 2u) << "it found nothing to do";
}

TEST(MoveOps, AssemblyHangsTheSubProductsOnTheMainBody) {
    // m is the index of the input whose product becomes the main one. The others hang on it in
    // input order: with m = 2 they are 0 and 1.
    struct Row {
        unsigned m;
        bool mount, mountSub;
        std::vector<int> subs; // in the order they hang on the main body
    } rows[] = {{0, false, false, {1, 2}}, {2, true, false, {0, 1}}, {1, false, true, {0, 2}}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.m);
        auto st = std::make_unique<Stations>();
        RefT<TestAssembly> op(new TestAssembly(st->project, SrcRef(), "a", "a", st->ptrs({0, 1, 2}),
                                               PtrT<Buffer>(st->out), row.m, row.mount, row.mountSub));
        // The joints are kept by input index before the evaluation, since the buffers are empty
        // afterwards.
        std::vector<RefT<Joint>> products;
        for (const RefT<Buffer>& b : st->s) products.push_back(st->fill(b));
        EXPECT_EQ(op->evalExec(), 1);
        EXPECT_EQ(st->held(), "---x");
        const RefT<Joint>& main = products[row.m];
        EXPECT_EQ(st->out->getStateProduct().getValue().get(), main.get());
        // The main joint takes its lock flag from mount, the sub joints from mountSub. The last
        // two rows set the two differently, so a mix-up would show.
        EXPECT_EQ(bool(main->getStateLockMat1().getValue()), row.mount);
        Body* mainBody = main->getStateBody2().getValue().get();
        const auto& hung = mainBody->getOutJoints();
        // Must stop the test on a mismatch, as the loop uses k to index row.subs as well.
        ASSERT_EQ(hung.size(), row.subs.size());
        for (std::size_t k = 0; k < hung.size(); ++k) {
            EXPECT_EQ(hung[k].get(), products[row.subs[k]].get());
            EXPECT_EQ(bool(products[row.subs[k]]->getStateLockMat1().getValue()), row.mountSub);
        }
    }
}

TEST(MoveOps, AssemblyWaitsOrRefuses) {
    // filled has the same format as held(), so the two can be compared directly when nothing may
    // have moved.
    struct Row {
        const char* name;
        const char* filled; // of s0 s1 s2 out
        bool mountedIn, mountSub;
        unsigned m;
        int ret;
        const char* error;
    } rows[] = {
        {"an input empty", "x-x-", false, false, 0, 0, ""},
        {"output full", "xxxx", false, false, 0, 0, ""},
        {"mounted in this step: waits", "xxx-", true, false, 0, 2, ""},
        {"mountSub: no wait", "xxx-", true, true, 0, 1, ""},
        {"inBufOut out of range", "xxx-", false, false, 3, -1, "Value 3 out of range [0, 2]!"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto st = std::make_unique<Stations>();
        // mount is false in every row, so with all inputs mounted in this step it is mountSub
        // alone that turns the result from 2 into 1.
        RefT<TestAssembly> op(new TestAssembly(st->project, SrcRef(), "a", "a", st->ptrs({0, 1, 2}),
                                               PtrT<Buffer>(st->out), row.m, false, row.mountSub));
        for (int i = 0; i < 4; ++i)
            if (row.filled[i] == 'x') st->fill(i < 3 ? st->s[i] : st->out, row.mountedIn);
        // With three inputs the valid indices are 0 to 2, so 3 is refused, and it must be refused
        // before any buffer is emptied.
        if (*row.error) {
            EXPECT_EQ(errorText([&] { op->evalExec(); }), row.error);
            EXPECT_EQ(st->held(), row.filled) << "nothing taken";
            continue;
        }
        EXPECT_EQ(op->evalExec(), row.ret);
        if (row.ret != 1) {
            EXPECT_EQ(st->held(), row.filled);
        }
    }
}

/// A prototype p -> a with a -> jb -> b and a -> jc -> c, copied by a
/// Source into s0; the Disassembly takes s0 apart.
struct Assembled : Stations {
    // The order of these members matters: a is read from the joint p, and jb and jc hang on a. The
    // Stations constructor has already run by then.
    RefT<JointAttach> p = proto("p", body("shelf"));
    RefT<Body> a = RefT<Body>(p->getStateBody2().getValue());
    RefT<JointAttach> jb = joint<JointAttach>("jb", a, body("b", RoleProductProto));
    RefT<JointAttach> jc = joint<JointAttach>("jc", a, body("c", RoleProductProto));
    RefT<Joint> lead;

    Assembled() {
        RefT<Source> src(new Source(project, SrcRef(), "src", "src", PtrT<Buffer>(s[0]), PtrT<Joint>(p), false));
        link(*src, {}, {s[0]});
        start();
        manager.step();
        // Can be read only after the step, in which the source fills s0. It is the copy of p,
        // while jb and jc have copies further down on its body 2.
        lead = RefT<Joint>(s[0]->getStateProduct().getValue());
    }
    // Outputs and products pair up by position, and index 3 means out: {3, 1} with {p, jc} sends
    // the copy of p to out and that of jc to s1. The input is s0, and mount is true.
    RefT<TestDisassembly> disassembly(std::initializer_list<int> outs, std::vector<PtrT<Joint>> products,
                                      bool mountSub = false) {
        std::vector<PtrT<Buffer>> bufs;
        for (int i : outs) bufs.push_back(PtrT<Buffer>(i < 3 ? s[i] : out));
        return RefT<TestDisassembly>(
            new TestDisassembly(project, SrcRef(), "d", "d", PtrT<Buffer>(s[0]), bufs, products, true, mountSub));
    }
    /// The copy of the prototype joint `origin` in `buf`, or null.
    static Joint* partIn(const RefT<Buffer>& buf) { return buf->getStateProduct().getValue().get(); }
    // Passes null through, so an empty buffer gives a failed comparison instead of a crash.
    static const Joint* originOf(const Joint* j) { return j ? j->getStateOrigin().getValue().get() : nullptr; }
};

TEST(MoveOps, DisassemblyPlacesEveryListedPart) {
    Assembled t;
    RefT<TestDisassembly> op = t.disassembly({3, 1, 2}, {PtrT<Joint>(t.p), PtrT<Joint>(t.jb), PtrT<Joint>(t.jc)}, true);
    EXPECT_EQ(op->evalExec(), 1);
    EXPECT_EQ(t.held(), "-xxx");
    // The lead is moved as the same joint, so it is compared by identity; the other parts are
    // recognised by the prototype joint they were copied from.
    EXPECT_EQ(Assembled::partIn(t.out), t.lead.get());
    EXPECT_TRUE(t.lead->getStateLockMat1().getValue()) << "the lead with mount";
    EXPECT_EQ(Assembled::originOf(Assembled::partIn(t.s[1])), t.jb.get());
    EXPECT_EQ(Assembled::originOf(Assembled::partIn(t.s[2])), t.jc.get());
    EXPECT_TRUE(Assembled::partIn(t.s[1])->getStateLockMat1().getValue()) << "the others with mountSub";
    // Both parts were taken off, so nothing may still hang on the lead's body.
    EXPECT_TRUE(t.lead->getStateBody2().getValue()->getOutJoints().empty());
}

TEST(MoveOps, UnlistedPartsTravelWithTheirParent) {
    Assembled t;
    RefT<TestDisassembly> op = t.disassembly({3, 1}, {PtrT<Joint>(t.p), PtrT<Joint>(t.jc)});
    EXPECT_EQ(op->evalExec(), 1);
    // Only s1 and out are filled: the copy of jb was not listed and gets no buffer, but stays on
    // the lead's body.
    EXPECT_EQ(t.held(), "-x-x");
    const auto& left = t.lead->getStateBody2().getValue()->getOutJoints();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(Assembled::originOf(left[0].get()), t.jb.get());
    // Only the lead listed: the whole product moves.
    Assembled whole;
    // With no other part listed, both sub joints must still hang on the lead after the move.
    EXPECT_EQ(whole.disassembly({3}, {PtrT<Joint>(whole.p)})->evalExec(), 1);
    EXPECT_EQ(whole.lead->getStateBody2().getValue()->getOutJoints().size(), 2u);
}

TEST(MoveOps, ARefusedDisassemblyLeavesTheProductInItsBuffer) {
    const std::string noMatch = "No matching node found!";
    const std::string lost =
        "Leading product part lost in disassembly! (Product from input buffer must appear in one of the output "
        "buffers.)";
    // error is a reference to one of the two strings above, which outlive the table.
    struct Row {
        const char* name;
        std::vector<int> outs;
        std::vector<int> parts; // 0 p, 1 jb, 2 jc, 3 a joint of no product
        const std::string& error;
    } rows[] = {
        {"listed twice: the earlier index stays empty", {3, 1, 2}, {0, 1, 1}, noMatch},
        {"not in the product", {3, 1}, {0, 3}, noMatch},
        {"the lead not listed", {1, 2}, {1, 2}, lost},
        {"no output buffer", {}, {}, lost},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Assembled t;
        // A prototype joint of its own that the source never copied, so no part in s0 can match
        // it.
        RefT<JointAttach> other = t.proto("other", t.body("rack"));
        const RefT<Joint> joints[] = {t.p, t.jb, t.jc, other};
        std::vector<PtrT<Joint>> parts;
        for (int i : row.parts) parts.push_back(PtrT<Joint>(joints[i]));
        auto op = t.disassembly({}, parts);
        std::vector<PtrT<Buffer>> outs;
        for (int i : row.outs) outs.push_back(PtrT<Buffer>(i < 3 ? t.s[i] : t.out));
        // The outputs are set afterwards because disassembly() takes an initializer list, which
        // cannot be made from the row's vector.
        op->getStateOutBufs().set(t.manager.getStep(), outs);
        std::string field;
        EXPECT_EQ(errorText([&] { op->evalExec(); }, &field), row.error);
        // Both kinds of error must name the products state as the field at fault, even when the
        // list of outputs is empty.
        EXPECT_EQ(field, Disassembly::StateProducts);
        // Refusal is all or nothing. In the row with parts {0, 3} the lead itself matches, yet it
        // must stay in s0 with both sub joints on its body.
        EXPECT_EQ(Assembled::partIn(t.s[0]), t.lead.get());
        EXPECT_EQ(t.lead->getStateBody2().getValue()->getOutJoints().size(), 2u);
    }
}

TEST(MoveOps, DisassemblySkipsWhenAnOutputIsFullAndEndsAtAJointWithoutBody) {
    Assembled t;
    t.fill(t.s[2]);
    // One full output is enough to skip: out is free for the lead, but s2 is taken, so neither
    // part moves and the result is 0.
    EXPECT_EQ(t.disassembly({3, 2}, {PtrT<Joint>(t.p), PtrT<Joint>(t.jb)})->evalExec(), 0);
    EXPECT_EQ(t.held(), "x-x-");
    // A lead whose body 2 is gone: the walk ends there.
    t.lead->getStateBody2().set(t.manager.getStep(), PtrT<Body>());
    // The full s2 is not among these outputs, so it does not block. The lead is matched before its
    // missing body matters, and it still reaches out.
    EXPECT_EQ(t.disassembly({3}, {PtrT<Joint>(t.p)})->evalExec(), 1);
    EXPECT_EQ(Assembled::partIn(t.out), t.lead.get());
}

} // namespace
