// The GUI-side mirrors' base classes, their registry and the paint and pick
// contexts.
#include <koTesuKestGUI/DataClass.h>

#include <koTesuKest/automation/Buffer.h>
#include <koTesuKest/kinematics/Body.h>
#include <koTesuKest/kinematics/Frame.h>
#include <koTesuKest/model/Class.h>
#include <koTesuKest/model/Project.h>
#include <koTesuKestGUI/Body.h>
#include <koTesuKestGUI/Buffer.h>
#include <koTesuKestGUI/Project.h>
#include <koTesuKestGUI/View3d.h>

#include <QtGui/QPainter>

#include <algorithm>
#include <cmath>

namespace Ko::Tesu::Kest::GUI {

// Keeps the link between model objects and the mirrors that paint and pick them, and prepares the
// matrices, flags and colours for a paint or pick pass. The map makes a mirror when an object is
// first asked for, hands out the same one afterwards, and drops the entry when either side signals
// its deletion. Mirror constructors may call back into the map for related objects, so creation
// has to cope with nested requests. The paint and pick contexts build their screen matrix with the
// same viewport matrix, which ends in pixels with y pointing down.
DataClass::DataClass(View3d& view, ClassMap& map, Kest::DataClass& object) : view_(view), map_(map), object_(&object) {}

DataClass::~DataClass() = default;

void DataClass::paint(Context&) {}
void DataClass::paintHL(Context&) {}

Class::Class(View3d& view, ClassMap& map, Kest::Class& object) : DataClass(view, map, object) {}
Class::~Class() = default;

PtrT<Kest::Class> Class::get() const { return PtrT<Kest::Class>(DataClass::get()); }

ClassMap::ClassMap(View3d& view) : view_(view) {}

// The delete handlers capture this map, so they must not outlive it.
ClassMap::~ClassMap() {
    for (auto& [key, entry] : entries_) {
        entry.objectDeleteConnection.disconnect();
        entry.mirrorDeleteConnection.disconnect();
    }
}

namespace {
// Has to list the same kinds as the switch in make(); a kind missing here is turned away before
// make() is reached.
bool hasMirrorKind(ClassId id) {
    return id == ClassId::Body || id == ClassId::Track || id == ClassId::Buffer || id == ClassId::Frame ||
           id == ClassId::Project;
}
} // namespace

RefT<DataClass> ClassMap::get(const RefT<Kest::DataClass>& object) {
    if (!object || !hasMirrorKind(object->getClassId())) return {};
    const void* key = object.get();
    if (auto it = entries_.find(key); it != entries_.end()) return RefT<DataClass>(it->second.mirror);
    // The empty entry is put in before construction: a nested request for the same object then
    // finds it and gets null instead of building a second mirror without end.
    entries_.emplace(key, Entry());
    RefT<DataClass> mirror;
    try {
        mirror = make(*object);
    } catch (...) {
        // Without this the empty entry would stay, and later requests would get null for good.
        entries_.erase(key);
        throw;
    }
    // A mirror's constructor asks the map for its children: look again.
    auto it = entries_.find(key);
    if (!mirror) {
        // Nothing is kept for an object that got no mirror, so a later request tries again.
        if (it != entries_.end()) entries_.erase(it);
        return {};
    }
    if (it == entries_.end()) it = entries_.emplace(key, Entry()).first;
    Entry& entry = it->second;
    entry.mirror = PtrT<DataClass>(mirror);
    // Both signals end in the same handler. It gets the address as key, because an iterator could
    // become invalid as the map changes.
    entry.objectDeleteConnection =
        object->sigDelete.connect([this, key](const SigVoidData&) { onKestDataClassSigDelete(key); });
    entry.mirrorDeleteConnection =
        mirror->sigDelete.connect([this, key](const SigVoidData&) { onKestDataClassSigDelete(key); });
    return mirror;
}

// Unlike get(), makes no mirror; null means that there is none yet.
RefT<DataClass> ClassMap::find(const RefT<Kest::DataClass>& object) const {
    if (!object) return {};
    const auto it = entries_.find(object.get());
    return it == entries_.end() ? RefT<DataClass>() : RefT<DataClass>(it->second.mirror);
}

RefT<DataClass> ClassMap::make(Kest::DataClass& object) {
    switch (object.getClassId()) {
        case ClassId::Body:
        case ClassId::Track:
            // Tracks share the mirror of bodies. The cast guards against a class id that does not
            // fit the real type, and the result is then null.
            if (auto* body = dynamic_cast<Kest::Body*>(&object)) return RefT<DataClass>(new Body(view_, *this, *body));
            return {};
        case ClassId::Frame:
            if (auto* frame = dynamic_cast<Kest::Frame*>(&object))
                return RefT<DataClass>(new Frame(view_, *this, *frame));
            return {};
        case ClassId::Buffer:
            if (auto* buffer = dynamic_cast<Kest::Buffer*>(&object))
                return RefT<DataClass>(new Buffer(view_, *this, *buffer));
            return {};
        case ClassId::Project:
            if (auto* project = dynamic_cast<Kest::Project*>(&object))
                return RefT<DataClass>(new Project(view_, *this, *project));
            return {};
        default: return {};
    }
}

// The key is only compared, never dereferenced, as its object may be half destroyed. Whichever
// side signals first removes the entry, and an object created later at the same address starts
// afresh.
void ClassMap::onKestDataClassSigDelete(const void* key) {
    const auto it = entries_.find(key);
    if (it == entries_.end()) return;
    it->second.objectDeleteConnection.disconnect();
    it->second.mirrorDeleteConnection.disconnect();
    entries_.erase(it);
}

// Maps -1 to 1 onto pixels and flips y. For 800 x 600, x = -1 goes to 0 and x = 1 to 800, while y
// = 1 goes to 0 and y = -1 to 600; z is kept.
Matrix4x4T<float> makeViewportMat(int w, int h) {
    const float hw = static_cast<float>(w) / 2.0f;
    const float hh = static_cast<float>(h) / 2.0f;
    return Matrix4x4T<float>(hw, 0, 0, hw, 0, -hh, 0, hh, 0, 0, 1, 0, 0, 0, 0, 1);
}

namespace {
int toComponent(float f) {
    // Truncates, then clamps: 0.5 gives 127, 1.5 gives 255 and a negative value 0.
    const float v = std::trunc(f * 255.0f);
    return static_cast<int>(std::clamp(v, 0.0f, 255.0f));
}

void setColors(int (&colors)[3][4], const Vector4T<float>& c) {
    for (auto& color : colors) {
        color[0] = toComponent(c.x);
        color[1] = toComponent(c.y);
        color[2] = toComponent(c.z);
        color[3] = toComponent(c.w);
    }
}

std::uint32_t makeDrawFlags(std::uint32_t modes) {
    std::uint32_t flags = 0;
    // The view's mode bits and the context's flag bits are separate sets, so they are translated
    // pair by pair; modes without a row here set no flag.
    const std::pair<std::uint32_t, std::uint32_t> table[] = {
        {View3d::DrawModeCSEmptyBodies, Context::drawCSEmptyBodies},
        {View3d::DrawModeCSAllBodies, Context::drawCSBodies},
        {View3d::DrawModeJoints, Context::drawJoints},
        {View3d::DrawModeBuffers, Context::drawBuffers},
        {View3d::DrawModeSensors, Context::drawSensors},
        {View3d::DrawModeFrames, Context::drawFrames},
        {View3d::DrawModeSnapIcons, Context::drawBodyIcons},
    };
    for (const auto& [mode, flag] : table)
        if (modes & mode) flags |= flag;
    return flags;
}
} // namespace

// screenMat is computed from the member viewportMat, so viewportMat has to be declared before it.
// The draw modes and the view size are read once and hold for the whole pass.
Context::Context(View3d& aView, QPainter& aPainter, const Matrix4x4T<float>& aViewProjMat)
    : view(aView),
      painter(aPainter),
      viewProjMat(aViewProjMat),
      viewportMat(makeViewportMat(aView.width(), aView.height())),
      screenMat(viewportMat * aViewProjMat),
      drawFlags(makeDrawFlags(aView.drawModes.get())) {
    // Selection takes colorHL2 and hover colorHL1, the same pairing as in the label's paintHL().
    setColors(hlColors_[GL::HLModeSel], aView.colorHL2.get());
    setColors(hlColors_[GL::HLModeHover], aView.colorHL1.get());
    if (painter.isActive()) {
        pen.setWidth(2);
        penWide.setWidth(10);
        penWide.setCapStyle(Qt::RoundCap);
    }
}

Context::~Context() = default;

void Context::setHLMode(GL::HLMode mode, const Matrix4x4T<float>& modelMat) {
    hlMode_ = mode;
    modelMat_ = modelMat;
}

// Any mode but hover reads the first colour set, and i is clamped to 0 to 2, so an index out of
// range still gives a colour.
QColor Context::getHLQColor(int i) const {
    const int* c = hlColors_[hlMode_ == GL::HLModeHover ? 1 : 0][std::clamp(i, 0, 2)];
    return QColor(c[0], c[1], c[2], c[3]);
}

namespace Pick {

Context::Context(const View3d& aView, bool buffers, bool bodies)
    : view(aView),
      viewProjMat(aView.matProj.get() * aView.matView.get()),
      viewportMat(makeViewportMat(aView.width(), aView.height())),
      screenMat(viewportMat * viewProjMat),
      flags((buffers ? pickBuffers : 0u) | (bodies ? pickBodies : 0u)) {}

// By default only what the view shows can be picked: buffers with their draw mode, bodies with the
// snap icons.
Context::Context(const View3d& aView)
    : Context(aView, (aView.drawModes.get() & View3d::DrawModeBuffers) != 0,
              (aView.drawModes.get() & View3d::DrawModeSnapIcons) != 0) {}

} // namespace Pick

} // namespace Ko::Tesu::Kest::GUI
