// Operations: the nodes of the material flow that move products between
// buffers, entered in the operation lists of their buffers.
#include <koTesuSim/manager/Compiler.h>

#include <koTesuKest/automation/Buffer.h>
#include <koTesuKest/automation/Operation.h>
#include <koTesuKest/kinematics/Joint.h>
#include <koTesuKest/model/Project.h>
#include <koTesuSim/flow/Buffer.h>
#include <koTesuSim/flow/operations/Assembly.h>
#include <koTesuSim/flow/operations/Disassembly.h>
#include <koTesuSim/flow/operations/PickPlace.h>
#include <koTesuSim/flow/operations/Sink.h>
#include <koTesuSim/flow/operations/Source.h>
#include <koTesuSim/flow/operations/Transfer.h>
#include <koTesuSim/kinematics/Joint.h>
#include <koTesuSim/manager/CompileMessages.h>
#include <koUtil/Error.h>
#include <koUtil/ErrorManager.h>
#include <koUtil/LocText.h>

namespace Ko::Tesu::Sim {

// Turns one buffer link of an operation into the buffer's node, or returns null. The index is used
// only for messages about list entries, when inList is true.
Buffer* Compiler::resolveOpBuffer(const Kest::Operation& op, const char* field, const Kest::Buffer* model,
                                  std::uint64_t index, bool inList) {
    if (!model) {
        reportError(makeSrcRef(op), inList ? compose(getLocText(_ErrorField_1_Index_2_NotConnected), field, index)
                                           : compose(getLocText(_ErrorField_1_NotConnected), field));
        return nullptr;
    }
    // Has to come before the lookup: compileBuffer makes no node for a disabled buffer, so the
    // lookup would fail without telling the user why.
    if (model->disable.get()) {
        if (inList) {
            reportError(makeSrcRef(op), compose(getLocText(_ErrorField_1_Index_2_Connected_3_Disabled), field, index,
                                                model->getClassInfo().name));
            reportNote(makeSrcRef(*model), getLocText(_InfoDisabled));
        } else {
            reportDisabled(op, field, *model);
        }
        return nullptr;
    }
    // Null if the buffer is enabled but got no node, for example because of a bad resource. The
    // caller counts that as a failure, though no further message is given here.
    return findNode<Buffer>(model);
}

// Resolves one side of an operation and returns the number of links that failed. Failed links are
// left out of the result, so positions in it match those in the model only when the count is zero.
std::uint64_t Compiler::resolveOpBuffers(const Kest::Operation& op, const char* field, const char* listField,
                                         std::vector<PtrT<Buffer>>& buffers) {
    std::uint64_t failures = 0;
    // The operation's class decides whether a side is a single link or a list, and the field found
    // tells which. If neither exists the result is zero failures and no buffers, so an operation
    // without that side still compiles.
    if (const PtrT<Kest::FieldPtrDblLinkT<Kest::Buffer>> link =
            op.findField<Kest::FieldPtrDblLinkT<Kest::Buffer>>(field)) {
        // The zero is a filler, since a single link is reported without an index.
        if (Buffer* b = resolveOpBuffer(op, field, link->get().get(), 0, false))
            buffers.emplace_back(b);
        else
            ++failures;
    } else if (const PtrT<Kest::MFieldPtrDblLinkT<Kest::Buffer>> list =
                   op.findField<Kest::MFieldPtrDblLinkT<Kest::Buffer>>(listField)) {
        buffers.reserve(list->getNum());
        // With three entries and the middle one unconnected, index 1 is reported, two buffers are
        // added and one failure is counted. An empty list counts no failure; makeOperation and its
        // helpers check for that where a buffer is required.
        for (std::uint64_t i = 0; i < list->getNum(); ++i) {
            if (Buffer* b = resolveOpBuffer(op, listField, list->get(i).get(), i, true))
                buffers.emplace_back(b);
            else
                ++failures;
        }
    }
    return failures;
}

// Needs the buffers compiled first, as their nodes are looked up here and their operation lists
// are extended.
void Compiler::compileOperation(Kest::Operation& op) {
    if (op.disable.get()) return;
    std::vector<PtrT<Buffer>> inBufs, outBufs;
    // Both sides are resolved, so that one compile tells of every bad link.
    std::uint64_t failures = resolveOpBuffers(op, Kest::Operation::FieldInBuf, Kest::Operation::FieldInBufs, inBufs);
    failures += resolveOpBuffers(op, Kest::Operation::FieldOutBuf, Kest::Operation::FieldOutBufs, outBufs);
    // One bad link is enough to drop the operation. The code behind this line relies on it: a
    // single link that did not fail has left exactly one buffer, so front() may be used on that
    // side.
    if (failures) return;

    const RefT<Operation> node = makeOperation(op, inBufs, outBufs);
    if (!node) return;
    // The directions swap. An operation takes products out of its input buffer, so it belongs to
    // that buffer's outgoing operations, and it is an incoming operation of its output buffer.
    for (const auto& [list, in] : {std::pair{&inBufs, true}, {&outBufs, false}})
        for (const PtrT<Buffer>& b : *list) {
            auto& state = in ? b->getStateOutOps() : b->getStateInOps();
            // The list is copied, extended and set again as a new value at the current step.
            // Starting from the present values keeps the operations entered before: a buffer
            // shared by two operations ends up with both, in compile order.
            std::vector<PtrT<Operation>> ops = state.getValues();
            ops.emplace_back(node.get());
            state.set(manager.getStep(), ops);
        }
}

// Builds the node for the operation's class from buffers that have all been resolved. Returns null
// if a check fails or the class is not handled, and the caller then leaves the buffers' lists as
// they are.
RefT<Operation> Compiler::makeOperation(Kest::Operation& op, const std::vector<PtrT<Buffer>>& inBufs,
                                        const std::vector<PtrT<Buffer>>& outBufs) {
    Project& sim = manager.getProject();
    const SrcRef src = makeSrcRef(op);
    const std::string& id = op.id.get();
    const std::string& name = op.name.get();
    switch (op.getClassId()) {
        case Kest::ClassId::Assembly: return makeAssembly(static_cast<Kest::Assembly&>(op), inBufs, outBufs);
        case Kest::ClassId::Disassembly: return makeDisassembly(static_cast<Kest::Disassembly&>(op), inBufs, outBufs);
        case Kest::ClassId::Pick: {
            // An empty list passes the link resolution without a message, so it is caught here and
            // reported as entry 0, the first one missing.
            if (inBufs.empty()) {
                reportError(src,
                            compose(getLocText(_ErrorField_1_Index_2_NotConnected), Kest::Operation::FieldInBufs, 0));
                return RefT<Operation>();
            }
            const auto& pick = static_cast<const Kest::Pick&>(op);
            return RefT<Operation>(
                new Pick(sim, src, id, name, inBufs, outBufs.front(), pick.threshold.get(), pick.mount.get()));
        }
        case Kest::ClassId::Place: {
            // The mirror of the check for Pick: here the outputs are the list, and the input is a
            // single link.
            if (outBufs.empty()) {
                reportError(src,
                            compose(getLocText(_ErrorField_1_Index_2_NotConnected), Kest::Operation::FieldOutBufs, 0));
                return RefT<Operation>();
            }
            const auto& place = static_cast<const Kest::Place&>(op);
            return RefT<Operation>(
                new Place(sim, src, id, name, inBufs.front(), outBufs, place.threshold.get(), place.mount.get()));
        }
        case Kest::ClassId::SetValue: return makeSetValue(static_cast<Kest::SetValue&>(op), inBufs, outBufs);
        // A sink has no use for output buffers, so they are not looked at.
        case Kest::ClassId::Sink: return RefT<Operation>(new Sink(sim, src, id, name, inBufs.front()));
        case Kest::ClassId::Source: {
            const auto& source = static_cast<const Kest::Source&>(op);
            const RefT<Kest::Joint> product(source.product.get().get());
            // A joint of another project counts as not connected, because the nodes made here
            // stand for objects of the project being compiled.
            if (!product || product->getProject().get() != &project) {
                reportError(src, compose(getLocText(_ErrorField_1_NotConnected), Kest::Source::FieldProduct));
                return RefT<Operation>();
            }
            Joint* joint = findNode<Joint>(product.get());
            if (!joint) return RefT<Operation>();
            return RefT<Operation>(
                new Source(sim, src, id, name, outBufs.front(), PtrT<Joint>(joint), source.mount.get()));
        }
        case Kest::ClassId::Transfer:
            return RefT<Operation>(new Transfer(sim, src, id, name, inBufs.front(), outBufs.front(),
                                                static_cast<const Kest::Transfer&>(op).mount.get()));
        // The caller drops the operation without a message.
        default: return RefT<Operation>();
    }
}

RefT<Operation> Compiler::makeAssembly(const Kest::Assembly& op, const std::vector<PtrT<Buffer>>& inBufs,
                                       const std::vector<PtrT<Buffer>>& outBufs) {
    const std::uint64_t n = inBufs.size();
    // An assembly joins at least two inputs. The number of inputs present is also the index of the
    // first one missing: with one buffer, entry 1 is reported.
    if (n < 2) {
        reportError(makeSrcRef(op),
                    compose(getLocText(_ErrorField_1_Index_2_NotConnected), Kest::Operation::FieldInBufs, n));
        return RefT<Operation>();
    }
    const std::int32_t v = op.inBufOut.get();
    // Sign extension makes a negative index out of range as well.
    if (std::uint64_t(std::int64_t(v)) >= n) {
        const std::string range = compose(getLocText(_Error_1_OutOfRange_2_3), v, 0, n - 1);
        reportError(makeSrcRef(op),
                    compose(getLocText(_ErrorField_1_WrongValue_2_Text_3), Kest::Assembly::FieldInBufOut, v, range));
        return RefT<Operation>();
    }
    // The index was checked above, so the conversion to unsigned keeps its value.
    return RefT<Operation>(new Assembly(manager.getProject(), makeSrcRef(op), op.id.get(), op.name.get(), inBufs,
                                        outBufs.front(), unsigned(v), op.mount.get(), op.mountSub.get()));
}

// Checks the whole product list before deciding, so that several bad entries are told of in one
// compile. The node is built only when each product joint has been accepted.
RefT<Operation> Compiler::makeDisassembly(const Kest::Disassembly& op, const std::vector<PtrT<Buffer>>& inBufs,
                                          const std::vector<PtrT<Buffer>>& outBufs) {
    using KD = Kest::Disassembly;
    // Taken before the checks so that only errors added by this operation block it, not those of
    // objects compiled earlier.
    const std::uint32_t numErrors = errors.getNum();
    if (outBufs.empty()) {
        reportError(makeSrcRef(op),
                    compose(getLocText(_ErrorField_1_Index_2_NotConnected), Kest::Operation::FieldOutBufs, 0));
        return RefT<Operation>();
    }
    const SrcRef src = makeSrcRef(op, KD::FieldProducts);
    const std::uint64_t n = op.products.getNum();
    // Two products with three output buffers are reported here. The loop still runs to find faults
    // in the single products, and the error count stops the build at the end.
    if (op.outBufs.getNum() != n) reportError(src, getLocText(_ErrorDisassmblyNumProducts));
    std::vector<PtrT<Joint>> products;
    products.reserve(n);
    for (std::uint64_t i = 0; i < n; ++i) {
        // An entry that is null or not a joint becomes null by the cast and is reported as not
        // connected.
        const RefT<Kest::Joint> model(dynamic_cast<Kest::Joint*>(op.products.get(i).get()));
        if (!model || model->getProject().get() != &project) {
            reportError(src, compose(getLocText(_ErrorField_1_Index_2_NotConnected), KD::FieldProducts, i));
            continue;
        }
        // Tested before the lookup, because a joint without a node is passed over below without a
        // message.
        if (model->disable.get()) {
            reportError(src, compose(getLocText(_ErrorField_1_Index_2_Connected_3_Disabled), KD::FieldProducts, i,
                                     model->getClassInfo().name));
            continue;
        }
        Joint* joint = findNode<Joint>(model.get());
        // Left out, the entry stops the build below: the last output buffer
        // would never get a part. The joint's own compile has reported why.
        if (!joint) continue;
        // Only a joint whose role is product prototype can stand for a part that comes out of the
        // disassembly.
        if (joint->getStateRole().getValue() != RoleProductProto) {
            reportError(src, compose(getLocText(_ErrorField_1_Index_2_WrongValueText_3), KD::FieldProducts, i,
                                     getLocText(_ErrorNoProductProto)));
            continue;
        }
        products.emplace_back(joint);
    }
    // Both tests are needed. The first sees the reported faults, the second an entry left out
    // silently: of three products one without a node leaves two, and nothing is built although no
    // error was added here.
    if (errors.getNum() != numErrors || products.size() != n) return RefT<Operation>();
    return RefT<Operation>(new Disassembly(manager.getProject(), makeSrcRef(op), op.id.get(), op.name.get(),
                                           inBufs.front(), outBufs, products, op.mount.get(), op.mountSub.get()));
}

} // namespace Ko::Tesu::Sim
