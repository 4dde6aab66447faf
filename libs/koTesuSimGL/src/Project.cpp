// The GL project: the mirror of a simulation project's lists.
#include <koTesuSimGL/Project.h>

#include <koTesuKest/geometry/BodyProto.h>
#include <koTesuKestGL/ClassMap.h>
#include <koTesuSim/flow/PortDrv.h>
#include <koTesuSim/flow/Sensor.h>
#include <koTesuSim/kinematics/Body.h>
#include <koTesuSim/kinematics/Joint.h>
#include <koTesuSim/kinematics/JointKinds.h>
#include <koTesuSim/kinematics/Track.h>
#include <koTesuSim/project/Project.h>
#include <koTesuSimGL/Track.h>

#include "ProjectMaps.h"

#include <algorithm>
#include <functional>

namespace Ko::Tesu::Sim::GL {

using Ko::Tesu::Kest::GL::rawOf;

namespace {

/// Bodies and joints of role 2 (products) and 3 (resources) are shown.
template <class X>
bool isShownRole(X& node) {
    // Read again on each update(), so a node whose role falls below 2 loses its drawer there and
    // gets a new one when it rises again.
    return node.getStateRole().getValue() >= 2;
}

} // namespace

Project::Project(Ko::Tesu::Kest::GL::ClassMap& classMap) : classMap_(classMap), maps_(std::make_unique<Maps>()) {}

Project::~Project() {
    // The map holds plain pointers to the drawers, so it is emptied before the lists give those
    // drawers up.
    maps_->nodeMap.clear();
    dragBody_.reset();
    uiPortDrvs_.clear();
    restrictedPortDrvs_.clear();
    dragBodies_.clear();
    sensorList_.clear();
    jointList_.clear();
    bodyList_.clear();
    // Drawers held elsewhere (a selection, a pick hit) keep their prototype
    // drawers alive past the project: those let go of the project here.
    while (auto* proto = static_cast<BodyProto*>(protoList_.getFirst().getClass())) {
        // Taking the head off is what moves the loop on; it ends when the list has no head left.
        protoList_.remove(protoList_.getFirst());
        proto->glProject_ = nullptr;
    }
    maps_->protoMap.clear();
}

std::size_t Project::getNumProtos() const noexcept { return maps_->protoMap.size(); }

// Hands out detail from a budget shared by the whole project. The grant may be smaller than the
// wish, or zero: with 300 left and 500 wanted it grants 300 and leaves 0. The taker must give back
// the granted amount, not the wanted one.
std::size_t Project::takeTrackDetail(std::size_t wanted) noexcept {
    const std::size_t granted = std::min(wanted, trackDetailLeft_);
    trackDetailLeft_ -= granted;
    return granted;
}

void Project::giveBackTrackDetail(std::size_t granted) noexcept {
    // The cap keeps the budget from growing past its maximum when more comes back than was taken.
    trackDetailLeft_ = std::min(MaxTrackDetail, trackDetailLeft_ + granted);
}

void Project::set(const RefT<Ko::Tesu::Sim::Project>& project) {
    // Another project makes all current drawers meaningless, so they go at once; drawers for the
    // new one appear at the next update(). Setting the same project again keeps them.
    if (project_.getClass() != project.getClass()) {
        maps_->nodeMap.clear();
        bodyList_.clear();
        jointList_.clear();
        sensorList_.clear();
    }
    project_ = project;
}

// Gives an empty reference for a null node and for a node that has no drawer at the moment, such
// as one with a hidden role.
RefT<Node> Project::find(const Ko::Tesu::Sim::Node* node) const {
    if (!node) return RefT<Node>();
    const auto it = maps_->nodeMap.find(node);
    return it == maps_->nodeMap.end() ? RefT<Node>() : RefT<Node>(it->second);
}

template <class GLX>
RefT<GLX> Project::drop(Ko::Tesu::Sim::NodeListT<GLX, RefT<GLX>>& list, const RefT<GLX>& cursor, Changes& changes) {
    // This reference keeps the drawer alive after the list lets go of it, so the caller of
    // update() can still use what was dropped.
    changes.first.push_back(RefT<Node>(rawOf(cursor)));
    maps_->nodeMap.erase(static_cast<const Ko::Tesu::Sim::Node*>(rawOf(cursor->getSimNode())));
    return list.remove(cursor);
}

// Brings the drawer list in line with the shown nodes in two walks. The first keeps drawers that
// match in order and drops the others; the second makes drawers for the remaining nodes. With
// drawers A, B, C and nodes A, C, D, it updates A, drops B, updates C and makes D. A node inserted
// midway costs the drawers behind it: drawers A, B and nodes A, X, B drop B, then make X and B.
template <class GLX, class SimX, class Shown, class Make, class Update>
void Project::updateList(Ko::Tesu::Sim::NodeListT<GLX, RefT<GLX>>& list, SimX* first, Shown&& shown, Make&& make,
                         Update&& update, Changes& changes) {
    RefT<GLX> cursor = list.getFirst();
    SimX* s = first;
    for (; s; s = rawOf(s->getNext())) {
        if (!shown(*s)) continue;
        while (cursor && cursor->getSimNode().getClass() != s) cursor = drop(list, cursor, changes);
        // Leaves s on the node that found no drawer, so the second walk starts with it.
        if (!cursor) break;
        update(*rawOf(cursor));
        cursor = RefT<GLX>(cursor->getNext());
    }
    while (cursor) cursor = drop(list, cursor, changes);
    for (; s; s = rawOf(s->getNext())) {
        if (!shown(*s)) continue;
        // Nothing is added to the list here: the drawer does that itself, as the Sensor
        // constructor shows.
        const RefT<GLX> made = make(*s);
        if (!made) continue;
        // The key is the address as a base Node, the same form that find() and drop() look up.
        maps_->nodeMap.emplace(static_cast<const Ko::Tesu::Sim::Node*>(s), rawOf(made));
        changes.second.push_back(RefT<Node>(rawOf(made)));
    }
}

// Returns the dropped drawers first and the made ones second. Without a project each list starts
// from null, so all its drawers are dropped.
Project::Changes Project::update() {
    Changes changes;
    const RefT<Ko::Tesu::Sim::Project> project(project_);
    const Ko::Tesu::Sim::Project* p = rawOf(project);
    updateList(
        bodyList_, p ? rawOf(p->getBodies().getFirst()) : nullptr, isShownRole<Ko::Tesu::Sim::Body>,
        [&](Ko::Tesu::Sim::Body& body) {
            // A track is also a body, so it has to be tested for before the plain body drawer is
            // chosen.
            if (auto* track = dynamic_cast<Ko::Tesu::Sim::Track*>(&body)) return RefT<Body>(new Track(*this, *track));
            return RefT<Body>(new Body(*this, body));
        },
        [](Body& body) { body.update(); }, changes);
    updateList(
        jointList_, p ? rawOf(p->getJoints().getFirst()) : nullptr, isShownRole<Ko::Tesu::Sim::Joint>,
        [&](Ko::Tesu::Sim::Joint& joint) {
            if (auto* track = dynamic_cast<Ko::Tesu::Sim::JointTrack*>(&joint))
                return RefT<Joint>(new JointTrack(*this, *track));
            return RefT<Joint>(new Joint(*this, joint));
        },
        [](Joint& joint) { joint.update(); }, changes);
    // Sensors have no role test, just a test for a known kind. Their update step is empty because
    // SensorTrack reads its values from the simulation node at drawing time.
    updateList(
        sensorList_, p ? rawOf(p->getSensors().getFirst()) : nullptr,
        [](Ko::Tesu::Sim::Sensor& sensor) { return isMapped(sensor); },
        [&](Ko::Tesu::Sim::Sensor& sensor) { return newSensor(*this, sensor); }, [](Sensor&) {}, changes);
    // Comes after the bodies because it looks their drawers up in the node map.
    updatePortDrvs(rawOf(project));
    return changes;
}

void Project::updatePortDrvs(Ko::Tesu::Sim::Project* project) {
    uiPortDrvs_.clear();
    restrictedScratch_.clear();
    bool anyCanAll = false;
    if (project) {
        for (Ko::Tesu::Sim::PortDrv* drv = rawOf(std::as_const(*project).getPortDrvs().getFirst()); drv;
             drv = rawOf(drv->getNext())) {
            auto* ui = dynamic_cast<Ko::Tesu::Sim::PortDrvUI*>(drv);
            if (!ui || !ui->getStateOn().getValue()) continue;
            uiPortDrvs_.emplace_back(ui);
            if (ui->canAll())
                anyCanAll = true;
            else
                restrictedScratch_.push_back(ui);
        }
    }
    // The four-iterator form also compares lengths, so one driver more or less counts as a change.
    if (anyCanAll == anyCanAll_ &&
        std::equal(restrictedScratch_.begin(), restrictedScratch_.end(), restrictedPortDrvs_.begin(),
                   restrictedPortDrvs_.end(),
                   [](const Ko::Tesu::Sim::PortDrvUI* a, const PtrT<Ko::Tesu::Sim::PortDrvUI>& b) {
                       return b.getClass() == a;
                   }))
        return;
    anyCanAll_ = anyCanAll;
    restrictedPortDrvs_.assign(restrictedScratch_.begin(), restrictedScratch_.end());
    dragBodies_.clear();
    // One driver that accepts all bodies lifts the restriction; the list stays empty and
    // startDrag() tries the whole body list.
    if (anyCanAll_) return;
    std::vector<Body*> bodies;
    for (Ko::Tesu::Sim::PortDrvUI* drv : restrictedScratch_) {
        for (const PtrT<Ko::Tesu::Sim::Body>& ptr : drv->getBodies()) {
            Ko::Tesu::Sim::Body* body = ptr.get();
            if (!body || !body->getBodyProto() || !body->getStateVisible().getValue() ||
                !body->getStateClickable().getValue())
                continue;
            // Bodies that are not shown have no entry and are left out. The cast holds because
            // update() makes Body drawers for body nodes.
            const auto it = maps_->nodeMap.find(body);
            if (it != maps_->nodeMap.end()) bodies.push_back(static_cast<Body*>(it->second));
        }
    }
    // Two drivers may name the same body. Sorting by address puts equal pointers side by side for
    // unique: b, a, b becomes a, b. std::less orders unrelated pointers, which a plain < does not
    // guarantee.
    std::sort(bodies.begin(), bodies.end(), std::less<const Body*>());
    bodies.erase(std::unique(bodies.begin(), bodies.end()), bodies.end());
    dragBodies_.assign(bodies.begin(), bodies.end());
}

// Returns the one drawer shared by all users of a prototype, making it on first request. The
// result is empty for a null prototype.
RefT<BodyProto> Project::makeGLBodyProto(const RefT<Ko::Tesu::Kest::BodyProto>& proto) {
    if (!proto) return RefT<BodyProto>();
    const void* key = rawOf(proto);
    const auto it = maps_->protoMap.find(key);
    if (it != maps_->protoMap.end()) return RefT<BodyProto>(it->second);
    const RefT<Ko::Tesu::Kest::GL::DataClass> drawer = classMap_.get(RefT<Ko::Tesu::Kest::DataClass>(proto));
    // The conversion serves as a type test: a missing drawer or one of another kind ends here.
    // Nothing is stored, so the next request asks the class map again.
    if (!RefT<Ko::Tesu::Kest::GL::BodyProto>(drawer)) return RefT<BodyProto>();
    RefT<BodyProto> made(new BodyProto(*this, drawer));
    made->mapKey_ = key;
    protoList_.add(PtrT<BodyProto>(made));
    maps_->protoMap.emplace(key, PtrT<BodyProto>(made));
    return made;
}

} // namespace Ko::Tesu::Sim::GL
