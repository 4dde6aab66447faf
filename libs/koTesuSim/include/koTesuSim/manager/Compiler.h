// The project compiler: one run of Manager::compile, which turns the objects
// of a model project into the nodes of a simulation in fixed passes.
#pragma once

#include <koKest/MFieldT.h>
#include <koMath3d/Matrix4x4.h>
#include <koMath3d/Vector.h>
#include <koTesuKest/model/MFieldDblLink.h>
#include <koTesuSim/actionscript/Context.h>
#include <koTesuSim/core/Error.h>
#include <koTesuSim/core/SrcRef.h>
#include <koTesuSim/core/TypeId.h>
#include <koTesuSim/flow/CtrlTrackConnect.h>
#include <koTesuSim/kinematics/Role.h>
#include <koTesuSim/kinematics/Track.h>
#include <koTesuSim/manager/Manager.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Ko {
class ErrorManager;
class Progress;
} // namespace Ko

namespace Ko::Tesu::Kest {
class Action;
class ActionScript;
class Body;
class BodyProto;
class Buffer;
class Class;
class Ctrl;
class CtrlTrackConnect;
class Joint;
class Object;
class Operation;
class Assembly;
class Disassembly;
class SetValue;
class State;
class TrackEnd;
class Track;
class Project;
class PortDrv;
class Sensor;
} // namespace Ko::Tesu::Kest

namespace Ko::Tesu::Sim {

class Body;
class Buffer;
class Ctrl;
class Joint;
class Object;
class Operation;
class PortDrv;
class Type;

namespace detail {
class ValueCache;
}

/// Whether `text` can name a define: an ASCII letter or "_", then ASCII
/// letters, digits or "_".
bool isIdentifier(const std::string& text) noexcept;

/// One compile of a model project into a manager. Errors in the model are
/// added to `errors` at the object concerned and the compile goes on; the
/// object gets no node then. Warnings and notes only go to the error
/// manager's log. Every compile function is a member, so that a test can
/// run one of them on a compiler whose `nodes` it filled.
class Compiler {
public:
    using NodeMap = ActionScript::Context::NodeMap;
    using DefineMap = ActionScript::Context::DefineMap;

    /// Takes the manager's next step: the states set while compiling carry
    /// it.
    Compiler(Manager& manager, Ko::Tesu::Kest::Project& project, const Manager::CompileFunc& hook, ErrorManager& errors,
             Progress& progress);
    Compiler(const Compiler&) = delete;
    Compiler& operator=(const Compiler&) = delete;
    ~Compiler();

    Manager& manager;
    Ko::Tesu::Kest::Project& project;
    /// The caller's compile function; asked first for every port driver.
    Manager::CompileFunc hook;
    ErrorManager& errors;
    Progress& progress;
    /// Every model object that became a node, with its node. An object that
    /// is absent, or whose entry is null, counts as not compiled.
    NodeMap nodes;

    /// All passes, in order. Throws ErrorVCDEps_1 for an invalid collision
    /// distance and lets through what the called services throw (Ko::Abort
    /// among them); what was compiled before stays in the manager.
    void run();

    // Common steps.

