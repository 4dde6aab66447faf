// Projects: the nine node lists, the removal of nodes, and the application
// of the requests that viewers queued.
#include <koTesuKest/model/DataClass.h>
#include <koTesuSim/kinematics/TrackGroup.h>
#include <koTesuSim/project/Project.h>
#include <koTesuSim/project/ProjectImg.h>

#include <algorithm>
#include <unordered_set>

namespace Ko::Tesu::Sim {

const char* const Project::StateProducts = "products";
const char* const Project::StateResources = "resources";
const char* const Project::StateTemplates = "templates";

namespace {
// The address of a thread-local object names the thread while it lives.
thread_local const char t_threadMark = 0;
const void* thisThreadMark() noexcept { return &t_threadMark; }
} // namespace

Project::Project(Manager& manager, const SrcRef& srcRef, const std::string& id, const std::string& name,
                 unsigned numImgs)
    : Node(Step(), srcRef, id, name),
      manager_(&manager),
      numImgs_(numImgs),
      stateTemplates_(*this, StateTemplates, true),
      stateProducts_(*this, StateProducts, true),
      stateResources_(*this, StateResources, true),
      simThread_(thisThreadMark()) {}

Project::Project(Project& source, unsigned index)
    : Node(source, *this, index, ImgTag()),
      manager_(source.manager_),
      numImgs_(source.numImgs_),
      stateTemplates_(*this, StateTemplates, true),
      stateProducts_(*this, StateProducts, true),
      stateResources_(*this, StateResources, true) {}

Project::~Project() = default;

void Project::runOnThisThread() noexcept {
    simThread_.store(thisThreadMark(), std::memory_order_relaxed);
    if (!hasHandedOrigs_.load(std::memory_order_acquire)) return;
    std::vector<RefT<Node>> handed;
    {
        Ko::Class::LockPtr lock(*this);
        handed.swap(handedOrigs_);
        hasHandedOrigs_.store(false, std::memory_order_relaxed);
    }
    // The origins die here, on this thread, once the lock is given back.
}

void Project::releaseOrig(RefT<Node>& orig) noexcept {
    if (simThread_.load(std::memory_order_relaxed) != thisThreadMark()) {
        try {
            Ko::Class::LockPtr lock(*this);
            handedOrigs_.push_back(std::move(orig));
            hasHandedOrigs_.store(true, std::memory_order_release);
            return;
        } catch (...) {
            // No room to hand it over: released here after all.
        }
    }
    orig.reset();
}

void Project::indexLists(Handles* index) noexcept {
#define KO_SIM_NODE_LIST(Type, Plural, Singular, member) member.setIndex(index);
#include <koTesuSim/project/NodeLists.def>
}

RefT<Node> Project::cloneImg(ProjectImg&, unsigned) { return RefT<Node>(); }

TypeId Project::getTypeId() const { return TypeIdNode; }

void Project::updateImg(const Node& source) { setStep(source.getStep()); }

void Project::addKinBody(const RefT<Kin::Body>& kinBody) { kinBodies_.add(kinBody); }

namespace {

// What a node does before it leaves its list: a body leaves the collision
// world first.
void leaveList(Body& body) { body.removeFromVCD(); }
void leaveList(Node&) {}

} // namespace

#define KO_SIM_NODE_LIST(Type, Plural, Singular, member)           \
    RefT<Type> Project::remove##Singular(const RefT<Type>& node) { \
        if (!node) return RefT<Type>();                            \
        leaveList(*node);                                          \
        return member.remove(node);                                \
    }
#include <koTesuSim/project/NodeLists.def>

RefT<Kin::Body> Project::removeKinBody(const RefT<Kin::Body>& kinBody) { return kinBodies_.remove(kinBody); }

const RefT<TrackGroup>& Project::getTrackGroup(const RefT<Track>& track) const {
    static const RefT<TrackGroup> none;
    const auto it = trackGroups_.find(track);
    return it == trackGroups_.end() ? none : it->second;
}

void Project::setTrackGroup(const RefT<Track>& track, const RefT<TrackGroup>& group) { trackGroups_[track] = group; }

namespace {

/// Calls `f` with every node of `list`, head to tail. A list holds only
/// nodes of its class, so the links are followed without a checked cast.
template <class X, class F>
void forEachOf(const NodeListT<X>& list, F& f) {
    for (X* n = static_cast<X*>(list.getFirst().getClass()); n; n = static_cast<X*>(n->getNext().getClass()))
        f(static_cast<Node&>(*n));
}

} // namespace

template <class F>
void Project::forEachNode(F&& f) const {
#define KO_SIM_NODE_LIST(Type, Plural, Singular, member) forEachOf(member, f);
#include <koTesuSim/project/NodeLists.def>
}

std::vector<RefT<Node>> Project::mapKest(const std::set<RefT<Ko::Tesu::Kest::DataClass>>& objects, bool withLowRole,
                                         bool withHighRole) const {
    std::vector<RefT<Node>> result;
    if (objects.empty()) return result;
    std::unordered_set<const Ko::Kest::Object*> wanted;
    for (const RefT<Ko::Tesu::Kest::DataClass>& object : objects)
        if (object) wanted.insert(object.get());
    forEachNode([&](Node& node) {
        std::int32_t role = -1;
        if (const Body* body = dynamic_cast<const Body*>(&node))
            role = body->getStateRole().getValue();
        else if (const Joint* joint = dynamic_cast<const Joint*>(&node))
            role = joint->getStateRole().getValue();
        if (role >= 0 && !(role < RoleProduct ? withLowRole : withHighRole)) return;
        const Ko::Kest::Object* object = node.getSrcRef().object.get();
        if (object && dynamic_cast<const Ko::Tesu::Kest::DataClass*>(object) && wanted.count(object))
            result.emplace_back(&node);
    });
    return result;
}

void Project::add(const RefT<Modify>& request) { requests_.push_back(request); }

void Project::modify() {
    if (requests_.empty()) return;
    // The addresses of the listed nodes are gathered for this call, and the
    // lists keep them while the requests change the lists. Kept all the
    // time, they would cost every node that the running cell makes and
    // drops (each product's body and joint) an entry made and freed in a
    // table as large as the cell. Gathered before the queue is taken, so
    // that a refusal of the heap loses no request.
    std::uint64_t numNodes = 0;
#define KO_SIM_NODE_LIST(Type, Plural, Singular, member) numNodes += member.getNum();
#include <koTesuSim/project/NodeLists.def>
    Handles handles;
    handles.reserve(numNodes);
    forEachNode([&](Node& node) { handles.insert(&node); });
    struct Unindex {
        Project& project;
        ~Unindex() { project.indexLists(nullptr); }
    } unindex{*this};
    indexLists(&handles);

    // The requests leave the queue before they run: a request that throws is
    // not applied again by every later step.
    std::vector<RefT<Modify>> requests;
    requests.swap(requests_);

    for (std::size_t i = 0; i < requests.size(); ++i) {
        try {
            if (requests[i]) requests[i]->apply(*this, handles);
        } catch (...) {
            // The failed request is dropped; those after it wait for the
            // next call, in front of any queued meanwhile.
            requests_.insert(requests_.begin(), requests.begin() + std::ptrdiff_t(i) + 1, requests.end());
            throw;
        }
    }
}

} // namespace Ko::Tesu::Sim
