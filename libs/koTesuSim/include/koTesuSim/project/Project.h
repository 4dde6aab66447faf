// The simulation project: the root node of a compiled simulation, which holds
// its nodes in one list per kind.
#pragma once

#include <koTesuSim/core/Any.h>
#include <koTesuSim/core/Node.h>
#include <koTesuSim/core/StateArrayT.h>
#include <koTesuSim/flow/Buffer.h>
#include <koTesuSim/flow/Ctrl.h>
#include <koTesuSim/flow/Object.h>
#include <koTesuSim/flow/Operation.h>
#include <koTesuSim/flow/PortDrv.h>
#include <koTesuSim/flow/Sensor.h>
#include <koTesuSim/kinematics/Body.h>
#include <koTesuSim/kinematics/Joint.h>
#include <koTesuSim/kinematics/KinBody.h>
#include <koTesuSim/project/Modify.h>
#include <koTesuSim/project/NodeList.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace Ko::Tesu::Kest {
class DataClass;
}

namespace Ko::Tesu::Sim {

class Manager;
class Track;
class TrackGroup;
template <class T>
class StateArrayT;

/// A node that is its own project. It knows its manager and the number of
/// images that viewers may make of it; every node made in it gets one image
/// slot per image. Its step is the newest step of its nodes, and its marks
/// tell whether any of them carries a viewer's preview or override.
///
/// Every node enters the list of its kind when it is constructed. The nine
/// node lists (NodeLists.def) are walked in the order bodies, joints,
/// objects, buffers, operations, port drivers, sensors, controllers, others;
/// the kinematic bodies are never part of such a walk.
///
/// The nodes of a simulation die on the thread that runs it (the thread of
/// the manager's latest step, of the latest update of an image from the
/// simulation or of the simulation from an image): an image node that holds
/// the last reference to its origin and dies on another thread, a viewer's,
/// hands the reference over, and the simulation releases it at its next
/// step or update.
class Project : public Node {
public:
    static const char* const StateProducts;  //!< "products"
    static const char* const StateResources; //!< "resources"
    static const char* const StateTemplates; //!< "templates"

    /// Orders tracks by address.
    using TrackGroups = std::map<RefT<Track>, RefT<TrackGroup>>;

    /// Gives its holder access to the protected parts of a project.
    class Modifier {
    public:
        explicit Modifier(Project& project) : project_(project) {}
        ~Modifier() {}

    protected:
        Project& project_;
    };

    /// The project of `manager`, at step 0, with `numImgs` image slots.
    Project(Manager& manager, const SrcRef& srcRef, const std::string& id, const std::string& name, unsigned numImgs);
    /// Releases the requests, the track groups, the kinematic bodies and
    /// then the nodes, list by list from the others to the bodies; a node
    /// held elsewhere survives without list links.
    ~Project() override;

    Manager& getManager() const noexcept { return *manager_; }
    unsigned getNumImgs() const noexcept { return numImgs_; }

    /// The project-wide object arrays.
    StateArrayT<TypePrimT<TypeIdObject>>& getStateTemplates() noexcept { return stateTemplates_; }
    StateArrayT<TypePrimT<TypeIdObject>>& getStateProducts() noexcept { return stateProducts_; }
    StateArrayT<TypePrimT<TypeIdObject>>& getStateResources() noexcept { return stateResources_; }

    /// The node lists of NodeLists.def: getBodies, getJoints, getObjs,
    /// getBufs, getOps, getPortDrvs, getSensors, getCtrls, getOthers.
#define KO_SIM_NODE_LIST(Type, Plural, Singular, member) \
    const NodeListT<Type>& get##Plural() const noexcept { return member; }
#include <koTesuSim/project/NodeLists.def>
    const NodeListT<Kin::Body>& getKinBodies() const noexcept { return kinBodies_; }

    /// Appends a kinematic body; the nodes of the other lists append
    /// themselves.
    void addKinBody(const RefT<Kin::Body>& kinBody);

    /// Each takes a node out of its list and returns the node that followed
    /// it; a node in no list changes nothing and gives an empty reference.
    /// removeBody first takes the body out of the collision world. One per
    /// list of NodeLists.def (removeBody, removeJoint, removeObj, removeBuf,
    /// removeOp, removePortDrv, removeSensor, removeCtrl, removeOther).
#define KO_SIM_NODE_LIST(Type, Plural, Singular, member) RefT<Type> remove##Singular(const RefT<Type>& node);
#include <koTesuSim/project/NodeLists.def>
    RefT<Kin::Body> removeKinBody(const RefT<Kin::Body>& kinBody);

