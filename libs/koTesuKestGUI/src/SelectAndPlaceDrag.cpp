// The select-and-place tool's drag and drop of model objects over the view.
#include <koTesuKestGUI/SelectAndPlace.h>

#include <koKest/Path.h>
#include <koKestGUI/ObjectMimeData.h>
#include <koTesuKest/kinematics/Body.h>
#include <koTesuKest/kinematics/Joint.h>
#include <koTesuKest/model/LibraryTree.h>
#include <koTesuKest/model/Object.h>
#include <koTesuKestGL/Grid.h>
#include <koTesuKestGUI/DataClass.h>
#include <koTesuKestGUI/View3d.h>

#include <QtGui/QDropEvent>

#include <set>
#include <vector>

namespace Ko::Tesu::Kest::GUI {

namespace {

bool readPayload(const QDropEvent& e, std::vector<RefT<Ko::Kest::Object>>& objs) {
    const QMimeData* data = e.mimeData();
    return data && Ko::Kest::GUI::getFromMimeData(*data, objs);
}

} // namespace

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
            if (!seen.insert(group).second) continue;
            for (std::uint64_t i = 0; i < group->bodies.getNum(); ++i) addBody(RefT<Kest::Body>(group->bodies.get(i)));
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
    std::vector<RefT<Ko::Kest::Object>> objs;
    if (!readPayload(e, objs)) return false;
    view = PtrT<View3d>(&v);
    int newState = state;
    switch (state) {
        case 0: {
            // Library entries are not placed by this tool yet.
            for (const RefT<Ko::Kest::Object>& object : objs)
                if (dynamic_cast<Kest::LibEntry*>(object.get())) return false;
            std::vector<Ko::Kest::Path> paths;
            for (const RefT<Ko::Kest::Object>& object : objs)
                if (object) paths.emplace_back(PtrT<Ko::Kest::Object>(object));
            v.setSelection(paths);
            if (!box.valid || refCSes.empty()) return false;
            Matrix4x4T<double> grab;
            grab.setTranslation(box.min + (box.max - box.min) * 0.5);
            initPlace(grab);
            newState = 3;
            break;
        }
        case 1: newState = 2; break;
        case 2:
        case 3: v.setFocus(); return box.valid;
        default: return box.valid;
    }
    if (!box.valid || !(place.get() || match.get())) return false;
    state = newState;
    if (place.get()) v.setGridType(GL::Grid::TypeCart);
    v.setFocus();
    return true;
}

bool SelectAndPlace::onDragMove(View3d& v, QDragMoveEvent&, MouseContext& ctx) {
    if (state != 2 && state != 3) return false;
    updateGrid(ctx);
    Matrix4x4T<double> placed, local;
    if (!pickPlace(ctx, placed, local, match.get()).first) return true;
    placeMat = placed;
    if (!orient.get() && !match.get()) {
        for (unsigned r = 0; r < 3; ++r)
            for (unsigned c = 0; c < 3; ++c) placeMat(r, c) = baseMat(r, c);
    }
    if (place.get()) {
        BBoxT<double> grown = box;
        grown.add(placeMat.getTranslation());
        v.setGridBox(grown.getTransformed(v.getGridOrig().invertTR()));
    }
    v.matHL2.set(placeMat * baseMat.invertTR());
    return true;
}

bool SelectAndPlace::onDragLeave(View3d& v, QDragLeaveEvent&) {
    if (state == 2 || state == 3) {
        state = state == 2 ? 1 : 0;
        v.setGridType(GL::Grid::TypeNone);
        v.setGridOrig(Matrix4x4T<double>());
        v.matHL2.set(Matrix4x4T<double>());
    }
    return true;
}

bool SelectAndPlace::onDrop(View3d& v, QDropEvent& e, MouseContext&) {
    if (state == 2 || state == 3) {
        const Matrix4x4T<double> d = placeMat * baseMat.invertTR();
        std::vector<RefT<Ko::Kest::Object>> objs;
        if (!readPayload(e, objs)) {
            // Nothing can be placed any more; the drag is over all the same.
            abortDrag(v);
            return false;
        }
        const CSSet cses = collectCSes(objs);
        try {
            transformCSes(std::vector<RefT<CoordSys>>(cses.begin(), cses.end()), d);
        } catch (...) {
            // The view reports the error; the tool must not stay in the drag.
            abortDrag(v);
            throw;
        }
        setRotCenter(d * rotCenter);
    }
    state = 0;
    v.setGridType(GL::Grid::TypeNone);
    v.setGridOrig(Matrix4x4T<double>());
    v.matHL2.set(Matrix4x4T<double>());
    return true;
}

void SelectAndPlace::abortDrag(View3d& v) {
    placeMat = baseMat;
    v.matHL2.set(Matrix4x4T<double>());
    v.setGridBox(BBoxT<double>());
    state = 0;
    sigUpdate.emit(SigVoidData());
}

} // namespace Ko::Tesu::Kest::GUI
