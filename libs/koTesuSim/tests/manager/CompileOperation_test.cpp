// Operations, assemblies, disassemblies and set-value operations in the
// project compiler.
#include <koTesuKest/automation/Buffer.h>
#include <koTesuKest/automation/Operation.h>
#include <koTesuKest/kinematics/Body.h>
#include <koTesuKest/kinematics/JointKinds.h>
#include <koTesuKest/model/Project.h>
#include <koTesuSim/core/State.h>
#include <koTesuSim/core/StateArrayT.h>
#include <koTesuSim/core/StateT.h>
#include <koTesuSim/flow/Buffer.h>
#include <koTesuSim/flow/operations/Assembly.h>
#include <koTesuSim/flow/operations/Disassembly.h>
#include <koTesuSim/flow/operations/PickPlace.h>
#include <koTesuSim/flow/operations/SetValue.h>
#include <koTesuSim/flow/operations/Source.h>
#include <koTesuSim/flow/operations/Transfer.h>
#include <koTesuSim/kinematics/Joint.h>
#include <koTesuSim/manager/Compiler.h>

#include <support/CompileSink.h>
#include <support/TestStates.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace Ko::Tesu::Sim {
namespace {

using TestSupport::CompileMsg;
using TestSupport::CompileSink;
using TestSupport::TestManager;
namespace K = Ko::Tesu::Kest;

constexpr LogLevel E = LogLevelError, I = LogLevelInfo;

// Lets the tests hand typed references to model fields and lists that hold base object pointers.
template <class T>
PtrT<Ko::Kest::Object> ptr(const RefT<T>& obj) {
    return PtrT<Ko::Kest::Object>(obj);
}

/// A compiler over a static resource body with a product joint on it;
/// buffers are compiled as they are made.
struct OperationCompile : TestSupport::CompileFixture, ::testing::Test {
    // Role 1 marks the resource bodies and role 2 the product body. The joints take their kind
    // from the body they carry, so product holds part, and resourceJoint holds tool as the
    // counterexample that a Disassembly must refuse.
    RefT<K::Body> base{new K::Body()}, part{new K::Body()}, tool{new K::Body()};
    RefT<K::JointAttach> product{new K::JointAttach()}, resourceJoint{new K::JointAttach()};

