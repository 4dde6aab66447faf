/*
 * Presents one simulation node as a Kest object whose fields carry the node's type, id, name and
 * source object. The constructors copy the values and then connect to the node's signals; from
 * then on a changed id or name is written through to its field. When the node is deleted, the
 * object stays behind with empty fields and no connections. A null node is allowed and gives such
 * an empty object from the start.
 */
#include "koTesuSimGUI/SimNode.h"

#include <koTesuSim/core/SrcRef.h>
#include <koTesuSim/core/TypeId.h>

namespace Ko::Tesu::Kest {

// Constant-initialised: the base record lives in another library.
constinit const Ko::Kest::ClassInfo SimNode::classInfo{&Ko::Kest::Object::classInfo, "TesuSimNode"};
const char* const SimNode::FieldType = "type";
const char* const SimNode::FieldExactType = "exactType";
const char* const SimNode::FieldId = "id";
const char* const SimNode::FieldName = "name";
const char* const SimNode::FieldObject = "object";

namespace {

/// Bit 0: modification tracking of model files skips the fields.
constexpr std::uint32_t SimNodeFieldFlags = Ko::Kest::Field::FlagTransient;

// The source object may be absent even when the node exists.
PtrT<Ko::Kest::Object> sourceObjectOf(const Ko::Tesu::Sim::Node* node) {
    return node ? PtrT<Ko::Kest::Object>(node->getSrcRef().object) : PtrT<Ko::Kest::Object>();
}

} // namespace

SimNode::SimNode(const RefT<Ko::Tesu::Sim::Node>& node)
    : Object(0),
      fieldType(*this, FieldType, SimNodeFieldFlags,
                node ? std::string(Ko::getText(node->getTypeId())) : std::string()),
      fieldExactType(*this, FieldExactType, SimNodeFieldFlags, std::string()),
      fieldId(*this, FieldId, SimNodeFieldFlags, node ? node->getStateId().getValue() : std::string()),
      fieldName(*this, FieldName, SimNodeFieldFlags, node ? node->getStateName().getValue() : std::string()),
      fieldObject(*this, FieldObject, SimNodeFieldFlags, sourceObjectOf(node.get())),
      ptrSimNode(node) {
    init(node);
}

// Takes over the field values, but not the connections: those call back into `src`, so init()
// makes new ones for this object. If `src` has already lost its node, the reference is null and
// nothing is connected.
SimNode::SimNode(const SimNode& src)
    : Object(src),
      fieldType(*this, src.fieldType),
      fieldExactType(*this, src.fieldExactType),
      fieldId(*this, src.fieldId),
      fieldName(*this, src.fieldName),
      fieldObject(*this, src.fieldObject),
      ptrSimNode(src.ptrSimNode) {
    init(RefT<Ko::Tesu::Sim::Node>(ptrSimNode));
}

// The connected lambdas hold a plain `this`, so no signal may reach them once the object is gone.
SimNode::~SimNode() {
    connectionDelete.disconnect();
    connectionIdSet.disconnect();
    connectionNameSet.disconnect();
}

const Ko::Kest::ClassInfo& SimNode::getClassInfo() const { return classInfo; }

void SimNode::init(const RefT<Ko::Tesu::Sim::Node>& node) {
    if (!node) return;
    connectionDelete = node->sigDelete.connect([this](const SigVoidData& sig) { onPtrSimNodeSigDelete(sig); });
    connectionIdSet = node->getStateId().sigSet.connect([this](const SigVoidData& sig) { onPtrSimNodeIdSigSet(sig); });
    connectionNameSet =
        node->getStateName().sigSet.connect([this](const SigVoidData& sig) { onPtrSimNodeNameSigSet(sig); });
}

void SimNode::onPtrSimNodeIdSigSet(const SigVoidData&) {
    if (const Ko::Tesu::Sim::Node* node = ptrSimNode.get()) fieldId.set(node->getStateId().getValue());
}

void SimNode::onPtrSimNodeNameSigSet(const SigVoidData&) {
    if (const Ko::Tesu::Sim::Node* node = ptrSimNode.get()) fieldName.set(node->getStateName().getValue());
}

// Connections and pointer go before the fields are emptied, so nothing that reacts to the field
// changes can still reach the dying node through this object.
void SimNode::onPtrSimNodeSigDelete(const SigVoidData&) {
    connectionDelete.disconnect();
    connectionIdSet.disconnect();
    connectionNameSet.disconnect();
    ptrSimNode = PtrT<Ko::Tesu::Sim::Node>();
    fieldType.set(std::string());
    fieldExactType.set(std::string());
    fieldId.set(std::string());
    fieldName.set(std::string());
    fieldObject.set(PtrT<Ko::Kest::Object>());
}

} // namespace Ko::Tesu::Kest
