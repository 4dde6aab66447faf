#include <koTesuSim/flow/Operation.h>
#include <koTesuSim/flow/Operations.h>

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
        Operation::initBuiltInStatesDB();
        // The model has no record of this class yet.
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
        Operation::initBuiltInStatesDB();
        // The model has no record of this class yet.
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
        Operation::initBuiltInStatesDB();
        // The model has no record of this class yet.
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
        Operation::initBuiltInStatesDB();
        // The model has no record of this class yet.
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
        Operation::initBuiltInStatesDB();
        // The model has no record of this class yet.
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
        Operation::initBuiltInStatesDB();
        // The model has no record of this class yet.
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
        Operation::initBuiltInStatesDB();
        // The model has no record of this class yet.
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
        Operation::initBuiltInStatesDB();
        // The model has no record of this class yet.
        return true;
    }();
    (void)done;
}

} // namespace Ko::Tesu::Sim