    OperationCompile() {
        base->role.set(1);
        base->fix.set(true);
        part->role.set(2);
        tool->role.set(1);
        // Passes the indices 0, 1 and 2 to compileBody in list order.
        std::uint64_t i = 0;
        for (const auto& b : {base, part, tool}) {
            project->bodies.add(ptr(b));
            compiler.compileBody(*b, i++, 0);
        }
        // Runs after the loop over the bodies, because each joint ties base to a second body and
        // both should have nodes by then.
        for (const auto& [j, b] : {std::pair{product, part}, {resourceJoint, tool}}) {
            j->body1.set(ptr(base));
            j->body2.set(ptr(b));
            project->joints.add(ptr(j));
            compiler.compileJoint(*j);
        }
    }
    /// A buffer on the base; a disabled one or one without resource has no
    /// node.
    RefT<K::Buffer> buffer(bool disabled = false, bool placed = true) {
        RefT<K::Buffer> b(new K::Buffer());
        if (placed) b->resource.set(ptr(base));
        b->disable.set(disabled);
        project->buffers.add(ptr(b));
        // At this point the buffer has no operations yet, so its compile leaves messages of its
        // own in the sink. Compiling at once is what lets an operation compiled later find the
        // buffer's node.
        compiler.compileBuffer(*b);
        return b;
    }
    template <class O>
    RefT<O> op() {
        // The operation joins the project but is not compiled here, so a test can set its fields
        // before it calls compile().
        RefT<O> o(new O());
        project->operations.add(ptr(o));
        return o;
    }
    std::vector<CompileMsg> compile(K::Operation& op) {
        // Drops what the buffers and earlier operations reported, so the returned copy holds only
        // the messages of this one operation.
        sink.msgs.clear();
        compiler.compileOperation(op);
        return sink.msgs;
    }
    // Dereferences without a check, so use it only for buffers that are enabled and have a
    // resource.
    Buffer& bufNode(const RefT<K::Buffer>& b) { return *compiler.findNode<Buffer>(b.get()); }
    // Relies on new operations being put at the end of the list. After a compile that made no node
    // it gives an older operation, so check numOps() or the node's type first.
    Operation* lastOp() { return std::as_const(manager.getProject()).getOps().getLast().get(); }
    std::uint64_t numOps() { return std::as_const(manager.getProject()).getOps().getNum(); }
};

// Each row builds its own faulty operation inside the fixture it is given. The messages are
// returned together with the operation because they contain pointers to objects that exist only
// once the row has run.
struct OpRow {
    const char* fault;
    /// Makes the operation and gives the messages its compile must add.
    std::function<std::pair<RefT<K::Operation>, std::vector<CompileMsg>>(OperationCompile&)> make;
};

using Made = std::pair<RefT<K::Operation>, std::vector<CompileMsg>>;

// Built on the first call and kept from then on. The rows capture nothing and get everything
// through the fixture argument.
const std::vector<OpRow>& opRows() {
    static const std::vector<OpRow> table{
        {"a disabled operation with broken links",
         [](OperationCompile& f) {
             const auto t = f.op<K::Transfer>();
             t->disable.set(true);
             return Made{t, {}};
         }},
        {"a Transfer from nothing to a disabled buffer",
         [](OperationCompile& f) {
             const auto t = f.op<K::Transfer>();
             const auto off = f.buffer(true);
             t->outBuf.set(ptr(off));
             // Both ends are checked even though the first has already failed. The disabled buffer
             // yields two messages: the error stands at the operation, and the info that follows
             // stands at the buffer itself.
             return Made{t,
                         {{E, t.get(), "", "inBuf not connected (or connection broken)!"},
                          {E, t.get(), "", "outBuf connected to disabled TesuBuffer!"},
                          {I, off.get(), "", "disabled."}}};
         }},
        {"a Pick with an empty link between two good buffers",
         [](OperationCompile& f) {
             const auto p = f.op<K::Pick>();
             p->inBufs.add(ptr(f.buffer()));
             p->inBufs.add(PtrT<Ko::Kest::Object>());
             p->inBufs.add(ptr(f.buffer()));
             p->outBuf.set(ptr(f.buffer()));
             // The index is the position in the model's list with empty links counted, so the gap
             // between two good buffers is number 1.
             return Made{p, {{E, p.get(), "", "inBufs[1] not connected (or connection broken)!"}}};
         }},
        {"a Pick with a disabled buffer in its list",
         [](OperationCompile& f) {
             const auto p = f.op<K::Pick>();
             const auto off = f.buffer(true);
             p->inBufs.add(ptr(f.buffer()));
             p->inBufs.add(ptr(off));
             p->outBuf.set(ptr(f.buffer()));
             return Made{
                 p, {{E, p.get(), "", "inBufs[1] connected to disabled TesuBuffer!"}, {I, off.get(), "", "disabled."}}};
         }},
        {"a Pick without input buffers",
         [](OperationCompile& f) {
             const auto p = f.op<K::Pick>();
             p->outBuf.set(ptr(f.buffer()));
             // An empty list is reported as if its first entry were missing, hence index 0.
             return Made{p, {{E, p.get(), "", "inBufs[0] not connected (or connection broken)!"}}};
         }},
        {"a Place without output buffers",
         [](OperationCompile& f) {
             const auto p = f.op<K::Place>();
             p->inBuf.set(ptr(f.buffer()));
             return Made{p, {{E, p.get(), "", "outBufs[0] not connected (or connection broken)!"}}};
         }},
        {"a Sink on a buffer that failed its own compile",
         [](OperationCompile& f) {
             const auto s = f.op<K::Sink>();
             // Enabled but without a resource, so compileBuffer makes no node for it. The Sink
             // then fails without a message, since the fault was already reported at the buffer.
             s->inBuf.set(ptr(f.buffer(false, false)));
             f.sink.msgs.clear();
             return Made{s, {}};
         }},
        {"a Process",
         [](OperationCompile& f) {
             // This kind of operation gets no node even with a good input buffer, and nothing is
             // reported about it.
             const auto p = f.op<K::Process>();
             p->inBufs.add(ptr(f.buffer()));
             return Made{p, {}};
         }},
        {"a Source without product",
         [](OperationCompile& f) {
             const auto s = f.op<K::Source>();
             s->outBuf.set(ptr(f.buffer()));
             return Made{s, {{E, s.get(), "", "product not connected (or connection broken)!"}}};
         }},
        {"a Source whose product joint lies in another project",
         [](OperationCompile& f) {
             // Static, so that this second project still exists when the operation is compiled,
             // which happens after the lambda has returned.
             static const RefT<K::Project> other(new K::Project());
             RefT<K::JointAttach> j(new K::JointAttach());
             other->joints.add(ptr(j));
             const auto s = f.op<K::Source>();
             s->outBuf.set(ptr(f.buffer()));
             s->product.set(ptr(j));
             return Made{s, {{E, s.get(), "", "product not connected (or connection broken)!"}}};
         }},
        {"a Source whose product joint has no node",
         [](OperationCompile& f) {
             RefT<K::JointAttach> j(new K::JointAttach());
             // The joint belongs to the right project but is never passed to compileJoint. The
             // link is therefore valid and draws no message, yet without a joint node no Source is
             // made.
             f.project->joints.add(ptr(j));
             const auto s = f.op<K::Source>();
             s->outBuf.set(ptr(f.buffer()));
             s->product.set(ptr(j));
             return Made{s, {}};
         }},
        {"an Assembly with one input",
         [](OperationCompile& f) {
             const auto a = f.op<K::Assembly>();
             a->inBufs.add(ptr(f.buffer()));
             a->outBuf.set(ptr(f.buffer()));
             // An Assembly needs at least two inputs. With one present at index 0, the first one
             // missing is index 1.
             return Made{a, {{E, a.get(), "", "inBufs[1] not connected (or connection broken)!"}}};
         }},
        {"an Assembly without inputs",
         [](OperationCompile& f) {
             const auto a = f.op<K::Assembly>();
             a->outBuf.set(ptr(f.buffer()));
             // Only the first missing input is named, although two are needed.
             return Made{a, {{E, a.get(), "", "inBufs[0] not connected (or connection broken)!"}}};
         }},
        {"an Assembly taking from input 3 of three",
         [](OperationCompile& f) {
             const auto a = f.op<K::Assembly>();
             for (int i = 0; i < 3; ++i) a->inBufs.add(ptr(f.buffer()));
             a->outBuf.set(ptr(f.buffer()));
             // Three inputs have the indices 0 to 2, so 3 is the first value past the end.
             a->inBufOut.set(3);
             return Made{a, {{E, a.get(), "", "Wrong value 3 in inBufOut!\nValue 3 out of range [0, 2]!"}}};
         }},
        {"an Assembly taking from input -1",
         [](OperationCompile& f) {
             const auto a = f.op<K::Assembly>();
             for (int i = 0; i < 3; ++i) a->inBufs.add(ptr(f.buffer()));
             a->outBuf.set(ptr(f.buffer()));
             // The message quotes -1 and not a huge positive number, so the range check has to see
             // the value while it is still signed.
             a->inBufOut.set(-1);
             return Made{a, {{E, a.get(), "", "Wrong value -1 in inBufOut!\nValue -1 out of range [0, 2]!"}}};
         }},
        {"a Disassembly without outputs",
         [](OperationCompile& f) {
             const auto d = f.op<K::Disassembly>();
             d->inBuf.set(ptr(f.buffer()));
             // As with the input lists, an empty output list is reported at index 0.
             return Made{d, {{E, d.get(), "", "outBufs[0] not connected (or connection broken)!"}}};
         }},
        {"a Disassembly of two outputs and three bad products",
         [](OperationCompile& f) {
             static const RefT<K::Project> other(new K::Project());
             RefT<K::JointAttach> foreign(new K::JointAttach()), off(new K::JointAttach());
             other->joints.add(ptr(foreign));
             // Disabled and never compiled. The message for it differs from that for the foreign
             // joint: this link is found, but leads to something switched off.
             off->disable.set(true);
             f.project->joints.add(ptr(off));
             const auto d = f.op<K::Disassembly>();
             d->inBuf.set(ptr(f.buffer()));
             d->outBufs.add(ptr(f.buffer()));
             d->outBufs.add(ptr(f.buffer()));
             // Three products stand against two outputs. The wrong count does not end the check:
             // each entry is still looked at in turn, which gives one message for the count and
             // one for each of the three joints.
             d->products.add(ptr(foreign));
             d->products.add(ptr(off));
             d->products.add(ptr(f.resourceJoint));
             return Made{
                 d,
                 {{E, d.get(), "products",
                   "Invalid number of products!\nNumber of product joints must match number of output "
                   "buffers."},
                  {E, d.get(), "products", "products[0] not connected (or connection broken)!"},
                  {E, d.get(), "products", "products[1] connected to disabled TesuJointAttach!"},
                  {E, d.get(), "products", "Wrong value in products[2]!\nWrong role! (Not a product prototype.)"}}};
         }},
        {"a Disassembly whose valid product joint has no node",
         [](OperationCompile& f) {
             RefT<K::JointAttach> j(new K::JointAttach());
             f.project->joints.add(ptr(j));
             const auto d = f.op<K::Disassembly>();
             d->inBuf.set(ptr(f.buffer()));
             d->outBufs.add(ptr(f.buffer()));
             d->outBufs.add(ptr(f.buffer()));
             // The first joint has a node and the second has none. One missing node is enough to
             // give up the whole operation, again without a message.
             d->products.add(ptr(f.product));
             d->products.add(ptr(j));
             return Made{d, {}};
         }},
    };
    return table;
}

TEST_F(OperationCompile, FaultsMakeNoNode) {
    // All rows run in the same fixture, so the project keeps growing. Rows stay independent
    // because each makes its own operation and buffers.
    for (const OpRow& row : opRows()) {
        SCOPED_TRACE(row.fault);
        const auto [op, expected] = row.make(*this);
        const std::uint64_t before = numOps();
        EXPECT_EQ(expected, compile(*op));
        // A rejected operation must leave the node list as it was, also in the rows that expect no
        // message. There this count is the only sign of the failure.
        EXPECT_EQ(before, numOps());
    }
}

TEST_F(OperationCompile, PickKeepsTheOrderOfItsInputs) {
    const auto pick = op<K::Pick>();
    const auto a = buffer(), b = buffer(), c = buffer(), out = buffer();
    // The order c, a, b differs from the order in which the buffers were made and compiled, so a
    // node list sorted by creation would not pass.
    for (const auto& x : {c, a, b}) pick->inBufs.add(ptr(x));
    pick->outBuf.set(ptr(out));
    // 0.25 is exact in binary, so the plain comparison below is reliable.
    pick->threshold.set(0.25);
    EXPECT_EQ(std::vector<CompileMsg>{}, compile(*pick));
    auto* node = dynamic_cast<Pick*>(lastOp());
    ASSERT_TRUE(node);
    EXPECT_EQ(
        (std::vector<PtrT<Buffer>>{PtrT<Buffer>(&bufNode(c)), PtrT<Buffer>(&bufNode(a)), PtrT<Buffer>(&bufNode(b))}),
        node->getStateInBufs().getValues());
    EXPECT_EQ(&bufNode(out), node->getStateOutBuf().getValue().get());
    EXPECT_EQ(0.25, node->getStateThreshold().getValue());
    // The node keeps a reference back to the model object it was made from.
    EXPECT_EQ(pick.get(), node->getSrcRef().object.get());
}

TEST_F(OperationCompile, OperationsAreEnteredInTheirBuffers) {
    const auto a = buffer(), b = buffer();
    // Two transfers over the same buffers show that a later operation is added behind the earlier
    // one and does not replace it.
    const auto first = op<K::Transfer>(), transfer = op<K::Transfer>();
    first->inBuf.set(ptr(a));
    first->outBuf.set(ptr(b));
    transfer->inBuf.set(ptr(a));
    transfer->outBuf.set(ptr(b));
    compile(*first);
    EXPECT_EQ(std::vector<CompileMsg>{}, compile(*transfer));
    Operation* node = lastOp();
    ASSERT_TRUE(dynamic_cast<Transfer*>(node));
    // Both transfers take from a, so a has two outgoing operations and the newer one is last.
    // Nothing delivers to a yet, so its incoming list is empty.
    ASSERT_EQ(2u, bufNode(a).getStateOutOps().getValues().size());
    EXPECT_EQ(node, bufNode(a).getStateOutOps().getValues().back().get());
    EXPECT_EQ(node, bufNode(b).getStateInOps().getValues().back().get());
    EXPECT_TRUE(bufNode(a).getStateInOps().getValues().empty());

    // A transfer from a buffer into itself is entered on both sides.
    const auto loop = op<K::Transfer>();
    loop->inBuf.set(ptr(a));
    loop->outBuf.set(ptr(a));
    EXPECT_EQ(std::vector<CompileMsg>{}, compile(*loop));
    node = lastOp();
    // The loop is the third operation to take from a and the first to deliver to it, hence 3 on
    // one side and 1 on the other.
    ASSERT_EQ(3u, bufNode(a).getStateOutOps().getValues().size());
    EXPECT_EQ(node, bufNode(a).getStateOutOps().getValues().back().get());
    ASSERT_EQ(1u, bufNode(a).getStateInOps().getValues().size());
    EXPECT_EQ(node, bufNode(a).getStateInOps().getValues().back().get());
}

TEST_F(OperationCompile, SourceAndDisassemblyTakeProductJoints) {
    const auto out = buffer(), in = buffer(), out2 = buffer();
    const auto source = op<K::Source>();
    source->outBuf.set(ptr(out));
    source->product.set(ptr(product));
    EXPECT_EQ(std::vector<CompileMsg>{}, compile(*source));
    // The tests compare against this node, which the fixture made when it compiled the joint.
    Joint* joint = compiler.findNode<Joint>(product.get());
    auto* made = dynamic_cast<Source*>(lastOp());
    ASSERT_TRUE(made);
    EXPECT_EQ(joint, made->getStateProduct().getValue().get());

    const auto d = op<K::Disassembly>();
    d->inBuf.set(ptr(in));
    d->outBufs.add(ptr(out));
    d->outBufs.add(ptr(out2));
    // The same joint may stand for both outputs. Two entries match the two output buffers, and the
    // node keeps both instead of merging them.
    d->products.add(ptr(product));
    d->products.add(ptr(product));
    EXPECT_EQ(std::vector<CompileMsg>{}, compile(*d));
    auto* split = dynamic_cast<Disassembly*>(lastOp());
    ASSERT_TRUE(split);
    EXPECT_EQ((std::vector<PtrT<Joint>>{PtrT<Joint>(joint), PtrT<Joint>(joint)}),
              split->getStateProducts().getValues());
}

TEST_F(OperationCompile, AssemblyTakesEveryIndexInRange) {
    // Runs through 0, 1 and 2, the whole range for three inputs. The values on either side, -1 and
    // 3, are in the table of faults.
    for (int v = 0; v < 3; ++v) {
        const auto a = op<K::Assembly>();
        for (int i = 0; i < 3; ++i) a->inBufs.add(ptr(buffer()));
        a->outBuf.set(ptr(buffer()));
        a->inBufOut.set(v);
        EXPECT_EQ(std::vector<CompileMsg>{}, compile(*a));
        auto* node = dynamic_cast<Assembly*>(lastOp());
        ASSERT_TRUE(node);
        // The model field is signed and the node's state unsigned, hence the conversion.
        EXPECT_EQ(unsigned(v), node->getStateInBufOut().getValue());
    }
}

// One row gives a type and a value text, followed by what their compile must leave behind. Whether
// a node is made and how many errors are counted are separate columns, since a faulty value can
// still leave a node.
struct SetValueRow {
    const char* type;
    const char* value;
    bool made;
    // This column and those for the state are not read when no node is expected.
    TypeId id;
    bool array;
    std::uint32_t numErrors;
    /// The type of the state "value"; empty for none.
    const char* stateType;
    /// Its first value, for a double.
    double first;
    // Whether the state is tied to the expression in the value text. An empty text or one that
    // cannot be parsed leaves it unbound.
    bool bound;
};

TEST_F(OperationCompile, SetValueNodes) {
    // For example, "(1 +" breaks off in the middle: one error, but the node is made and its value
    // stays 0 and unbound. An unknown type name gives no node at all. The tuple type lies between
    // the two: the node exists, but has no value state.
    const SetValueRow rows[] = {
        {"double", "", true, TypeIdDouble, false, 0, "double", 0, false},
        {"double[]", "", true, TypeIdDouble, true, 0, "double[]", 0, false},
        {"double[]", "[double: 1.5, 2.5]", true, TypeIdDouble, true, 0, "double[]", 0, true},
        {"double", "(1 +", true, TypeIdDouble, false, 1, "double", 0, false},
        {"double", "3", true, TypeIdDouble, false, 0, "double", 3, true},
        {"nosuchtype", "1", false, TypeIdDouble, false, 1, nullptr, 0, false},
        {"( int32, double )", "", true, TypeIdTuple, false, 1, nullptr, 0, false},
    };
    for (const SetValueRow& row : rows) {
        SCOPED_TRACE(std::string(row.type) + " = " + row.value);
        const auto s = op<K::SetValue>();
        s->inBuf.set(ptr(buffer()));
        s->outBuf.set(ptr(buffer()));
        s->type.set(row.type);
        s->value.set(row.value);
        s->state.set("speed");
        const std::uint64_t before = numOps();
        // Taken after the two buffers were made, because each of them reports errors of its own
        // for its missing operations. The counter is never reset, so the row looks at the
        // difference.
        const std::uint32_t errorsBefore = sink.errors.getNum();
        compile(*s);
        EXPECT_EQ(row.numErrors, sink.errors.getNum() - errorsBefore);
        // Has to stop the test on a mismatch, since lastOp() would otherwise give the node of an
        // earlier row.
        ASSERT_EQ(before + (row.made ? 1 : 0), numOps());
        if (!row.made) continue;
        auto* node = dynamic_cast<SetValue*>(lastOp());
        ASSERT_TRUE(node);
        EXPECT_EQ(row.id, node->getValueType());
        EXPECT_EQ(row.array, node->isArray());
        EXPECT_EQ("speed", node->getStateState().getValue());
        // The value state is looked up by its key because its class depends on the type in the
        // row, and it may not exist.
        const auto it = node->getStates().find(SetValue::StateValue);
        if (!row.stateType) {
            EXPECT_EQ(node->getStates().end(), it);
            continue;
        }
        ASSERT_NE(node->getStates().end(), it);
        EXPECT_EQ(row.stateType, it->second->getType().getText());
        // The cast tells the two shapes apart: it gives null for an array state, which is then
        // handled below. Only the scalar branch compares the first value.
        if (const auto* scalar = dynamic_cast<const StateT<TypePrimT<TypeIdDouble>>*>(it->second)) {
            EXPECT_EQ(row.bound, scalar->isBoundToExpr());
            EXPECT_EQ(row.first, scalar->getValue());
        } else {
            const auto* array = dynamic_cast<const StateArrayT<TypePrimT<TypeIdDouble>>*>(it->second);
            ASSERT_TRUE(array);
            EXPECT_EQ(row.bound, array->isBoundToExpr());
        }
    }
}

TEST_F(OperationCompile, ASetValueWhoseValueFailsWhileItIsWorkedOutIsReportedAtItsPlace) {
    // A built-in's body stands in no text: its error is the operation's.
    // The manager's library is registered by a compile of its own.
    const RefT<K::Project> empty(new K::Project());
    manager.compile(*empty, sink.errors, sink.progress);
    // The first text depends on the simulation time, which is not known while compiling. The
    // second asks for a state of a node that is none, and the third works on a double list without
    // elements. All three can be parsed and fail only when they are evaluated.
    const std::pair<const char*, const char*> rows[] = {
        {"getTime() > 0 ? 1.0 : 2.0", "Expression not compile-time computable!"},
        {"hasState(none, \"a\") ? 1.0 : 2.0", "Node not existing!"},
        {"^[double: ]", "Out of range!"},
    };
    for (const auto& [value, text] : rows) {
        SCOPED_TRACE(value);
        const auto s = op<K::SetValue>();
        s->inBuf.set(ptr(buffer()));
        s->outBuf.set(ptr(buffer()));
        s->type.set("double");
        s->value.set(value);
        s->state.set("speed");
        sink.msgs.clear();
        compile(*s);
        // Has to stop the test on a mismatch, as the next two lines read the first message.
        ASSERT_EQ(1u, sink.msgs.size());
        EXPECT_EQ(s.get(), sink.msgs[0].object);
        EXPECT_EQ(text, sink.msgs[0].text);
    }
}

} // namespace
} // namespace Ko::Tesu::Sim

