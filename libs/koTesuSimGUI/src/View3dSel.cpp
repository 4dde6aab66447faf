// The simulation view: the node selection and the editor's model selection
// kept in step both ways, and the drag of the selection out of the view.
#include "koTesuSimGUI/View3d.h"

#include "HLModes.h"

#include <koKest/Path.h>
#include <koKestGUI/ObjectMimeData.h>
#include <koTesuKest/automation/Sensor.h>
#include <koTesuKest/kinematics/Body.h>
#include <koTesuKest/model/Object.h>
#include <koTesuSim/project/Project.h>
#include <koTesuSimGUI/Formats.h>

#include <QtCore/QMimeData>
#include <QtGui/QDrag>
#include <QtGui/QPixmap>

#include <memory>
#include <vector>

namespace Ko::Tesu::Sim::GUI {

namespace {

/// The model object a node was compiled from, when it is one of the model's
/// own classes.
Ko::Tesu::Kest::DataClass* kestObjectOf(const Sim::Node& node) {
    return dynamic_cast<Ko::Tesu::Kest::DataClass*>(node.getSrcRef().object.get());
}

void expandGroup(const Ko::Tesu::Kest::Object& group, std::set<RefT<Ko::Tesu::Kest::DataClass>>& out,
                 std::set<const Ko::Tesu::Kest::Object*>& seen) {
    Ko::Tesu::Kest::visitObjectTree(group, [&](const Ko::Tesu::Kest::Object& object) {
        // A model never holds a cycle of children, but a guard costs nothing.
        if (!seen.insert(&object).second) return false;
        for (std::uint64_t i = 0; i < object.bodies.getNum(); ++i)
            if (Ko::Tesu::Kest::Body* body = object.bodies.get(i).get())
                out.insert(RefT<Ko::Tesu::Kest::DataClass>(body));
        for (std::uint64_t i = 0; i < object.sensors.getNum(); ++i)
            if (Ko::Tesu::Kest::Sensor* sensor = object.sensors.get(i).get())
                out.insert(RefT<Ko::Tesu::Kest::DataClass>(sensor));
        return true;
    });
}

} // namespace

void View3d::setSimSel(const std::set<RefT<Sim::Node>>& nodes) {
    if (simSelLock) return;
    LockBool lock(simSelLock);
    if (&nodes != &simSel) simSel = nodes;

    glProject.setHighlight(HLSel, false, true);
    guiProject.setHighlight(HLSel, false, true);
    for (const RefT<Sim::Node>& node : simSel)
        if (const RefT<Sim::GL::Node> drawer = glProject.find(node.get())) drawer->setHighlight(HLSel, true, false);
    for (const RefT<Sim::Node>& node : simSel)
        if (const RefT<Node> sceneNode = guiProject.find(node.get())) sceneNode->setHighlight(HLSel, true);

    if (!isSigSelLocked()) {
        updateKestSelection();
        LockBool sigLock(getSigSelLock());
        sigSel.emit(SigVoidData());
    }
}

void View3d::clearSelection() {
    simSel.clear();
    glProject.setHighlight(HLSel, false, true);
    guiProject.setHighlight(HLSel, false, true);
}

void View3d::updateKestSelection() {
    std::set<Ko::Tesu::Kest::DataClass*> before;
    for (const SelEntry& entry : getSelection())
        if (Ko::Tesu::Kest::DataClass* object = entry.first.get()) before.insert(object);
    std::set<Ko::Tesu::Kest::DataClass*> after;
    for (const RefT<Sim::Node>& node : simSel)
        if (Ko::Tesu::Kest::DataClass* object = kestObjectOf(*node)) after.insert(object);
    if (before == after) return;

    LockBool sigLock(getSigSelLock());
    bool& guard = getSelGuard();
    if (guard) return;
    LockBool guardLock(guard);
    clearSel();
    for (Ko::Tesu::Kest::DataClass* object : after) addSel(Ko::Kest::Path(PtrT<Ko::Kest::Object>(object)));
    QWidget::update();
}

std::set<RefT<Ko::Tesu::Kest::DataClass>> View3d::mapKestSelection() const {
    std::set<RefT<Ko::Tesu::Kest::DataClass>> result;
    std::set<const Ko::Tesu::Kest::Object*> seen;
    for (const SelEntry& entry : getSelection()) {
        Ko::Tesu::Kest::DataClass* object = entry.first.get();
        if (!object) continue;
        if (const auto* group = dynamic_cast<const Ko::Tesu::Kest::Object*>(object))
            expandGroup(*group, result, seen);
        else
            result.insert(RefT<Ko::Tesu::Kest::DataClass>(object));
    }
    return result;
}

void View3d::onSigSel(const SigVoidData&) {
    if (simSelLock) return;
    const Sim::Project* project = glProject.get().get();
    if (!project) return;
    const std::vector<RefT<Sim::Node>> list = project->mapKest(mapKestSelection(), true, true);
    setSimSel(std::set<RefT<Sim::Node>>(list.begin(), list.end()));
}

void View3d::publishSel() {
    LockBool lock(simSelLock);
    updateKestSelection();
    if (!isSigSelLocked()) {
        LockBool sigLock(getSigSelLock());
        sigSel.emit(SigVoidData());
    }
}

void View3d::dragSelNodes() {
    const std::vector<RefT<Sim::Node>> nodes(simSel.begin(), simSel.end());
    std::set<Ko::Kest::Object*> distinct;
    for (const RefT<Sim::Node>& node : nodes)
        if (Ko::Kest::Object* object = node->getSrcRef().object.get()) distinct.insert(object);
    const std::vector<RefT<Ko::Kest::Object>> objects(distinct.begin(), distinct.end());
    const std::vector<RefT<Ko::Kest::Object>> copies = Ko::Kest::GUI::makeObjCopies(objects);

    // The lists stay published exactly as long as the drag can read them,
    // whatever the drag raises.
    struct Withdraw {
        const std::vector<RefT<Sim::Node>>& nodes;
        const std::vector<RefT<Ko::Kest::Object>>& objects;
        const std::vector<RefT<Ko::Kest::Object>>& copies;
        ~Withdraw() {
            withdrawNodes(nodes);
            Ko::Kest::GUI::withdrawObjs(objects);
            Ko::Kest::GUI::withdrawObjs(copies);
        }
    } withdraw{nodes, objects, copies};
    auto mime = std::make_unique<QMimeData>();
    addFormats(*mime, nodes);
    Ko::Kest::GUI::addFormats(*mime, getXmlExporter(), &objects, &copies);
    runDrag(mime.release(), makeDragPixmap(objects));
}

void View3d::runDrag(QMimeData* mime, const QPixmap& pixmap) {
    // The platform's drag, so that the XML form reaches other programs. Qt
    // deletes the drag once the drop has ended (a program that reads the
    // data after exec still needs it), or the view as its parent.
    auto* drag = new QDrag(this);
    drag->setMimeData(mime);
    drag->setPixmap(pixmap);
    drag->exec(Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, Qt::LinkAction);
}

} // namespace Ko::Tesu::Sim::GUI
