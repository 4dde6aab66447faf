// The 3-D editor view: selection, hover highlight and the drawer and mirror
// lists that follow the scene properties.
#include <koTesuKestGUI/View3d.h>

#include <koTesuKest/automation/Sensor.h>
#include <koTesuKest/kinematics/Body.h>
#include <koTesuKest/model/Object.h>
#include <koTesuKestGL/DataClass.h>

#include <QtGui/QOpenGLContext>

namespace Ko::Tesu::Kest::GUI {

// Changes the view's selection and hover marks and keeps its lists of drawers and mirrors in step
// with the scene properties. Setting a selection clears the old marks, adds the paths one by one,
// repaints and then emits sigSel, all under a lock that turns nested calls away. Marks reach a
// plain object through the two object maps, while a group passes them on to the bodies and sensors
// in its tree. A change of a scene property arrives as a replaced index range, and replaceGL
// rebuilds that range from the property's new content.
void View3d::setSelection(const std::vector<Ko::Kest::Path>& paths) {
    if (selLock_) return;
    LockBool lock(selLock_);
    clearSel();
    for (const Ko::Kest::Path& path : paths) addSel(path);
    repaint();
    // The signal has its own flag: while it is set, the selection still changes and repaints, but
    // no sigSel goes out.
    if (!sigSelLocked_) {
        LockBool sigLock(sigSelLocked_);
        sigSel.emit(SigVoidData());
    }
}

void View3d::setSelection(const Ko::Kest::Path& path) { setSelection(std::vector<Ko::Kest::Path>{path}); }

void View3d::setSelection(const RefT<Kest::DataClass>& object) {
    std::vector<Ko::Kest::Path> paths;
    // A null object leaves the list empty, so the call clears the selection.
    if (object) paths.emplace_back(PtrT<Ko::Kest::Object>(object));
    setSelection(paths);
}

void View3d::setHighlight(const RefT<Kest::DataClass>& object) {
    clearHL();
    // addHL ignores null, so a null object just clears the hover mark.
    addHL(object);
    repaint();
}

void View3d::clearSel() {
    selection_.clear();
    for (const RefT<GL::DataClass>& drawer : glScene_)
        if (drawer) drawer->setHighlight(GL::HLModeSel, false, true);
    for (const RefT<DataClass>& mirror : guiScene_)
        if (mirror) mirror->setHighlight(GL::HLModeSel, false, true);
}

void View3d::addSel(const Ko::Kest::Path& path) {
    const RefT<Kest::DataClass> object(path.getObj());
    if (!object) return;
    // A repeated entry stops here, before its object is marked a second time.
    if (!selection_.insert(SelEntry(PtrT<Kest::DataClass>(object), path))) return;
    setHighlight(object, GL::HLModeSel);
}

void View3d::clearHL() {
    // Selection marks stay, since the calls below name HLModeHover alone.
    highlight_.clear();
    for (const RefT<GL::DataClass>& drawer : glScene_)
        if (drawer) drawer->setHighlight(GL::HLModeHover, false, true);
    for (const RefT<DataClass>& mirror : guiScene_)
        if (mirror) mirror->setHighlight(GL::HLModeHover, false, true);
}

void View3d::addHL(const RefT<Kest::DataClass>& object) {
    if (!object) return;
    if (highlight_.insert(PtrT<Kest::DataClass>(object)).second) setHighlight(object, GL::HLModeHover);
}

void View3d::setHighlight(const RefT<Kest::DataClass>& object, GL::HLMode mode) {
    if (dynamic_cast<Kest::Object*>(object.get())) {
        setGroupHighlight(*object, mode, true);
        return;
    }
    if (const RefT<GL::DataClass> drawer = kestGLMap_.find(object); drawer) drawer->setHighlight(mode, true, false);
    if (const RefT<DataClass> mirror = kestGUIMap_.find(object); mirror) mirror->setHighlight(mode, true, false);
}

void View3d::setGroupHighlight(Kest::DataClass& groupObject, GL::HLMode mode, bool on) {
    // The static_cast relies on setHighlight having tested the type; another caller must pass a
    // Kest::Object too.
    Kest::visitObjectTree(static_cast<Kest::Object&>(groupObject), [&](Kest::Object& group) {
        for (std::uint64_t i = 0; i < group.bodies.getNum(); ++i) {
            const RefT<Kest::DataClass> body(group.bodies.get(i));
            if (!body) continue;
            if (const RefT<GL::DataClass> drawer = kestGLMap_.find(body); drawer) drawer->setHighlight(mode, on, false);
            // Every body mirror is a GUI::Body: the map makes no other kind
            // for a body.
            if (const RefT<DataClass> mirror = kestGUIMap_.find(body); mirror) mirror->setHighlight(mode, on, false);
        }
        // Sensors are marked through their drawer alone; no mirror is looked up for them, unlike
        // for bodies.
        for (std::uint64_t i = 0; i < group.sensors.getNum(); ++i) {
            const RefT<Kest::DataClass> sensor(group.sensors.get(i));
            if (!sensor) continue;
            if (const RefT<GL::DataClass> drawer = kestGLMap_.find(sensor); drawer)
                drawer->setHighlight(mode, on, false);
        }
        return true;
    });
}

template <class F>
void View3d::withContext(F&& f) {
    QOpenGLContext* const own = context();
    // A context that is already current is left so, before and after f; with no context yet, f
    // still runs.
    const bool madeCurrent = own && QOpenGLContext::currentContext() != own;
    if (madeCurrent) makeCurrent();
    // The destructor also runs when f throws, so a context made current here does not stay so.
    struct Done {
        View3d& view;
        bool madeCurrent;
        ~Done() {
            if (madeCurrent) view.doneCurrent();
        }
    } done{*this, madeCurrent};
    f();
}

void View3d::replaceGL(std::vector<RefT<GL::DataClass>>& list, std::vector<Signal::Connection>* connections,
                       std::vector<RefT<DataClass>>* mirrors, const std::vector<PtrT<Kest::DataClass>>& objects,
                       std::size_t index, std::size_t numOld, std::size_t numNew) {
    const auto at = [](auto& v, std::size_t i) { return v.begin() + static_cast<std::ptrdiff_t>(i); };
    // Counts down from index + numOld - 1 to index; testing before the decrement keeps the
    // unsigned i from wrapping when index is 0.
    for (std::size_t i = index + numOld; i-- > index;) {
        if (connections) (*connections)[i].disconnect();
        if (list[i]) list[i]->decGLRef();
    }
    if (numNew < numOld) {
        // With index 2, numOld 3 and numNew 1 this erases slots 3 and 4 and leaves slot 2 to be
        // refilled.
        list.erase(at(list, index + numNew), at(list, index + numOld));
        if (connections) connections->erase(at(*connections, index + numNew), at(*connections, index + numOld));
        if (mirrors) mirrors->erase(at(*mirrors, index + numNew), at(*mirrors, index + numOld));
    } else if (numNew > numOld) {
        list.insert(at(list, index + numOld), numNew - numOld, RefT<GL::DataClass>());
        if (connections) connections->insert(at(*connections, index + numOld), numNew - numOld, Signal::Connection());
        if (mirrors) mirrors->insert(at(*mirrors, index + numOld), numNew - numOld, RefT<DataClass>());
    }
    for (std::size_t i = index; i < index + numNew; ++i) {
        const RefT<Kest::DataClass> object(objects[i]);
        // A null object keeps an empty slot, so positions in the list go on matching positions in
        // the property.
        list[i] = object ? kestGLMap_.get(object) : RefT<GL::DataClass>();
        if (connections) (*connections)[i] = Signal::Connection();
        if (list[i]) {
            list[i]->incGLRef();
            auto c = list[i]->sigUpdate.connect([this](const SigVoidData&) { repaint(); });
            if (connections) (*connections)[i] = c;
        }
        if (!mirrors) continue;
        (*mirrors)[i] = object ? kestGUIMap_.get(object) : RefT<DataClass>();
        if ((*mirrors)[i]) (*mirrors)[i]->sigUpdate.connect([this](const SigVoidData&) { repaint(); });
    }
    // The release comes after the new range has taken its references, so a drawer that is in both
    // the old and the new range is counted again by then.
    withContext([this] { kestGLMap_.release(); });
    repaint();
}

void View3d::onSceneSigReplace(const PropVectorT<PtrT<Kest::DataClass>>::SigReplaceData& d) {
    replaceGL(glScene_, nullptr, &guiScene_, scene.get(), d.index, d.numOld, d.numNew);
}

void View3d::onAuxSceneSigReplace(const PropVectorT<PtrT<Kest::DataClass>>::SigReplaceData& d) {
    // Slot 0 belongs to the auxScene property; addGLAuxScene hands out slots from 1 on.
    replaceGL(glAuxScenes_[0], &glAuxSceneConnections_[0], nullptr, auxScene.get(), d.index, d.numOld, d.numNew);
}

} // namespace Ko::Tesu::Kest::GUI
