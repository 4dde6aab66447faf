// Tidying a project after edits.
#include <koTesuKest/edit/CleanUp.h>

#include <koTesuKest/geometry/BodyProto.h>
#include <koTesuKest/geometry/GState.h>
#include <koTesuKest/geometry/Material.h>
#include <koTesuKest/geometry/Texture.h>

#include <unordered_set>
#include <vector>

namespace Ko::Tesu::Kest {

namespace {

using Ko::Kest::Field;
using KObject = Ko::Kest::Object;

// Replaces `field` by its non-empty entries when it has empty ones and the
// field allows it.
template <class F>
void compact(F& field) {
    // Works on a separate vector, as the field's own values cannot serve as input to their own
    // replacement. With three entries, one of them empty, kept has two and the sizes differ; with
    // equal sizes the field is not touched.
    const auto& values = field.get();
    std::vector<typename F::Value> kept;
    kept.reserve(values.size());
    for (const auto& v : values)
        if (v) kept.push_back(v);
    if (kept.size() == values.size() || !field.canReplace(0, field.getNum(), kept)) return;
    field.replace(0, field.getNum(), kept);
}

// Goes down through owned objects (TypeRef, TypeRefs) but not through plain links (TypePtrs),
// whose lists are just compacted. Following links could run in circles or leave the project.
void dropEmptyEntries(KObject& obj) {
    // The number of fields is asked for again on each pass because it can shrink during the loop.
    for (std::uint64_t i = 0; i < obj.getNumFields(); ++i) {
        // Held: a change may take dynamic fields out of the list.
        const RefT<Field> field = obj.getField(i);
        if (!field) continue;
        switch (field->getType()) {
            case Field::TypeRef:
                if (auto* f = dynamic_cast<Ko::Kest::FieldBaseT<Ko::Kest::FieldTypeRef>*>(field.get()))
                    if (RefT<KObject> child = f->get()) dropEmptyEntries(*child);
                break;
            case Field::TypePtrs:
                if (auto* f = dynamic_cast<Ko::Kest::MFieldBaseT<Ko::Kest::FieldTypePtrs>*>(field.get())) compact(*f);
                break;
            case Field::TypeRefs:
                if (auto* f = dynamic_cast<Ko::Kest::MFieldBaseT<Ko::Kest::FieldTypeRefs>*>(field.get())) {
                    // Holds the children during the recursion, so a change to the list meanwhile
                    // upsets neither the loop nor the objects.
                    const std::vector<RefT<KObject>> children(f->get().begin(), f->get().end());
                    for (const RefT<KObject>& child : children)
                        if (child) dropEmptyEntries(*child);
                    compact(*f);
                }
                break;
            default: break;
        }
    }
}

// Keeps the entries of `list` that `keep` accepts; one replacement when
// anything goes.
template <class T, class Keep>
void keepOnly(MFieldRefDblLinkT<T>& list, Keep keep) {
    // Empty entries go as well, and the order of the rest is kept.
    std::vector<RefT<KObject>> kept;
    kept.reserve(list.getNum());
    for (const RefT<KObject>& v : list.get())
        if (v && keep(v.get())) kept.push_back(v);
    if (kept.size() != list.getNum()) list.replace(0, list.getNum(), kept);
}

} // namespace

// The order follows the use of one thing by another: prototypes first, then the graphic states
// which the remaining prototypes use, then the materials and textures which the remaining states
// use. Turned round, things used just by a dropped prototype would survive.
void cleanUp(const RefT<Project>& project) {
    if (!project) return;
    dropEmptyEntries(*project);

    // A prototype stays if it has at least one body or one usage.
    keepOnly(project->bodyProtos, [](const KObject* obj) {
        const auto* proto = dynamic_cast<const BodyProto*>(obj);
        return proto && (proto->bodies.getNum() || proto->usages.getNum());
    });

    // Raw pointers serve as identities for comparison and are not dereferenced. A null key does no
    // harm, because keepOnly() rejects empty entries before it asks.
    std::unordered_set<const Ko::Class*> usedGStates;
    for (const RefT<KObject>& v : project->bodyProtos.get())
        if (const auto* proto = dynamic_cast<const BodyProto*>(v.get()))
            for (const BodyProto::IndexBuffers& buffers : proto->getIndexBuffers())
                for (const auto& [type, byGState] : buffers)
                    for (const auto& entry : byGState) usedGStates.insert(entry.first.get());
    keepOnly(project->gStates, [&](const KObject* obj) { return usedGStates.count(obj) != 0; });

    // Collected after the graphic states are thinned out, so that a dropped state keeps nothing
    // alive.
    std::unordered_set<const Ko::Class*> usedMaterials, usedTextures;
    for (const RefT<KObject>& v : project->gStates.get())
        if (const auto* gs = dynamic_cast<const GState*>(v.get())) {
            usedMaterials.insert(gs->frontMaterial.get().getClass());
            usedMaterials.insert(gs->backMaterial.get().getClass());
            usedTextures.insert(gs->texture.get().getClass());
        }
    keepOnly(project->materials, [&](const KObject* obj) { return usedMaterials.count(obj) != 0; });
    keepOnly(project->textures, [&](const KObject* obj) { return usedTextures.count(obj) != 0; });
}

} // namespace Ko::Tesu::Kest
