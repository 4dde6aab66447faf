#include <koTesuSim/kinematics/Joint.h>
#include <koTesuKest/automation/BuiltInStatesDB.h>
#include <koTesuKest/kinematics/Joint.h>

namespace Ko::Tesu::Sim {

const char* const Joint::StateBody1 = "body1";
const char* const Joint::StateBody2 = "body2";
const char* const Joint::StateLockMat1 = "lockMat1";
const char* const Joint::StateLockMat2 = "lockMat2";
const char* const Joint::StateMat = "mat";
const char* const Joint::StateRole = "role";

Joint::Joint(Project& project, const SrcRef& srcRef, const std::string& id, const std::string& name)
    : Node(project, srcRef, id, name) {}

Joint::~Joint() = default;

TypeId Joint::getTypeId() const { return TypeId(24); }

void Joint::initBuiltInStatesDB() {
    // Set once every entry is in; a registration that throws runs again
    // at the next call.
    static const bool done = [] {
        Node::initBuiltInStatesDB(Ko::Tesu::Kest::Joint::classInfo);
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::Joint::classInfo, Joint::StateBody1, "body");
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::Joint::classInfo, Joint::StateBody2, "body");
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::Joint::classInfo, Joint::StateRole, "int32");
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::Joint::classInfo, Joint::StateLockMat1, "bool");
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::Joint::classInfo, Joint::StateLockMat2, "bool");
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::Joint::classInfo, Joint::StateMat, "mat4x4");
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::Joint::classInfo, Node::StateOrigin, "joint");
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::Joint::classInfo, Node::StateInstance, "uint32");
        return true;
    }();
    (void)done;
}

} // namespace Ko::Tesu::Sim