    /// The reference to `object` as a whole (`field` empty) or to one of its
    /// fields.
    static SrcRef makeSrcRef(const Ko::Kest::Object& object, std::string field = std::string());
    /// Adds an error of `text` at `srcRef` to `errors`.
    void reportError(const SrcRef& srcRef, const std::string& text);
    /// Logs a warning of `text` at `srcRef` into the error manager's log.
    void reportWarning(const SrcRef& srcRef, const std::string& text);
    /// Logs a note of `text` at `srcRef` at the info level.
    void reportNote(const SrcRef& srcRef, const std::string& text);
    /// The model role as a simulation role: 1 is a resource, 2 a product; 0
    /// is reported as a missing role at `object`; 0 for anything else.
    Role toRole(int role, const Ko::Tesu::Kest::Class& object);
    /// The node of `object`, null when there is none or it is not a T.
    template <class T>
    T* findNode(const Ko::Kest::Object* object) const {
        return dynamic_cast<T*>(findNodeBase(object));
    }
    Node* findNodeBase(const Ko::Kest::Object* object) const;
    /// The nodes of the entries of `list` that are model M objects with a
    /// node, in list order; entries without node are left out. A node that
    /// is no N is left out too, or with `keepOthers` gives an empty entry.
    template <class M, class N, class List>
    std::vector<PtrT<N>> collectNodes(const List& list, bool keepOthers) const {
        std::vector<PtrT<N>> out;
        out.reserve(list.getNum());
        for (std::uint64_t i = 0; i < list.getNum(); ++i) {
            Node* node = findNodeBase(dynamic_cast<const M*>(list.get(i).get()));
            if (node && (keepOthers || dynamic_cast<N*>(node))) out.emplace_back(dynamic_cast<N*>(node));
        }
        return out;
    }
    /// Reports `field` of `owner` as not connected when `target` is null;
    /// whether it is not.
    bool checkLink(const Ko::Tesu::Kest::Class& owner, const Ko::Kest::Object* target, const char* field);
    /// The N node of the model M object that `field` of `owner` links to;
    /// null when there is none, reported when the link is empty or to
    /// another class.
    template <class M, class N>
    N* resolveLink(const Ko::Tesu::Kest::Class& owner, const Ko::Kest::Object* target, const char* field) {
        const auto* model = dynamic_cast<const M*>(target);
        return checkLink(owner, model, field) ? findNode<N>(model) : nullptr;
    }
    /// Enters `node` as the node of `object`; a null node leaves a null
    /// entry.
    void addNode(Ko::Tesu::Kest::Class& object, const RefT<Node>& node);

    /// While it lives, counts the errors added; at its end it sets the
    /// object's "error" field to whether there were any.
    class ErrorMark {
    public:
        ErrorMark(ErrorManager& errors, Ko::Tesu::Kest::Class& object);
        ErrorMark(const ErrorMark&) = delete;
        ErrorMark& operator=(const ErrorMark&) = delete;
        ~ErrorMark();

    private:
        ErrorManager& errors_;
        Ko::Tesu::Kest::Class& object_;
        std::uint32_t numErrors_;
    };

    // Bodies.

    /// The node of the model body at `index` of the project's "bodies";
    /// `numVCD` collision bodies were found before it. Null when disabled.
    RefT<Body> compileBody(Ko::Tesu::Kest::Body& body, std::uint64_t index, int numVCD);
    /// `numVCD` when a body of `proto` at `index` takes part in collision
    /// detection, else -1. With `verify` the prototype's geometry is
    /// verified (and repaired) first, and an empty one takes no part.
    int getCollisionIndex(const RefT<Ko::Tesu::Kest::BodyProto>& proto, std::uint64_t index, int numVCD, bool verify);
    /// The centre of the prototype's box placed by the body's "matProto".
    /// Throws Ko::ErrorBadMatrix when that matrix maps it to infinity.
    Vector3T<double> getBodyCoG(const Ko::Tesu::Kest::Body& body, const Ko::Tesu::Kest::BodyProto& proto);
    /// The states that `states` declares, added to `node`. Each model state
    /// gets "error" set to whether declaring it added errors.
    void compileStates(const Ko::Tesu::Kest::MFieldRefDblLinkT<Ko::Tesu::Kest::State>& states, Node& node);

    // Tracks.

    /// The node of the model track at `index` of "bodies", as compileBody;
    /// its prototype is not verified. Null when disabled or without a
    /// segment.
    RefT<Track> compileTrack(Ko::Tesu::Kest::Track& track, std::uint64_t index, int numVCD);
    /// A vertex at `pos` whose up vector is `normal` normalised; a null
    /// normal is reported (at its owner when that is a model object) and
    /// kept.
    Track::Vtx makeTrackVtx(const Vector3T<double>& pos, const Ko::Kest::MFieldReals& normal);
    /// The centre of the box around the vertex positions.
    static Vector3T<double> getTrackCoG(const std::vector<Track::Vtx>& vertices);

    // Joints.

    /// The node of a model joint of one of the five kinds, between the
    /// nodes of its two bodies. Missing and disabled bodies are reported; a
    /// body without node makes no joint and no message.
    void compileJoint(Ko::Tesu::Kest::Joint& joint);
    /// The compiled track of a model track end; an end without track is
    /// reported, one whose track has no node gives an empty end silently.
    TrackEnd resolveTrackEnd(const Ko::Tesu::Kest::TrackEnd& end);
    /// Reports that `field` of `object` names the disabled `target`, with a
    /// note at the target.
    void reportDisabled(const Ko::Tesu::Kest::Class& object, const char* field, const Ko::Tesu::Kest::Class& target);

    // Objects and buffers.

