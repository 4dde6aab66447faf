// The operations of the material flow: assembly, disassembly, pick, place,
// sink, source, transfer and set value.
#include <koTesuSim/flow/Operation.h>
#include <koTesuSim/flow/Operations.h>
#include <koTesuKest/automation/BuiltInStatesDB.h>
#include <koTesuKest/automation/Operation.h>

namespace Ko::Tesu::Sim {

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
