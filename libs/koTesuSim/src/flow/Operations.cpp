// The operations of the material flow: assembly, disassembly, pick, place,
// sink, source, transfer and set value.
#include <koTesuSim/flow/Operation.h>
#include <koTesuSim/flow/Operations.h>
#include <koTesuKest/automation/BuiltInStatesDB.h>
#include <koTesuKest/automation/Operation.h>

namespace Ko::Tesu::Sim {

const char* const Assembly::StateInBufOut = "inBufOut";
const char* const Assembly::StateMountSub = "mountSub";

Assembly::Assembly(Project& project, const SrcRef& srcRef, const std::string& id, const std::string& name)
    : CondOp(project, srcRef, id, name) {}

Assembly::~Assembly() = default;

void Assembly::initBuiltInStatesDB() {
    // Set once every entry is in; a registration that throws runs again
    // at the next call.
    static const bool done = [] {
        CondOp::initBuiltInStatesDB(Ko::Tesu::Kest::Assembly::classInfo);
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::Assembly::classInfo, Operation::StateInBufs, "buffer[]");
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::Assembly::classInfo, Operation::StateOutBuf, "buffer");
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::Assembly::classInfo, Assembly::StateInBufOut, "uint32");
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::Assembly::classInfo, Operation::StateMount, "bool");
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::Assembly::classInfo, Assembly::StateMountSub, "bool");
        return true;
    }();
    (void)done;
}

const char* const Disassembly::StateMountSub = "mountSub";
const char* const Disassembly::StateProducts = "products";

Disassembly::Disassembly(Project& project, const SrcRef& srcRef, const std::string& id, const std::string& name)
    : CondOp(project, srcRef, id, name) {}

Disassembly::~Disassembly() = default;

void Disassembly::initBuiltInStatesDB() {
    // Set once every entry is in; a registration that throws runs again
    // at the next call.
    static const bool done = [] {
        CondOp::initBuiltInStatesDB(Ko::Tesu::Kest::Disassembly::classInfo);
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::Disassembly::classInfo, Operation::StateInBuf, "buffer");
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::Disassembly::classInfo, Operation::StateOutBufs,
                                             "buffer[]");
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::Disassembly::classInfo, Disassembly::StateProducts,
                                             "joint[]");
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::Disassembly::classInfo, Operation::StateMount, "bool");
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::Disassembly::classInfo, Disassembly::StateMountSub,
                                             "bool");
        return true;
    }();
    (void)done;
}

const char* const Pick::StateDistance = "distance";
const char* const Pick::StateThreshold = "threshold";

Pick::Pick(Project& project, const SrcRef& srcRef, const std::string& id, const std::string& name)
    : CondOp(project, srcRef, id, name) {}

Pick::~Pick() = default;

void Pick::initBuiltInStatesDB() {
    // Set once every entry is in; a registration that throws runs again
    // at the next call.
    static const bool done = [] {
        CondOp::initBuiltInStatesDB(Ko::Tesu::Kest::Pick::classInfo);
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::Pick::classInfo, Operation::StateInBufs, "buffer[]");
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::Pick::classInfo, Operation::StateOutBuf, "buffer");
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::Pick::classInfo, Pick::StateThreshold, "double");
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::Pick::classInfo, Operation::StateMount, "bool");
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::Pick::classInfo, Pick::StateDistance, "double");
        return true;
    }();
    (void)done;
}

const char* const Place::StateDistance = "distance";
const char* const Place::StateThreshold = "threshold";

Place::Place(Project& project, const SrcRef& srcRef, const std::string& id, const std::string& name)
    : CondOp(project, srcRef, id, name) {}

Place::~Place() = default;

void Place::initBuiltInStatesDB() {
    // Set once every entry is in; a registration that throws runs again
    // at the next call.
    static const bool done = [] {
        CondOp::initBuiltInStatesDB(Ko::Tesu::Kest::Place::classInfo);
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::Place::classInfo, Operation::StateInBuf, "buffer");
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::Place::classInfo, Operation::StateOutBufs, "buffer[]");
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::Place::classInfo, Place::StateThreshold, "double");
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::Place::classInfo, Operation::StateMount, "bool");
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::Place::classInfo, Place::StateDistance, "double");
        return true;
    }();
    (void)done;
}

Sink::Sink(Project& project, const SrcRef& srcRef, const std::string& id, const std::string& name)
    : CondOp(project, srcRef, id, name) {}

Sink::~Sink() = default;

void Sink::initBuiltInStatesDB() {
    // Set once every entry is in; a registration that throws runs again
    // at the next call.
    static const bool done = [] {
        CondOp::initBuiltInStatesDB(Ko::Tesu::Kest::Sink::classInfo);
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::Sink::classInfo, Operation::StateInBuf, "buffer");
        return true;
    }();
    (void)done;
}

const char* const Source::StateProduct = "product";

Source::Source(Project& project, const SrcRef& srcRef, const std::string& id, const std::string& name)
    : CondOp(project, srcRef, id, name) {}

Source::~Source() = default;

void Source::initBuiltInStatesDB() {
    // Set once every entry is in; a registration that throws runs again
    // at the next call.
    static const bool done = [] {
        CondOp::initBuiltInStatesDB(Ko::Tesu::Kest::Source::classInfo);
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::Source::classInfo, Operation::StateOutBuf, "buffer");
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::Source::classInfo, Source::StateProduct, "joint");
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::Source::classInfo, Operation::StateMount, "bool");
        return true;
    }();
    (void)done;
}

Transfer::Transfer(Project& project, const SrcRef& srcRef, const std::string& id, const std::string& name)
    : CondOp(project, srcRef, id, name) {}

Transfer::~Transfer() = default;

void Transfer::initBuiltInStatesDB() {
    // Set once every entry is in; a registration that throws runs again
    // at the next call.
    static const bool done = [] {
        CondOp::initBuiltInStatesDB(Ko::Tesu::Kest::Transfer::classInfo);
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::Transfer::classInfo, Operation::StateInBuf, "buffer");
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::Transfer::classInfo, Operation::StateOutBuf, "buffer");
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::Transfer::classInfo, Operation::StateMount, "bool");
        return true;
    }();
    (void)done;
}

const char* const SetValue::StatePedantic = "pedantic";
const char* const SetValue::StateState = "state";
const char* const SetValue::StateValue = "value";

SetValue::SetValue(Project& project, const SrcRef& srcRef, const std::string& id, const std::string& name)
    : CondOp(project, srcRef, id, name) {}

SetValue::~SetValue() = default;

void SetValue::initBuiltInStatesDB() {
    // Set once every entry is in; a registration that throws runs again
    // at the next call.
    static const bool done = [] {
        CondOp::initBuiltInStatesDB(Ko::Tesu::Kest::SetValue::classInfo);
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::SetValue::classInfo, Operation::StateInBuf, "buffer");
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::SetValue::classInfo, Operation::StateOutBuf, "buffer");
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::SetValue::classInfo, Operation::StateMount, "bool");
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::SetValue::classInfo, SetValue::StateState, "string");
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::SetValue::classInfo, SetValue::StateValue, "");
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::SetValue::classInfo, SetValue::StatePedantic, "bool");
        return true;
    }();
    (void)done;
}

} // namespace Ko::Tesu::Sim