    /// The node of a model object; always made.
    void compileObject(Ko::Tesu::Kest::Object& object);
    /// The node of a model buffer on a compiled resource body, with its
    /// accepted snap joints. Unconnected operation lists are reported but
    /// make the node all the same.
    void compileBuffer(Ko::Tesu::Kest::Buffer& buffer);
    /// The compiled resource body of `buffer`; null, and reported unless
    /// that body has no node, when there is none. Sets `matL` to the frame's
    /// matrix when the buffer sits on a frame.
    RefT<Body> resolveBufferResource(const Ko::Tesu::Kest::Buffer& buffer, Matrix4x4T<double>& matL);
    /// The model body that a buffer's `resource` (a body or a frame) stands
    /// on; null for none. A frame sets `matL` to its matrix.
    static RefT<Ko::Tesu::Kest::Body> getResourceBody(const Ko::Kest::Object* resource, Matrix4x4T<double>& matL);

    // Late links and graph checks.

    /// Gives a body node made from a model body its buffers (the body's,
    /// then its frames') and, when it restricts snapping, its snap joints.
    void linkBody(Body& body);
    /// Appends the node of `entry` when it is a compiled model buffer.
    void appendBuffer(const Ko::Kest::Object* entry, std::vector<PtrT<Buffer>>& buffers) const;
    /// Gives an attach joint its snap bodies and a track joint its snap
    /// tracks when they restrict snapping.
    void linkJoint(Joint& joint);
    /// Warns of every group of bodies without a static one (once, at its
    /// first body) and reports joints that connect a body to itself or two
    /// bodies that another joint connects already.
    void checkKinGraph();

    // Operations.

    /// The node of a model operation of one of the eight classes that have
    /// one, entered in the operation lists of its buffers. Every broken or
    /// disabled buffer link is reported; any of them, or a buffer without
    /// node, makes no node.
    void compileOperation(Ko::Tesu::Kest::Operation& op);
    /// The type of a set-value object's "type" text, null when it does not
    /// compile. `id` is its identifier, for an array that of its element
    /// type, and `array` tells which.
    RefT<Type> compileValueType(const Ko::Tesu::Kest::Class& object, const std::string& text, TypeId& id, bool& array);
    /// Gives `node` the state `stateName` of `type` that follows the "value"
    /// text cast to the type; unbound when the text is empty. Errors are
    /// added and the compile goes on.
    void compileValueState(const Ko::Tesu::Kest::Class& object, const std::string& text, const RefT<Type>& type,
                           Node& node, const char* stateName);

    // Sensors and controllers.

    /// The node of a model sensor of one of the four classes, entered in
    /// `nodes`. An empty main link is reported; a main target without node
    /// makes no node, list entries without node are left out.
    void compileSensor(Ko::Tesu::Kest::Sensor& sensor);
    /// The node of a model controller of one of the nine classes, entered in
    /// `nodes`; any other class is reported as not implemented.
    void compileCtrl(Ko::Tesu::Kest::Ctrl& ctrl);

    /// Fills the parent, children, bodies, sensors and controllers of an
    /// object node made from a model object from the model's lists.
    void linkObject(Object& object);
    /// Fills the "nodes" of a set-value controller from the model's list;
    /// other controllers are left alone.
    void linkCtrlSetValue(Ctrl& ctrl);

    // Scripts and state values.

    /// The defines of `script` by ">>>name<<<"; empty when it is disabled.
    /// A name that is no identifier is reported and left out; of a name
    /// given twice the first stays and the second is reported.
    void getDefines(DefineMap& defines, const Ko::Tesu::Kest::ActionScript& script);
    /// Runs an enabled action script (its text, or the file its
    /// "absFilePath" names) with its defines, the compiled nodes and its
    /// object's node as `this`. Its faults are reported; other actions are
    /// left alone.
    void compileActionScript(Ko::Tesu::Kest::Action& action);
    /// Sets each declared state of `node` to the value text of its model
    /// state, as the model states of `states` give them; each model state
    /// gets "error" set to whether that added errors.
    void compileStateExprs(const Ko::Tesu::Kest::MFieldRefDblLinkT<Ko::Tesu::Kest::State>& states, Node& node);
    /// The same for a node made from a model body, joint or object, with
    /// that model object's states; other nodes are left alone.
    void compileStateExprs(Node& node);

    // Port drivers.

