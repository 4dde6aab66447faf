// Moving simulation-model objects from their project into another.
#include <koTesuKest/edit/Move.h>

#include "Fields.h"

#include <koTesuKest/edit/Destroy.h>

#include <koTesuKest/automation/ActionScript.h>
#include <koTesuKest/automation/ActionScriptDefine.h>
#include <koTesuKest/automation/ActionScriptDefineRef.h>
#include <koTesuKest/automation/Buffer.h>
#include <koTesuKest/automation/Ctrl.h>
#include <koTesuKest/automation/CtrlTrackConnect.h>
#include <koTesuKest/automation/InPort.h>
#include <koTesuKest/automation/Operation.h>
#include <koTesuKest/automation/PortDrv.h>
#include <koTesuKest/automation/Sensor.h>
#include <koTesuKest/automation/StateBase.h>
#include <koTesuKest/geometry/BodyProto.h>
#include <koTesuKest/geometry/GState.h>
#include <koTesuKest/geometry/Material.h>
#include <koTesuKest/geometry/Texture.h>
#include <koTesuKest/geometry/VCDBody.h>
#include <koTesuKest/geometry/VCDMatrixManager.h>
#include <koTesuKest/kinematics/Body.h>
#include <koTesuKest/kinematics/Frame.h>
#include <koTesuKest/kinematics/JointKinds.h>
#include <koTesuKest/kinematics/Track.h>
#include <koTesuKest/kinematics/TrackArc.h>
#include <koTesuKest/kinematics/TrackBezier.h>
#include <koTesuKest/kinematics/TrackLine.h>
#include <koTesuKest/kinematics/TrackPopulate.h>
#include <koTesuKest/model/FilePath.h>
#include <koTesuKest/model/LibFilePath.h>
#include <koTesuKest/model/Library.h>
#include <koTesuKest/model/LibraryTree.h>
#include <koTesuKest/model/Object.h>

#include <algorithm>
#include <bit>
#include <map>
#include <vector>

