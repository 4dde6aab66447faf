// The project mirror and dropping objects onto fields.
#include <koTesuKestGUI/Project.h>

#include <koKest/FieldT.h>
#include <koKest/MFieldT.h>
#include <koKest/Move.h>
#include <koTesuKest/automation/Buffer.h>
#include <koTesuKest/kinematics/Body.h>
#include <koTesuKest/model/Project.h>

#include "MirrorList.h"

namespace Ko::Tesu::Kest::GUI {

// Keeps GUI objects in step with the bodies and buffers of a model project, and routes dropped
// objects into model fields. The constructor fills both mirror lists, then subscribes to the
// replace signals, whose handlers pass the changed index range to the matching list and report an
// update. Painting, picking, bounds and highlight clearing are forwarded to the mirrored buffers,
// while the bodies are only mirrored here. The two drop functions stand apart from the mirror: the
// one taking paths resolves them to fields and calls the one taking a field.
Project::Project(View3d& view, ClassMap& map, Kest::Project& project) : Class(view, map, project) {
    // Replacing zero old entries at index 0 by getNum() new ones builds the starting mirrors
    // through the handler that later changes use. A project with 3 bodies gives (0, 0, 3).
    onKestProjectBodiesSigReplace(0, 0, project.bodies.getNum());
    onKestProjectBuffersSigReplace(0, 0, project.buffers.getNum());
    bodiesConnection_ = project.bodies.sigReplace.connect(
        [this](const auto& data) { onKestProjectBodiesSigReplace(data.index, data.numOld, data.numNew); });
    buffersConnection_ = project.buffers.sigReplace.connect(
        [this](const auto& data) { onKestProjectBuffersSigReplace(data.index, data.numOld, data.numNew); });
}

// The callbacks capture this, so they must be cut before the object goes.
Project::~Project() {
    bodiesConnection_.disconnect();
    buffersConnection_.disconnect();
    for (Signal::Connection& c : bodyConnections_) c.disconnect();
    for (Signal::Connection& c : bufferConnections_) c.disconnect();
}

PtrT<Kest::Project> Project::get() const { return PtrT<Kest::Project>(DataClass::get()); }

void Project::onKestProjectBodiesSigReplace(std::uint64_t index, std::uint64_t numOld, std::uint64_t numNew) {
    const RefT<Kest::Project> project = get();
    // If get() comes back empty, a null list is handed on, so replaceMirrors has to accept null.
    replaceMirrors<Body, Kest::Body>(getMap(), project ? &project->bodies : nullptr, bodies_, bodyConnections_, index,
                                     numOld, numNew, [this] { onGUIDataClassSigUpdate(); });
    onGUIDataClassSigUpdate();
}

void Project::onKestProjectBuffersSigReplace(std::uint64_t index, std::uint64_t numOld, std::uint64_t numNew) {
    const RefT<Kest::Project> project = get();
    replaceMirrors<Buffer, Kest::Buffer>(getMap(), project ? &project->buffers : nullptr, buffers_, bufferConnections_,
                                         index, numOld, numNew, [this] { onGUIDataClassSigUpdate(); });
    onGUIDataClassSigUpdate();
}

void Project::setHighlight(GL::HLMode mode, bool on, bool recursive) {
    // Only a recursive switch-off reaches the buffers; switching on changes nothing here.
    if (on || !recursive) return;
    for (const RefT<Buffer>& buffer : buffers_)
        if (buffer) buffer->setHighlight(mode, false, recursive);
}

void Project::paint(Context& ctx) {
    if (!(ctx.drawFlags & Context::drawBuffers)) return;
    for (const RefT<Buffer>& buffer : buffers_)
        if (buffer) buffer->paint(ctx);
}

void Project::paintHL(Context& ctx) {
    for (const RefT<Buffer>& buffer : buffers_)
        if (buffer) buffer->paintHL(ctx);
}

void Project::pick(int x, int y, Pick::Context& ctx, std::vector<RefT<DataClass>>& hits) const {
    for (const RefT<Buffer>& buffer : buffers_)
        if (buffer) buffer->pick(x, y, ctx, hits);
}

BSphereT<double> Project::getBSphere(Context& ctx, bool all, bool sel, bool hover) {
    BSphereT<double> result;
    for (const RefT<Buffer>& buffer : buffers_) {
        if (!buffer) continue;
        const BSphereT<double> s = buffer->getBSphere(ctx, all, sel, hover);
        // Spheres not marked valid are left out, so the result stays a default sphere if no buffer
        // contributes one.
        if (s.valid) result.add(s);
    }
    return result;
}

// ---- drop ------------------------------------------------------------------

void drop(Qt::DropAction action, const std::vector<RefT<Ko::Kest::Object>>& objects, const RefT<Ko::Kest::Field>& field,
          std::size_t index) {
    // A copy action, like a null field, leaves the model untouched.
    if (!field || (action != Qt::MoveAction && action != Qt::LinkAction)) return;
    switch (field->getType()) {
        case Ko::Kest::Field::TypePtr: {
            auto& ptrField = static_cast<Ko::Kest::FieldPtr&>(*field);
            // The first object that canSet accepts wins, and index is not used. Dropping {null, A,
            // B} where A is refused stores B.
            for (const RefT<Ko::Kest::Object>& object : objects) {
                if (!object) continue;
                const Ko::Kest::FieldPtr::Stored value(object);
                if (!ptrField.canSet(value)) continue;
                ptrField.set(value);
                return;
            }
            return;
        }
        case Ko::Kest::Field::TypePtrs:
            // A list field gets the whole object list in one call, and index is passed on as the
            // position.
            Ko::Kest::move(objects, static_cast<Ko::Kest::MFieldPtrs&>(*field), index);
            return;
        default: return;
    }
}

void drop(Qt::DropAction action, const std::vector<RefT<Ko::Kest::Object>>& objects, bool ignore,
          const std::vector<Ko::Kest::Path>& paths, std::size_t index) {
    if (ignore) return;
    for (const Ko::Kest::Path& path : paths) {
        // Paths that do not name a field are passed over, and the getNum test keeps getLast away
        // from an empty path.
        if (path.getType() != Ko::Kest::Path::TypeField || path.getNum() == 0) continue;
        if (const RefT<Ko::Kest::Field> field = RefT<Ko::Kest::Field>(path.getLast().field))
            drop(action, objects, field, index);
    }
}

} // namespace Ko::Tesu::Kest::GUI