namespace Ko::Tesu::Sim {
namespace {

// Unlike the tests above, this one compiles the whole project through the manager and then steps
// it, so it covers the way from the model to the first evaluation.
TEST(OperationQueue, CompiledOperationsRunInTheFirstStep) {
    TestManager manager;
    RefT<K::Project> project(new K::Project());
    RefT<K::Body> base(new K::Body());
    base->role.set(1);
    base->fix.set(true);
    project->bodies.add(ptr(base));
    RefT<K::Buffer> a(new K::Buffer()), b(new K::Buffer());
    for (const auto& x : {a, b}) {
        x->resource.set(ptr(base));
        project->buffers.add(ptr(x));
    }
    // One transfer runs from a to b and the other back, so each buffer has an operation on either
    // side. The expected error count of zero depends on that.
    RefT<K::Transfer> transfer(new K::Transfer()), back(new K::Transfer());
    transfer->inBuf.set(ptr(a));
    transfer->outBuf.set(ptr(b));
    back->inBuf.set(ptr(b));
    back->outBuf.set(ptr(a));
    for (const auto& t : {transfer, back}) project->operations.add(ptr(t));
    CompileSink sink;
    manager.compile(*project, sink.errors, sink.progress);
    EXPECT_EQ(0u, sink.errors.getNum());
    const auto& ops = std::as_const(manager.getProject()).getOps();
    ASSERT_EQ(2u, ops.getNum());
    // Compiling alone must queue both operations, before any step has run. The walk follows the
    // list until the next pointer is null.
    for (const Operation* op = ops.getFirst().get(); op; op = op->getNext().get()) EXPECT_TRUE(op->isQueued());
    manager.step();
    // With nothing to move, each was evaluated and left its queue.
    for (const Operation* op = ops.getFirst().get(); op; op = op->getNext().get()) EXPECT_FALSE(op->isQueued());
}

} // namespace
} // namespace Ko::Tesu::Sim