    /// The node of a model port driver: the hook's, a plug-in's for a
    /// generic driver, or a built-in user-interface or zoom driver.
    void compilePortDrv(Ko::Tesu::Kest::PortDrv& drv);
    /// Makes the model's external time input port the manager's master time
    /// port; always copies its scale and offset.
    void compileExtTimeInPort();

    /// Counts the controller actions of the model.
    std::uint64_t countCtrls() const;

private:
    /// Sets the progress to done / total (at most 1) and counts one item.
    void tick();
    /// The collision settings of the model; throws for an invalid distance.
    void compileVCDSettings();
    /// Which model bodies have any bit of their row or column set in the
    /// model's collision matrix (`vcdMarked_`), read a word at a time.
    void markVCDBodies();
    /// The manager's collision matrices over the collision bodies found.
    void compileVCDMatrices();
    /// One kinematic body for every body that has none.
    void makeKinBodies();
    /// The matrix of a "mat" field with orthonormal axes.
    static Matrix4x4T<double> getNodeMat(const Ko::Kest::MFieldReals& mat);
    /// The node of one body of a joint; null when there is none.
    Body* resolveJointBody(const Ko::Tesu::Kest::Joint& joint, const char* field, const Ko::Tesu::Kest::Body* body);
    /// Warns of "snapJoints" entries that snapping of `body` never uses.
    void checkSnapJoints(const Ko::Tesu::Kest::Body& body);
    /// The resources or products of the project state `list`.
    void compileRoleList(bool resources);
    /// The bodies in the "bodies" of a user-interface or zoom driver that
    /// were compiled, in model order.
    std::vector<PtrT<Body>> collectBodies(const Ko::Kest::MFieldPtrT<Ko::Tesu::Kest::Body>& field);

    /// The node of the buffer that one link of `op` names, null when the
    /// link is empty or disabled (reported) or the buffer has no node.
    Buffer* resolveOpBuffer(const Ko::Tesu::Kest::Operation& op, const char* field, const Ko::Tesu::Kest::Buffer* model,
                            std::uint64_t index, bool inList);
    /// Appends the buffers of the link `field` or, when `op` has none, of
    /// the list `listField`; returns the number of links that failed.
    std::uint64_t resolveOpBuffers(const Ko::Tesu::Kest::Operation& op, const char* field, const char* listField,
                                   std::vector<PtrT<Buffer>>& buffers);
    /// The node of `op`'s class over the resolved buffers; null when its
    /// checks fail or the class has no node.
    RefT<Operation> makeOperation(Ko::Tesu::Kest::Operation& op, const std::vector<PtrT<Buffer>>& inBufs,
                                  const std::vector<PtrT<Buffer>>& outBufs);
    RefT<Operation> makeAssembly(const Ko::Tesu::Kest::Assembly& op, const std::vector<PtrT<Buffer>>& inBufs,
                                 const std::vector<PtrT<Buffer>>& outBufs);
    RefT<Operation> makeDisassembly(const Ko::Tesu::Kest::Disassembly& op, const std::vector<PtrT<Buffer>>& inBufs,
                                    const std::vector<PtrT<Buffer>>& outBufs);
    RefT<Operation> makeSetValue(const Ko::Tesu::Kest::SetValue& op, const std::vector<PtrT<Buffer>>& inBufs,
                                 const std::vector<PtrT<Buffer>>& outBufs);

    /// The track ends of a track-connect controller; false, reported, when
    /// one is missing or does not resolve.
    bool resolveTrackEnds(const Ko::Tesu::Kest::CtrlTrackConnect& ctrl, std::vector<TrackEnd>& ends);

    std::uint64_t total_ = 0;
    std::uint64_t done_ = 0;
    /// The model indices of the collision bodies, in order of discovery.
    std::vector<std::uint64_t> vcdIndices_;
    /// Per model body: whether its row or column of the model's collision
    /// matrix has a bit set (filled by markVCDBodies).
    std::vector<bool> vcdMarked_;
    /// Set while the body pass runs on one marking; a body compiled on its
    /// own marks afresh, since the matrix may have changed since.
    bool vcdMarkedKept_ = false;
    /// Whether `vcdMarked_` holds the marking that the body pass keeps.
    bool vcdMarkedValid_ = false;
    /// The expressions of state values that the pass of state values keeps
    /// for texts met again; made by its first value, dropped after it.
    std::unique_ptr<detail::ValueCache> values_;
};

} // namespace Ko::Tesu::Sim