    /// The group of `track`; empty for a track without one.
    const RefT<TrackGroup>& getTrackGroup(const RefT<Track>& track) const;
    /// Makes `group` the group of `track`; an empty group keeps the track's
    /// entry, empty.
    void setTrackGroup(const RefT<Track>& track, const RefT<TrackGroup>& group);
    const TrackGroups& getTrackGroups() const noexcept { return trackGroups_; }

    /// The nodes compiled from the model objects of `objects`, in the order
    /// of the node lists. Bodies and joints of a role below 2 count only
    /// with `withLowRole`, those of role 2 and above only with
    /// `withHighRole`; the nodes of the other lists always count.
    std::vector<RefT<Node>> mapKest(const std::set<RefT<Ko::Tesu::Kest::DataClass>>& objects, bool withLowRole,
                                    bool withHighRole) const;

    /// Queues `request` for the next modify.
    void add(const RefT<Modify>& request);
    /// The requests waiting for the next modify, in order.
    const std::vector<RefT<Modify>>& getRequests() const noexcept { return requests_; }
    /// Applies the queued requests in order and empties the queue. A request
    /// that throws is dropped and the error passes on; the requests after
    /// it stay queued for the next call. The requests find their nodes among
    /// those listed as each one runs.
    void modify();

    /// Always empty: a project image is built by its own constructor.
    RefT<Node> cloneImg(ProjectImg& image, unsigned index) override;
    TypeId getTypeId() const override;
    void updateImg(const Node& source) override;

    /// Takes the edits that viewers marked in `image`, an image next to this
    /// simulation project, into the simulation at the manager's current step
    /// (which the caller has advanced): overrides of unbound states are
    /// written, previews and overrides of bound states only stamp the state,
    /// and the image's queued requests join this project's queue. The marks
    /// of the visited image nodes and of the states taken over are cleared.
    /// An error of a setter reaches the caller; the image keeps its requests
    /// then.
    void update(ProjectImg& image);

protected:
    /// The image of `source` at `index`: same manager and image count, no
    /// nodes.
    Project(Project& source, unsigned index);

#define KO_SIM_NODE_LIST(Type, Plural, Singular, member) \
    NodeListT<Type>& get##Plural() noexcept { return member; }
#include <koTesuSim/project/NodeLists.def>

private:
    // The node classes append themselves to their lists.
#define KO_SIM_NODE_LIST(Type, Plural, Singular, member) friend class Type;
#include <koTesuSim/project/NodeLists.def>
    // Images pass their requests on.
    friend class ProjectImg;
    // Image nodes hand their origins over, the manager's step takes them.
    friend class Node;
    friend class Manager;

    /// Makes the nine node lists keep the addresses of their nodes in
    /// `index`, which holds those of the nodes listed now; null for none.
    void indexLists(Handles* index) noexcept;
    /// Calls `f` with every node of the nine node lists, in walk order.
    template <class F>
    void forEachNode(F&& f) const;

    /// One image node and its origin.
    void updateNode(Node& imageNode, Node& node);
    /// One pair of node-reference states: the edit's nodes are translated to
    /// their origins.
    template <class T>
    void updateState(StateT<T>& imageState, StateT<T>& state);
    template <class T>
    void updateState(StateArrayT<T>& imageState, StateArrayT<T>& state);
    /// Notes the calling thread as the one that runs this simulation and
    /// releases the origins handed over by image nodes on other threads.
    void runOnThisThread() noexcept;
    /// Drops `orig`, a reference to a node of this simulation held by one of
    /// its images: at once on the simulation's thread, else at its next step
    /// or update.
    void releaseOrig(RefT<Node>& orig) noexcept;

    /// Whether the edit in `imageState` is to be written into `state`;
    /// clears the marks that it handles and stamps `state` with `step` for a
    /// preview and for an override of a bound state.
    bool takeEdit(const Step& step, State& imageState, State& state);

    Manager* manager_;
    unsigned numImgs_;
    StateArrayT<TypePrimT<TypeIdObject>> stateTemplates_;
    StateArrayT<TypePrimT<TypeIdObject>> stateProducts_;
    StateArrayT<TypePrimT<TypeIdObject>> stateResources_;
#define KO_SIM_NODE_LIST(Type, Plural, Singular, member) NodeListT<Type> member;
#include <koTesuSim/project/NodeLists.def>
    NodeListT<Kin::Body> kinBodies_;
    TrackGroups trackGroups_;
    std::vector<RefT<Modify>> requests_;
    // Origins handed over by image nodes on other threads, under the lock
    // of the project (a Ko::Class::LockPtr); the flag saves the step the lock
    // while there are none.
    std::vector<RefT<Node>> handedOrigs_;
    std::atomic<bool> hasHandedOrigs_{false};
    // Names the thread that runs the simulation (see thisThreadMark).
    std::atomic<const void*> simThread_{nullptr};
};

} // namespace Ko::Tesu::Sim
