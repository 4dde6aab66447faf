#include <koTesuSim/flow/Buffer.h>
#include <koTesuKest/automation/Buffer.h>
#include <koTesuKest/automation/BuiltInStatesDB.h>

namespace Ko::Tesu::Sim {

const char* const Buffer::StateInOps = "inOps";
const char* const Buffer::StateMatL = "matL";
const char* const Buffer::StateOutOps = "outOps";
const char* const Buffer::StateProduct = "product";
const char* const Buffer::StateResource = "resource";

Buffer::Buffer(Project& project, const SrcRef& srcRef, const std::string& id, const std::string& name)
    : Node(project, srcRef, id, name) {}

Buffer::~Buffer() = default;

TypeId Buffer::getTypeId() const { return TypeId(26); }

void Buffer::initBuiltInStatesDB() {
    // Set once every entry is in; a registration that throws runs again
    // at the next call.
    static const bool done = [] {
        Node::initBuiltInStatesDB(Ko::Tesu::Kest::Buffer::classInfo);
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::Buffer::classInfo, Buffer::StateResource, "body");
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::Buffer::classInfo, Buffer::StateMatL, "mat4x4");
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::Buffer::classInfo, Buffer::StateInOps, "operation[]");
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::Buffer::classInfo, Buffer::StateOutOps, "operation[]");
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::Buffer::classInfo, Buffer::StateProduct, "joint");
        return true;
    }();
    (void)done;
}

} // namespace Ko::Tesu::Sim
