// The copy's second pass: links of the copies re-pointed to the copies of
// their targets, and the collision settings among copied bodies.
#include <koTesuKest/edit/Copy.h>

#include "model/ClassFacts.h"

#include <koTesuKest/automation/CtrlTrackConnect.h>
#include <koTesuKest/geometry/VCDMatrixManager.h>
#include <koTesuKest/kinematics/Body.h>
#include <koTesuKest/kinematics/TrackPopulate.h>
#include <koTesuKest/model/Library.h>

#include <map>

namespace Ko::Tesu::Kest::Copy {

using Ko::Kest::FieldT;
using Ko::Kest::FieldTypePtr;
using Ko::Kest::FieldTypePtrs;
using Ko::Kest::FieldTypeRefs;
using Ko::Kest::MFieldT;
using KObject = Ko::Kest::Object;

// Re-points links through map_, which leads from source objects to their copies. mapPtrs() walks
// the pairs, the class facts name the fields to map, and mapField passes each to the single or the
// list overload, where mapPtr swaps a target for its copy or keeps the original if it was not
// copied. mapVCD separately carries the collision settings among copied bodies over, and counts
// only copies that are already in project_.
PtrT<KObject> Context::mapPtr(const PtrT<KObject>& ptr) const {
    if (!ptr) return {};
    if (auto it = map_.find(ptr); it != map_.end()) return it->second;
    return ptr;
}

void Context::mapPtrs(const FieldT<FieldTypePtr>& src, FieldT<FieldTypePtr>& copy) { copy.set(mapPtr(src.get())); }

void Context::mapPtrs(const MFieldT<FieldTypePtrs>& src, MFieldT<FieldTypePtrs>& copy) {
    std::vector<PtrT<KObject>> mapped;
    mapped.reserve(src.getNum());
    // Nulls are dropped, so positions can shift: with A copied to A2 and X not copied, [A, null,
    // X] becomes [A2, X].
    for (const PtrT<KObject>& p : src.get())
        if (PtrT<KObject> m = mapPtr(p)) mapped.push_back(std::move(m));
    copy.set(mapped);
}

void Context::mapField(const DataClass& src, DataClass& copy, const char* name) {
    if (auto s = src.findField<FieldT<FieldTypePtr>>(name)) {
        if (auto c = copy.findField<FieldT<FieldTypePtr>>(name)) mapPtrs(*s, *c);
    } else if (auto sl = src.findField<MFieldT<FieldTypePtrs>>(name)) {
        if (auto cl = copy.findField<MFieldT<FieldTypePtrs>>(name)) mapPtrs(*sl, *cl);
    }
}

void Context::mapTrackEnds(DataClass& copy) {
    auto ends = copy.findField<MFieldT<FieldTypeRefs>>(CtrlTrackConnect::FieldTrackEnds);
    if (!ends) return;
    // The list may change while its ends are re-pointed; walk a snapshot.
    const std::vector<RefT<KObject>> snapshot(ends->get().begin(), ends->get().end());
    // Each end serves as both source and copy, so its track link is mapped in place. Entries that
    // are not a TrackEnd are skipped.
    for (const RefT<KObject>& e : snapshot)
        if (RefT<TrackEnd> end{e}; end) mapField(*end, *end, TrackEnd::FieldTrack);
}

void Context::mapPtrs(const DataClass& src, DataClass& copy) {
    const detail::ClassFacts& facts = detail::getClassFacts(src.getClassId());
    for (const char* name : facts.mapped) mapField(src, copy, name);
    if (facts.mapTrackEnds) mapTrackEnds(copy);
}

void Context::mapPtrs() {
    // Pairs of earlier calls over the same map take part too.
    std::vector<std::pair<RefT<DataClass>, RefT<DataClass>>> pairs;
    pairs.reserve(map_.size());
    for (const auto& [src, c] : map_) {
        RefT<DataClass> s{src};
        RefT<DataClass> cp{c};
        if (s && cp) pairs.emplace_back(std::move(s), std::move(cp));
    }
    // Links are read from the source again, so a copy from an earlier call now reaches targets
    // that were copied only later.
    for (const auto& [s, c] : pairs) mapPtrs(*s, *c);
}

void Context::mapVCD() {
    if (!project_) return;
    std::map<std::uint64_t, std::uint64_t> index;
    RefT<Project> srcProject;
    for (const auto& [src, c] : map_) {
        RefT<Body> s{src};
        RefT<Body> cb{c};
        if (!s || !cb) continue;
        RefT<Project> p{s->getProject()};
        if (!p) continue;
        // The first source project met holds for the whole run; bodies from others are skipped,
        // since the matrices below are read from one project.
        if (!srcProject)
            srcProject = p;
        else if (srcProject != p)
            continue;
        if (cb->getProject().get() == static_cast<DataClass*>(project_.get())) index[s->getI()] = cb->getI();
    }
    if (!srcProject || index.empty()) return;
    // When bodies go from a library into a project that is not one, the source's getVCDMatrix()
    // fills the target's library settings too.
    const bool libIntoProject = dynamic_cast<Library*>(srcProject.get()) && !dynamic_cast<Library*>(project_.get());
    const MatrixT<bool>& srcMat = srcProject->getVCDMatrix();
    const MatrixT<bool>& srcLib = libIntoProject ? srcProject->getVCDMatrix() : srcProject->getLibVCDMatrix();
    VCDMatrixManager mgr(*project_);
    // Both orders and the diagonal are written: with 2 mapped to 7 and 5 to 8, source cell (2, 5)
    // goes to (7, 8), (5, 2) to (8, 7) and (2, 2) to (7, 7).
    for (const auto& [a, b] : index)
        for (const auto& [d, c] : index) {
            mgr.set(b, c, srcMat.get(a, d));
            mgr.setLib(b, c, srcLib.get(a, d));
        }
    mgr.commit();
}

} // namespace Ko::Tesu::Kest::Copy
