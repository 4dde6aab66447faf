// Ko::Tesu::Kest::SimNode: a simulation node shown as an object of the
// object-field model, so that object trees, views, labels and the XML writer
// show it like any model object.
//
//     RefT<SimNode> object(new SimNode(RefT<Sim::Node>(node)));
//     object->fieldName.get();   // follows renames of the node
//
// The object follows the node while it lives: a new identifier or name is
// copied at once, and when the node is destroyed every field is emptied. It
// never keeps the node alive.
//
// Threads. The object has no lock of its own: its handlers run on the thread
// that changes or destroys the node. Make one only for a node of the
// viewer's own project image (which the GUI thread refreshes), never for a
// node of the simulation project or of a shared image, and use it on the GUI
// thread.
#pragma once

#include <koKest/FieldT.h>
#include <koKest/Object.h>
#include <koTesuSim/core/Node.h>
#include <koUtil/Signal.h>

namespace Ko::Tesu::Kest {

class SimNode : public Ko::Kest::Object {
public:
    /// "TesuSimNode", below the object-field Object.
    static const Ko::Kest::ClassInfo classInfo;
    static const char* const FieldType;      //!< "type"
    static const char* const FieldExactType; //!< "exactType"
    static const char* const FieldId;        //!< "id"
    static const char* const FieldName;      //!< "name"
    static const char* const FieldObject;    //!< "object"

    /// Shows `node`; an empty reference gives empty fields that never change.
    explicit SimNode(const RefT<Ko::Tesu::Sim::Node>& node = RefT<Ko::Tesu::Sim::Node>());
    /// The same fields, following the same node on connections of its own.
    SimNode(const SimNode& src);
    SimNode& operator=(const SimNode&) = delete;
    ~SimNode() override;

    const Ko::Kest::ClassInfo& getClassInfo() const override;
    /// The node shown; null once it was destroyed.
    const PtrT<Ko::Tesu::Sim::Node>& get() const noexcept { return ptrSimNode; }

    Ko::Kest::FieldString fieldType;      //!< the text of the node's type id
    Ko::Kest::FieldString fieldExactType; //!< always empty
    Ko::Kest::FieldString fieldId;        //!< the node's identifier
    Ko::Kest::FieldString fieldName;      //!< the node's name
    Ko::Kest::FieldPtr fieldObject;       //!< the model object the node was compiled from

private:
    void init(const RefT<Ko::Tesu::Sim::Node>& node);
    void onPtrSimNodeSigDelete(const SigVoidData& sig);
    void onPtrSimNodeIdSigSet(const SigVoidData& sig);
    void onPtrSimNodeNameSigSet(const SigVoidData& sig);

    PtrT<Ko::Tesu::Sim::Node> ptrSimNode;
    Signal::Connection connectionDelete;
    Signal::Connection connectionIdSet;
    Signal::Connection connectionNameSet;
};

} // namespace Ko::Tesu::Kest