namespace Ko::Tesu::Kest {

namespace Move {

using detail::PtrField;
using detail::PtrList;
using KObject = Ko::Kest::Object;
using Objects = std::vector<RefT<KObject>>;

namespace {

using detail::getEntries;
using detail::getLink;
using detail::isA;

// The value of the "project" field of `obj`; null when it has none.
const Ko::Class* projectOf(const Ko::Class* obj) {
    const auto* o = dynamic_cast<const KObject*>(obj);
    if (!o) return nullptr;
    auto f = o->findField<PtrField>(DataClass::FieldProject);
    return f ? f->get().getClass() : nullptr;
}

} // namespace

Context::Context(const RefT<Project>& target, CopyPtrMap& map, DeferredActions& actions)
    : target_(target), map_(map), actions_(actions) {}

// The order matters: the requested objects first, then whatever they asked to follow, then the
// bodies in one batch, and the collision settings last, because these need the bodies' new
// positions. The result holds what stands for the requested objects, without nulls; followers are
// not part of it.
Objects Context::run(const Objects& objects) {
    const Objects list = objects;
    Objects result;
    result.reserve(list.size());
    try {
        for (const RefT<KObject>& obj : list)
            if (RefT<KObject> r = move(obj)) result.push_back(std::move(r));
        std::set<const Ko::Class*> moved;
        for (const RefT<KObject>& r : result) moved.insert(r.get());
        for (;;) {
            Objects todo;
            for (const RefT<KObject>& f : followers_)
                if (!moved.count(f.get())) todo.push_back(f);
            if (todo.empty()) break;
            for (const RefT<KObject>& f : todo) move(f);
            // The original is marked, not what move returned for it: followers_ still holds the
            // original, and if a copy were marked instead, it would come up in every pass and the
            // loop would not end.
            for (const RefT<KObject>& f : todo) moved.insert(f.get());
        }
        flushBodies();
    } catch (...) {
        // The bodies taken out so far still reach the target.
        try {
            flushBodies();
        } catch (...) {}
        throw;
    }
    // Reached only when all moves succeeded; after an exception the bodies are delivered but their
    // collision settings are not carried over.
    carryOverVCD();
    return result;
}

// A pending body still names its old project until the flush, so it has to be looked up in
// pending_ to count as arrived.
bool Context::inTarget(const Ko::Class* obj) const {
    return obj && (pending_.count(obj) || projectOf(obj) == static_cast<const Ko::Class*>(target_.get()));
}

// The link is written only if it differs, so an object already in the target is left untouched.
void Context::reparent(KObject& obj) {
    auto f = obj.findField<PtrField>(DataClass::FieldProject);
    if (f && f->get().getClass() != static_cast<Ko::Class*>(target_.get())) f->set(PtrT<KObject>(target_));
}

// For objects that are copied instead of moved. One already in the target stands for itself;
// otherwise the answer is its copy, or null if copying gave none.
RefT<KObject> Context::copyInPlace(const RefT<KObject>& obj) {
    if (projectOf(obj.get()) == static_cast<const Ko::Class*>(target_.get())) return obj;
    // A second request finds the copy made for the first; asking the copy
    // again would give the same, after a walk over the target's lists.
    if (auto it = map_.find(PtrT<KObject>(obj)); it != map_.end() && it->second) return RefT<KObject>(it->second);
    const Objects copies = copyObjects({obj}, target_, map_, actions_);
    return copies.empty() ? RefT<KObject>() : copies.front();
}

// If the prototype answers with itself, the link is right already. If something else stands for
// it, the link is turned to that.
void Context::moveProto(KObject& obj) {
    RefT<BodyProto> proto{getLink(obj, Body::FieldBodyProto)};
    if (!proto) return;
    RefT<KObject> r = move(RefT<KObject>(proto));
    if (r.get() == static_cast<KObject*>(proto.get())) return;
    if (auto f = obj.findField<PtrField>(Body::FieldBodyProto)) f->set(PtrT<KObject>(r));
}

// Moves the accepted entries at once, within the move of obj. The follow methods below only queue
// theirs for the passes in run.
void Context::moveAlong(const KObject& obj, const char* list, bool (*accept)(Ko::Class*)) {
    for (const RefT<KObject>& e : getEntries(obj, list))
        if (e && accept(e.get())) move(e);
}

void Context::follow(const RefT<KObject>& obj) {
    if (obj) followers_.insert(obj);
}

void Context::followLink(const KObject& obj, const char* name, bool (*accept)(Ko::Class*)) {
    RefT<KObject> l = getLink(obj, name);
    if (l && accept(l.get())) follow(l);
}

void Context::followList(const KObject& obj, const char* name, bool (*accept)(Ko::Class*)) {
    for (const RefT<KObject>& e : getEntries(obj, name))
        if (e && accept(e.get())) follow(e);
}

// Takes nothing out yet: it notes the body and its old position, and flushBodies does the rest.
// Bodies without a project, already in the target or already noted are passed over.
void Context::takeOut(Body& body) {
    RefT<Project> from{body.project.get()};
    if (!from || from == target_ || pending_.count(&body)) return;
    // The snapshot must be made before any body leaves, while the old positions still hold. It
    // covers the project of the first body only; a body from another project gets NoIndex and
    // carries no collision settings along.
    if (!snapshot_.project) snapshot_ = VCDSnapshot(PtrT<Project>(from));
    std::size_t old = NoIndex;
    if (from == snapshot_.project)
        if (auto it = snapshot_.oldIndices.find(PtrT<Body>(&body)); it != snapshot_.oldIndices.end()) old = it->second;
    pendingBodies_.emplace_back(RefT<Body>(&body), old);
    pending_.insert(&body);
}

void Context::flushBodies() {
    if (pendingBodies_.empty()) return;
    // The list is emptied before the work starts. If this call throws, the second flush in run
    // finds nothing pending and does not repeat the same bodies.
    const auto pending = std::exchange(pendingBodies_, {});
    pending_.clear();
    // Each source loses its bodies in one change and the target gains them
    // in one: the collision matrices of both are square in their bodies, so
    // one change per body would cost each project its matrix per body. The
    // bodies keep their "project" link until the target takes them.
    std::vector<RefT<Project>> sources;
    // The positions to remove, grouped by source project. The sources vector beside it holds the
    // projects and keeps them in the order they were met.
    std::map<const Project*, std::set<std::uint64_t>> positions;
    Objects bodies;
    bodies.reserve(pending.size());
    {
        // The holds last to the end of this block: they cover the removal from the sources and are
        // gone when the target takes the bodies.
        std::vector<FieldPtrDblLink::Hold> holds;
        holds.reserve(pending.size());
        for (const auto& [body, old] : pending) {
            RefT<Project> from{body->project.get()};
            if (!from || from == target_) continue;
            const std::uint64_t at = from->bodies.findIndex(body.get());
            // An index at or past the end means that the list does not have the body, so there is
            // nothing to remove and it is not handed to the target.
            if (at >= from->bodies.getNum()) continue;
            auto [it, isNew] = positions.try_emplace(from.get());
            if (isNew) sources.push_back(from);
            it->second.insert(at);
            holds.emplace_back(body->project);
            bodies.emplace_back(body);
        }
        for (const RefT<Project>& from : sources) Destroy::removePositions(from->bodies, positions[from.get()]);
    }
    try {
        target_->bodies.replace(target_->bodies.getNum(), 0, bodies);
    } catch (...) {
        // The bodies go back where they came from.
        for (const RefT<KObject>& b : bodies)
            if (RefT<Project> from{RefT<Body>(b)->project.get()};
                from && from->bodies.findIndex(b.get()) >= from->bodies.getNum()) {
                try {
                    from->bodies.add(b);
                } catch (...) {}
            }
        throw;
    }
    // The new positions exist only now that the target has its bodies. A body from old position 5
    // that lands at position 10 gives the pair 5 to 10. Bodies that did not arrive or were not in
    // the snapshot are left out.
    for (const auto& [body, old] : pending)
        if (old != NoIndex && body->project.get().getClass() == static_cast<Ko::Class*>(target_.get()))
            snapshot_.positionPairs[old] = body->getI();
}

// Transfers the collision settings between moved bodies from the snapshot to the target, using the
// position pairs that flushBodies recorded. With no pairs there is nothing to do.
void Context::carryOverVCD() {
    if (snapshot_.positionPairs.empty()) return;
    VCDSnapshot snap = std::move(snapshot_);
    VCDMatrixManager mgr(*target_);
    // When a library's bodies go into a project, the library's own matrix also supplies the
    // target's library settings. In the other cases these come from the snapshot's library matrix.
    const bool libIntoProject = dynamic_cast<Library*>(snap.project.get()) && !dynamic_cast<Library*>(target_.get());
    const MatrixT<bool>& lib = libIntoProject ? snap.vcdMatrix : snap.libVCDMatrix;
    // The moved bodies came into the target in one change at the end of its
    // list, with rows and columns of false: only the bits set between them
    // are carried over. The work is the words of their rows in the snapshot
    // and the settings found; the target's matrices are not even made while
    // no setting is to be carried.
    const std::map<std::size_t, std::size_t>& pairs = snap.positionPairs;
    // The pairs are sorted by old position, so the first and last give the range to scan.
    const std::uint64_t lo = pairs.begin()->first, hi = pairs.rbegin()->first;
    // A direct table from old to new position. The pairs 3 to 10 and 5 to 11 give lo = 3, hi = 5
    // and the entries 10, NoIndex, 11; the gap is a body that stayed behind.
    std::vector<std::uint64_t> to(hi - lo + 1, NoIndex);
    for (const auto& [a, a2] : pairs) to[a - lo] = a2;
    const auto carry = [&](const MatrixT<bool>& from, bool intoLib) {
        const std::uint64_t cols = from.getNumColumns();
        // A matrix that does not reach the highest old position, an empty one for instance,
        // carries nothing; the reads below rely on this bound.
        if (hi >= cols || hi >= from.getNumRows()) return;
        for (const auto& [a, a2] : pairs) {
            const std::uint64_t row = a * cols;
            // Scans the row in pieces of up to 64 bits. For lo = 3 and hi = 100 the first piece
            // covers columns 3 to 66, and the second takes the remaining 34, up to 100.
            for (std::uint64_t b = lo; b <= hi; b += 64) {
                const unsigned n = static_cast<unsigned>(std::min<std::uint64_t>(64, hi + 1 - b));
                // Each step clears the lowest set bit, so the loop runs once per setting found.
                // With the table above, b = 3 and bit 2 set means old column 5, which is entry 2
                // and so new column 11.
                for (MatrixT<bool>::Word bits = from.getBits(row + b, n); bits; bits &= bits - 1) {
                    const std::uint64_t b2 = to[b - lo + std::uint64_t(std::countr_zero(bits))];
                    // The setting concerns a body that was not moved, so it has no place in the
                    // target.
                    if (b2 == NoIndex) continue;
                    intoLib ? mgr.setLib(a2, b2, true) : mgr.set(a2, b2, true);
                }
            }
        }
    };
    carry(snap.vcdMatrix, false);
    carry(lib, true);
    mgr.commit();
}

// The deferred link checks: each reads the fields only when it runs.

void Context::checkLink(const RefT<KObject>& obj, const char* name, bool (*accept)(Ko::Class*)) {
    // The action may run after this context is gone, so it holds the target and the object itself.
    // The name is kept as a bare pointer, so the string must live until then.
    actions_.push_back([target = target_, obj, name, accept] {
        auto f = obj->findField<PtrField>(name);
        if (!f) return;
        Ko::Class* t = f->get().getClass();
        // Clears a link to an accepted class that ended up outside the target. Links to other
        // classes stay as they are.
        if (t && accept(t) && projectOf(t) != static_cast<const Ko::Class*>(target.get())) f->set(PtrT<KObject>());
    });
}

// Stricter than checkLink: an entry stays only if it is accepted and in the target, so entries of
// other classes and nulls are dropped too.
void Context::checkList(const RefT<KObject>& obj, const char* name, bool (*accept)(Ko::Class*)) {
    actions_.push_back([target = target_, obj, name, accept] {
        auto f = obj->findField<PtrList>(name);
        if (!f) return;
        std::vector<PtrT<KObject>> kept;
        kept.reserve(f->getNum());
        for (const PtrT<KObject>& p : f->get())
            if (p && accept(p.getClass()) && projectOf(p.getClass()) == static_cast<const Ko::Class*>(target.get()))
                kept.push_back(p);
        // Entries are only left out, never added or reordered, so an equal number means an
        // unchanged list and the write is saved.
        if (kept.size() != f->getNum()) f->set(kept);
    });
}

// Looks at the two body links separately, so a joint can lose one and keep the other. A link to
// something that is not a Body is left alone.
void Context::checkJointBodies(const RefT<KObject>& obj) {
    actions_.push_back([target = target_, obj] {
        for (const char* name : {Joint::FieldBody1, Joint::FieldBody2}) {
            auto f = obj->findField<PtrField>(name);
            Ko::Class* t = f ? f->get().getClass() : nullptr;
            if (t && isA<Body>(t) && projectOf(t) != static_cast<const Ko::Class*>(target.get()))
                f->set(PtrT<KObject>());
        }
    });
}

// Here the project of the define itself decides, not that of the object it links to: if the define
// did not reach the target, its link is cleared.
void Context::checkDefineObject(const RefT<KObject>& obj) {
    actions_.push_back([target = target_, obj] {
        auto f = obj->findField<PtrField>(ActionScriptDefineNode::FieldObject);
        RefT<DataClass> define{obj};
        if (!f || !f->get() || !define) return;
        if (define->getProject().get() != static_cast<DataClass*>(target.get())) f->set(PtrT<KObject>());
    });
}

void Context::checkNodes(const RefT<KObject>& obj) {
    actions_.push_back([target = target_, obj] {
        auto f = obj->findField<PtrList>(CtrlSetValue::FieldNodes);
        if (!f) return;
        std::vector<PtrT<KObject>> kept;
        kept.reserve(f->getNum());
        for (const PtrT<KObject>& p : f->get()) {
            // Entries that are not of type Class are dropped, as are those without a "project"
            // field.
            auto* node = dynamic_cast<Class*>(p.getClass());
            if (!node) continue;
            // The node's own "project" field, not the project it reports.
            auto project = node->findField<PtrField>(DataClass::FieldProject);
            if (project && project->get().getClass() == static_cast<Ko::Class*>(target.get())) kept.push_back(p);
        }
        if (kept.size() != f->getNum()) f->set(kept);
    });
}

RefT<KObject> Context::move(const RefT<KObject>& obj) {
    // Anything that is not a DataClass, null included, is handed back as it came.
    RefT<DataClass> dc{obj};
    if (!dc) return obj;
    // Relations may run in a circle (a process among its own operations):
    // each object is moved once, and asked again it answers with what
    // stands for it, itself while its move is still under way.
    auto [it, isNew] = visited_.try_emplace(obj.get(), Visit{obj, obj});
    if (!isNew) return it->second.result;
    RefT<KObject> result = dispatch(*dc, obj);
    // Looked up afresh instead of through the iterator: dispatch can come back into move for
    // related objects and add entries to visited_ meanwhile.
    visited_[obj.get()].result = result;
    return result;
}

// Picks the method by the object's class id, so each movable class needs its own case; an object
// of any other class is returned where it is.
RefT<KObject> Context::dispatch(const DataClass& dc, const RefT<KObject>& obj) {
    switch (dc.getClassId()) {
// The name is pasted into the method name: KO_MOVE_CASE(Body) becomes a case for ClassId::Body
// that returns moveBody with the object as a RefT<Body>. A new class therefore needs a method of
// the matching name as well as a line here.
#define KO_MOVE_CASE(name) \
    case ClassId::name: return move##name(RefT<name>(obj));
        KO_MOVE_CASE(ActionScriptFile)
        KO_MOVE_CASE(ActionScriptText)
        KO_MOVE_CASE(Assembly)
        KO_MOVE_CASE(Body)
        KO_MOVE_CASE(BodyProto)
        KO_MOVE_CASE(Buffer)
        KO_MOVE_CASE(Class)
        KO_MOVE_CASE(CtrlConveyor)
        KO_MOVE_CASE(CtrlJointAttach)
        KO_MOVE_CASE(CtrlJointAxis)
        KO_MOVE_CASE(CtrlJointTrack)
        KO_MOVE_CASE(CtrlJointValue)
        KO_MOVE_CASE(CtrlSetValue)
        KO_MOVE_CASE(CtrlTrackAttach)
        KO_MOVE_CASE(CtrlTrackMatch)
        KO_MOVE_CASE(CtrlTrackSwitch)
        KO_MOVE_CASE(Disassembly)
        KO_MOVE_CASE(Frame)
        KO_MOVE_CASE(GState)
        KO_MOVE_CASE(InPort)
        KO_MOVE_CASE(JointAttach)
        KO_MOVE_CASE(JointFix)
        KO_MOVE_CASE(JointPrismatic)
        KO_MOVE_CASE(JointRevolute)
        KO_MOVE_CASE(JointTrack)
        KO_MOVE_CASE(Material)
        KO_MOVE_CASE(Object)
        KO_MOVE_CASE(OutPort)
        KO_MOVE_CASE(Pick)
        KO_MOVE_CASE(Place)
        KO_MOVE_CASE(PortDrv)
        KO_MOVE_CASE(PortDrvOutFile)
        KO_MOVE_CASE(PortDrvUI)
        KO_MOVE_CASE(PortDrvZoomToFit)
        KO_MOVE_CASE(Process)
        KO_MOVE_CASE(Project)
        KO_MOVE_CASE(SensorBuffer)
        KO_MOVE_CASE(SensorDistance)
        KO_MOVE_CASE(SensorTrack)
        KO_MOVE_CASE(SensorVolumeCollision)
        KO_MOVE_CASE(SetValue)
        KO_MOVE_CASE(Sink)
        KO_MOVE_CASE(Source)
        KO_MOVE_CASE(State)
        KO_MOVE_CASE(Texture)
        KO_MOVE_CASE(Track)
        KO_MOVE_CASE(Transfer)
        KO_MOVE_CASE(DataClass)
        KO_MOVE_CASE(ActionScriptDefineConst)
        KO_MOVE_CASE(ActionScriptDefineNode)
        KO_MOVE_CASE(ActionScriptDefineState)
        KO_MOVE_CASE(FilePath)
        KO_MOVE_CASE(FrameMatch)
        KO_MOVE_CASE(GPrim)
        KO_MOVE_CASE(LibEntry)
        KO_MOVE_CASE(LibFilePath)
        KO_MOVE_CASE(LibFolder)
        KO_MOVE_CASE(Library)
        KO_MOVE_CASE(TrackArc)
        KO_MOVE_CASE(TrackBezier2)
        KO_MOVE_CASE(TrackBezier3)
        KO_MOVE_CASE(TrackEnd)
        KO_MOVE_CASE(TrackExtrude)
        KO_MOVE_CASE(TrackLine)
        KO_MOVE_CASE(TrackRepeat)
        KO_MOVE_CASE(VCDBodySphere)
#undef KO_MOVE_CASE
        default: return obj;
    }
}

} // namespace Move

// The link checks are only queued in actions, not run. The caller runs them once everything that
// belongs together has been moved, since a check run too early would clear links to objects that
// have yet to arrive.
std::vector<RefT<Ko::Kest::Object>> move(const std::vector<RefT<Ko::Kest::Object>>& objects,
                                         const RefT<Project>& target, CopyPtrMap& map, DeferredActions& actions) {
    Move::Context ctx(target, map, actions);
    return ctx.run(objects);
}

} // namespace Ko::Tesu::Kest
