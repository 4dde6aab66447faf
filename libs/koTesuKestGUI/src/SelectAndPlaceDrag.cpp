// The select-and-place tool's drag and drop over the view: model objects
// shown moved through matHL2, library entries through copies of their own.
#include "SelectAndPlaceMat.h"

#include <koTesuKestGUI/SelectAndPlace.h>

#include <koKest/Path.h>
#include <koKestGUI/ObjectMimeData.h>
#include <koTesuKest/automation/Operation.h>
#include <koTesuKest/edit/Copy.h>
#include <koTesuKest/edit/Move.h>
#include <koTesuKest/kinematics/Body.h>
#include <koTesuKest/kinematics/Joint.h>
#include <koTesuKest/model/FieldConv.h>
#include <koTesuKest/model/Library.h>
#include <koTesuKest/model/LibraryTree.h>
#include <koTesuKest/model/Object.h>
#include <koTesuKest/model/Project.h>
#include <koTesuKestGL/Grid.h>
#include <koTesuKestGL/LibEntry.h>
#include <koTesuKestGUI/DataClass.h>
#include <koTesuKestGUI/View3d.h>

#include <QtGui/QDropEvent>

#include <set>
#include <vector>

namespace Ko::Tesu::Kest::GUI {

namespace {

// Lets objects be dragged from elsewhere into the view and placed there. onDragEnter reads the
// payload: library entries are copied into a private preview library and shown as an extra scene,
// other objects become the selection. onDragMove turns the picked position into a move relative to
// baseMat, given to the copies or to matHL2. onDrop makes the move permanent, while leaving or
// failing discards it. An empty dragPreview means that model objects are being dragged, and state
// 2 or 3 that a drag is active.
bool readPayload(const QDropEvent& e, std::vector<RefT<Ko::Kest::Object>>& objs) {
    const QMimeData* data = e.mimeData();
    return data && Ko::Kest::GUI::getFromMimeData(*data, objs);
}

} // namespace

SelectAndPlace::DragPreview::DragPreview() : library(new Kest::Library(std::string())) {}

SelectAndPlace::DragPreview::~DragPreview() = default;

bool SelectAndPlace::DragPreview::isEmpty() const { return library && library->entries.getNum() == 0; }

// d is applied to the matrices recorded at the start, not to the current ones, so repeated moves
// do not add up. origMats must match coordSystems index by index.
void SelectAndPlace::DragPreview::moveTo(const Matrix4x4T<double>& d) {
    for (std::size_t i = 0; i < coordSystems.size(); ++i) setCSMat(*coordSystems[i], d * origMats[i]);
}

void SelectAndPlace::DragPreview::restoreMats() {
    for (std::size_t i = 0; i < coordSystems.size(); ++i) setCSMat(*coordSystems[i], origMats[i]);
}

// Assigning a fresh preview replaces the library, the scene key and both lists together. Callers
// then run updateBBox, since the box still describes the copies.
void SelectAndPlace::DragPreview::clear() { *this = DragPreview(); }

// Objects that are not library entries are ignored. An empty result tells onDragEnter to treat the
// payload as model objects. The copies are returned but not yet listed in the preview library.
std::vector<RefT<Ko::Kest::Object>> SelectAndPlace::copyLibEntries(const std::vector<RefT<Ko::Kest::Object>>& objects,
                                                                   DragPreview& preview) {
    std::vector<RefT<Ko::Kest::Object>> entries;
    for (const RefT<Ko::Kest::Object>& object : objects)
        if (dynamic_cast<Kest::LibEntry*>(object.get())) entries.push_back(object);
    if (entries.empty()) return {};
    CopyPtrMap map;
    DeferredActions actions;
    std::vector<RefT<Ko::Kest::Object>> copies =
        Kest::Copy::Context::copy(entries, RefT<Kest::Project>(preview.library), map, actions);
    // The deferred actions wait until the whole copy is done.
    for (const auto& action : actions) action();
    return copies;
}

// The first project in the scene wins; an empty reference means there is nowhere to drop entries.
RefT<Kest::Project> SelectAndPlace::findProject(const View3d& v) {
    for (const PtrT<Kest::DataClass>& object : v.scene.get())
        if (auto* project = dynamic_cast<Kest::Project*>(object.get())) return RefT<Kest::Project>(project);
    return {};
}

// Moves the contents of the entries into the project, not the entries themselves. The matrices
// already carry the drag, because moveTo wrote them to the copies.
void SelectAndPlace::dropLibEntries(const RefT<Kest::Project>& project, Kest::Library& library) {
    CopyPtrMap map;
    DeferredActions actions; // never run: they would tidy the discarded library
    std::vector<RefT<Ko::Kest::Object>> resources, products, processes;
    const auto moveList = [&](const auto& field, std::vector<RefT<Ko::Kest::Object>>& out) {
        std::vector<RefT<Ko::Kest::Object>> objects;
        // The objects are listed before the move, so this loop does not depend on what the move
        // does to the field.
        for (std::uint64_t i = 0; i < field.getNum(); ++i) objects.emplace_back(field.get(i));
        const std::vector<RefT<Ko::Kest::Object>> moved = Kest::move(objects, project, map, actions);
        out.insert(out.end(), moved.begin(), moved.end());
    };
    for (std::uint64_t i = 0; i < library.entries.getNum(); ++i) {
        const RefT<Kest::LibEntry> entry = library.entries.get(i);
        if (!entry) continue;
        moveList(entry->resources, resources);
        moveList(entry->products, products);
        moveList(entry->processes, processes);
    }
    const auto append = [](auto& field, const std::vector<RefT<Ko::Kest::Object>>& objects) {
        std::vector<PtrT<Ko::Kest::Object>> ptrs(objects.begin(), objects.end());
        // Replacing zero elements at the end appends, so existing project content keeps its place.
        field.replace(field.getNum(), 0, ptrs);
    };
    append(project->resources, resources);
    append(project->products, products);
    append(project->processes, processes);
}

// Gathers coordinate systems from groups, library entries and single objects. A body found in a
// group brings its joints along, one passed in directly does not. An entry counts with its
// resources and products, not its processes.
SelectAndPlace::CSSet SelectAndPlace::collectCSes(const std::vector<RefT<Ko::Kest::Object>>& objects) {
    CSSet set;
    std::set<const Kest::Object*> seen;
    // A work list instead of recursion: object trees may be deep.
    std::vector<RefT<Ko::Kest::Object>> work(objects.rbegin(), objects.rend());
    const auto addBody = [&set](const RefT<Kest::Body>& body) {
        if (!body) return;
        set.insert(RefT<CoordSys>(body));
        for (std::uint64_t i = 0; i < body->joints.getNum(); ++i)
            if (const RefT<Kest::Joint> joint(body->joints.get(i)); joint) set.insert(RefT<CoordSys>(joint));
    };
    while (!work.empty()) {
        const RefT<Ko::Kest::Object> object = std::move(work.back());
        work.pop_back();
        if (auto* cs = dynamic_cast<CoordSys*>(object.get())) {
            set.insert(RefT<CoordSys>(cs));
        } else if (auto* group = dynamic_cast<Kest::Object*>(object.get())) {
            // A group reached twice is expanded once, which also ends the loop if groups should
            // form a cycle.
            if (!seen.insert(group).second) continue;
            for (std::uint64_t i = 0; i < group->bodies.getNum(); ++i) addBody(RefT<Kest::Body>(group->bodies.get(i)));
            // Counts down to 0 without wrapping the unsigned index, and does nothing for zero
            // children.
            for (std::uint64_t i = group->children.getNum(); i-- > 0;)
                if (const RefT<Kest::Object> child(group->children.get(i)); child) work.emplace_back(child);
        } else if (auto* entry = dynamic_cast<Kest::LibEntry*>(object.get())) {
            std::vector<RefT<Ko::Kest::Object>> parts;
            for (std::uint64_t i = 0; i < entry->resources.getNum(); ++i) parts.emplace_back(entry->resources.get(i));
            for (std::uint64_t i = 0; i < entry->products.getNum(); ++i) parts.emplace_back(entry->products.get(i));
            work.insert(work.end(), parts.rbegin(), parts.rend());
        }
    }
    return set;
}

bool SelectAndPlace::onDragEnter(View3d& v, QDragEnterEvent& e, MouseContext&) {
    DragPreview preview;
    std::vector<RefT<Ko::Kest::Object>> objs;
    if (!readPayload(e, objs)) return false;
    // Stored first because updateBBoxFromCSes returns at once without a view.
    view = PtrT<View3d>(&v);
    int newState = state;
    switch (state) {
        case 0: {
            const std::vector<RefT<Ko::Kest::Object>> copies = copyLibEntries(objs, preview);
            if (copies.empty()) {
                std::vector<Ko::Kest::Path> paths;
                for (const RefT<Ko::Kest::Object>& object : objs)
                    if (object) paths.emplace_back(PtrT<Ko::Kest::Object>(object));
                // The selection handler then supplies the box and reference frames tested below.
                v.setSelection(paths);
            } else {
                preview.library->entries.replace(0, 0, copies);
                std::vector<RefT<GL::DataClass>> drawers;
                for (const RefT<Ko::Kest::Object>& copy : copies)
                    if (auto* entry = dynamic_cast<Kest::LibEntry*>(copy.get()))
                        drawers.emplace_back(new GL::LibEntry(getKestGLMap(v), *entry));
                preview.auxSceneKey = v.addGLAuxScene(std::move(drawers));
                preview.coordSystems = collectCSes(copies);
                for (const RefT<CoordSys>& cs : preview.coordSystems) preview.origMats.push_back(getCSMat(*cs));
                placeMat = baseMat = Matrix4x4T<double>();
                updateBBoxFromCSes(preview.coordSystems);
                makeRefCSes(preview.coordSystems);
            }
            // Without a box or a reference frame there is nothing to grab, so the drag is refused.
            if (!box.valid || refCSes.empty()) {
                if (!copies.empty()) {
                    // The refused copies go now, and with them what was
                    // computed for them.
                    preview.clear();
                    // The copies are still in the local preview, so dragPreview is empty and this
                    // brings back the selection's box.
                    updateBBox();
                }
                return false;
            }
            Matrix4x4T<double> grab;
            // The grab point defaults to the box centre: sides from 2 to 6 give 4. A single entry
            // may name its own touch point instead; with several entries none could speak for the
            // rest.
            grab.setTranslation(box.min + (box.max - box.min) * 0.5);
            if (copies.size() == 1) {
                if (auto* touch = dynamic_cast<Ko::Kest::MFieldReals*>(
                        copies.front()->findField(Kest::LibEntry::FieldTouchpoint).get()))
                    grab = Kest::getMat(*touch);
            }
            initPlace(grab);
            newState = 3;
            break;
        }
        // State 1 means the drag left the view and came back, so the existing grab frame is kept.
        case 1: newState = 2; break;
        case 2:
        case 3: v.setFocus(); return box.valid;
        default: return box.valid;
    }
    // With both placing and matching off, a move could not be carried out.
    if (!box.valid || !(place.get() || match.get())) {
        if (!preview.isEmpty()) {
            preview.clear();
            updateBBox();
        }
        return false;
    }
    // state and dragPreview change only here, after the last refusal, so a refused drag leaves
    // both as they were.
    state = newState;
    dragPreview = std::move(preview);
    if (place.get()) v.setGridType(GL::Grid::TypeCart);
    v.setFocus();
    return true;
}

bool SelectAndPlace::onDragMove(View3d& v, QDragMoveEvent&, MouseContext& ctx) {
    if (state != 2 && state != 3) return false;
    updateGrid(ctx);
    Matrix4x4T<double> placed, local;
    // Without a hit the objects stay at their last position, but the event still counts as
    // handled.
    if (!pickPlace(ctx, placed, local, match.get()).first) return true;
    placeMat = placed;
    // Unless orienting or matching is on, only the picked position is used; the rotation part is
    // put back to that of baseMat.
    if (!orient.get() && !match.get()) {
        for (unsigned r = 0; r < 3; ++r)
            for (unsigned c = 0; c < 3; ++c) placeMat(r, c) = baseMat(r, c);
    }
    if (place.get()) {
        BBoxT<double> grown = box;
        grown.add(placeMat.getTranslation());
        // The box is grown to reach the placed point, then expressed in the grid's own
        // coordinates.
        v.setGridBox(grown.getTransformed(v.getGridOrig().invertTR()));
    }
    // This is the move from the grab frame to the placed frame. From x = 2 to x = 5 it shifts by
    // 3, and objects off the grab point keep their offset.
    const Matrix4x4T<double> d = placeMat * baseMat.invertTR();
    if (dragPreview.isEmpty())
        v.matHL2.set(d);
    else
        dragPreview.moveTo(d);
    return true;
}

bool SelectAndPlace::onDragLeave(View3d& v, QDragLeaveEvent&) {
    if (state == 2 || state == 3) {
        // State 2 falls back to 1 so that the drag can resume on re-entry; state 3 starts over
        // from 0, with the payload read again.
        state = state == 2 ? 1 : 0;
        v.setGridType(GL::Grid::TypeNone);
        v.setGridOrig(Matrix4x4T<double>());
        v.matHL2.set(Matrix4x4T<double>());
    }
    if (!dragPreview.isEmpty()) {
        dragPreview.clear();
        updateBBox();
    }
    return true;
}

// Returns false if the payload cannot be read or no project can take the entries, true otherwise,
// even when no drag was active.
bool SelectAndPlace::onDrop(View3d& v, QDropEvent& e, MouseContext&) {
    bool done = true;
    if (state == 2 || state == 3) {
        const Matrix4x4T<double> d = placeMat * baseMat.invertTR();
        try {
            if (dragPreview.isEmpty()) {
                std::vector<RefT<Ko::Kest::Object>> objs;
                if (!readPayload(e, objs)) {
                    // Nothing can be placed any more; the drag is over all
                    // the same.
                    abortDrag(v);
                    return false;
                }
                const CSSet cses = collectCSes(objs);
                transformCSes(std::vector<RefT<CoordSys>>(cses.begin(), cses.end()), d);
            } else if (const RefT<Kest::Project> project = findProject(v); project) {
                dropLibEntries(project, *dragPreview.library);
            } else {
                done = false; // nowhere to put the entries: a moving source keeps them
            }
        } catch (...) {
            // The view reports the error; the tool must not stay in the drag.
            abortDrag(v);
            throw;
        }
        // The rotation centre travels with the objects it belongs to.
        setRotCenter(d * rotCenter);
    }
    state = 0;
    v.setGridType(GL::Grid::TypeNone);
    v.setGridOrig(Matrix4x4T<double>());
    v.matHL2.set(Matrix4x4T<double>());
    if (!dragPreview.isEmpty()) {
        dragPreview.clear();
        updateBBox();
    }
    return done;
}

// Ends the drag without applying the move. onDrop calls it before it rethrows or returns early, as
// both skip the normal clean-up.
void SelectAndPlace::abortDrag(View3d& v) {
    placeMat = baseMat;
    v.matHL2.set(Matrix4x4T<double>());
    // No leave follows a drop: the grid goes here, or it would stay in the
    // pick scene at the abandoned grab frame.
    v.setGridType(GL::Grid::TypeNone);
    v.setGridOrig(Matrix4x4T<double>());
    v.setGridBox(BBoxT<double>());
    if (!dragPreview.isEmpty()) {
        dragPreview.clear();
        updateBBox();
    }
    state = 0;
    sigUpdate.emit(SigVoidData());
}

} // namespace Ko::Tesu::Kest::GUI
