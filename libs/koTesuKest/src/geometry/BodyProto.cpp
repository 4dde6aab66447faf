// The bounding box of the vertices is computed as each GeoManager commits;
// the collision tree is built on first demand and dropped whenever a
// manager opens, so that geometry edits never pay for a tree nobody asks for.
#include <koTesuKest/geometry/BodyProto.h>

#include <koKest/CloneOf.h>
#include <koTesuKest/geometry/AABBTreeBuilder.h>
#include <koTesuKest/geometry/VCDBody.h>
#include <koTesuKest/kinematics/Body.h>
#include <koTesuKest/model/Error.h>
#include <koTesuKest/model/FilePath.h>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

namespace Ko::Tesu::Kest {

using Ko::Kest::Field;

namespace {

/// Widens lo and hi (x, y, z) to the positions of the `n` vertices at `v`,
/// `size` floats apart, as taking one vertex after the other would: a value
/// below lo replaces it, so a NaN is passed over. The vertices are taken in
/// two interleaved runs whose results meet at the end: of equal values (0.0
/// and -0.0) the caller keeps the first that came.
void widen(const float* v, std::size_t n, std::size_t size, float lo[3], float hi[3]) {
    // Shared by both loops: the register loop stops at least one vertex short of the end and the
    // plain loop takes over from there. With n = 5 the first loop runs at i = 0 and 2, and vertex
    // 4 is left; with n = 4 it runs once, and vertices 2 and 3 are left.
    std::size_t i = 0;
#if defined(__SSE2__)
    // Four floats are read from each vertex but the last, which has fewer
    // floats after its position.
    if (n >= 3) {
        // The fourth lane picks up whatever float follows a position, for instance the next
        // vertex's x when size is 3. It is never copied back, so its start value does not matter.
        __m128 lo0 = _mm_setr_ps(lo[0], lo[1], lo[2], 0.0f), hi0 = _mm_setr_ps(hi[0], hi[1], hi[2], 0.0f);
        // Both runs start from the caller's bounds, so joining them cannot lose a bound that no
        // vertex exceeds.
        __m128 lo1 = lo0, hi1 = hi0;
        for (; i + 2 < n; i += 2) {
            const __m128 a = _mm_loadu_ps(v + i * size), b = _mm_loadu_ps(v + (i + 1) * size);
            // minps answers its second operand when one is a NaN.
            lo0 = _mm_min_ps(a, lo0), hi0 = _mm_max_ps(a, hi0);
            lo1 = _mm_min_ps(b, lo1), hi1 = _mm_max_ps(b, hi1);
        }
        alignas(16) float l[4], h[4];
        // On equal values minps and maxps return the second operand, so the run that holds vertex
        // 0 goes second here.
        _mm_store_ps(l, _mm_min_ps(lo1, lo0));
        _mm_store_ps(h, _mm_max_ps(hi1, hi0));
        for (unsigned c = 0; c < 3; ++c) lo[c] = l[c], hi[c] = h[c];
    }
#endif
    for (; i < n; ++i) {
        for (unsigned c = 0; c < 3; ++c) {
            const float x = v[i * size + c];
            lo[c] = x < lo[c] ? x : lo[c];
            hi[c] = x > hi[c] ? x : hi[c];
        }
    }
}

} // namespace

const Ko::Kest::ClassInfo BodyProto::classInfo = {&Class::classInfo, "TesuBodyProto"};
const char* const BodyProto::FieldDataFilePath = "dataFilePath";
const char* const BodyProto::FieldBodies = "bodies";
const char* const BodyProto::FieldUsages = "usages";
const char* const BodyProto::FieldVtcs = "vtcs";
const char* const BodyProto::FieldPoints = "points";
const char* const BodyProto::FieldLines = "lines";
const char* const BodyProto::FieldTris = "tris";
const char* const BodyProto::FieldAABBs = "aabbs";
const char* const BodyProto::FieldTriIndices = "triIndices";
const char* const BodyProto::FieldVCDBodies = "vcdBodies";
const char* const BodyProto::FieldUUIDGeo = "uuidGeo";
const char* const BodyProto::FieldBBoxMin = "bBoxMin";
const char* const BodyProto::FieldBBoxMax = "bBoxMax";
// Each of these lists is closed by a null entry, which has to stay last when a name is added.
const char* const BodyProto::FieldProjectBackFields[2] = {"bodyProtos", nullptr};
const char* const BodyProto::FieldBodiesBackFields[2] = {"bodyProto", nullptr};
const char* const BodyProto::FieldUsagesBackFields[2] = {"bodyProto", nullptr};
const char* const BodyProto::FieldPointsBackFields[2] = {"bodyProto", nullptr};
const char* const BodyProto::FieldLinesBackFields[2] = {"bodyProto", nullptr};
const char* const BodyProto::FieldTrisBackFields[2] = {"bodyProto", nullptr};
const char* const BodyProto::FieldVCDBodiesBackFields[2] = {"bodyProto", nullptr};

// One initialiser list for both constructors, so that a copied prototype binds its fields to
// itself and not to the source. A new field is added here once. The three zeros of bBoxMin and
// bBoxMax are also what commit() writes when there is no vertex.
#define KO_BODYPROTO_FIELDS                                                                                       \
    project(*this, FieldProject, FieldProjectBackFields, Field::FlagTransient),                                   \
        dataFilePath(*this, FieldDataFilePath),                                                                   \
        bodies(*this, FieldBodies, FieldBodiesBackFields, Field::FlagTransient),                                  \
        usages(*this, FieldUsages, FieldUsagesBackFields, Field::FlagTransient), vtcs(*this, FieldVtcs),          \
        points(*this, FieldPoints, FieldPointsBackFields, 0), lines(*this, FieldLines, FieldLinesBackFields, 0),  \
        tris(*this, FieldTris, FieldTrisBackFields, 0), aabbs(*this, FieldAABBs, 0, -1),                          \
        triIndices(*this, FieldTriIndices, 0, -1), vcdBodies(*this, FieldVCDBodies, FieldVCDBodiesBackFields, 0), \
        uuidGeo(*this, FieldUUIDGeo), bBoxMin(*this, FieldBBoxMin, Field::FlagFix, 3, 0.0),                       \
        bBoxMax(*this, FieldBBoxMax, Field::FlagFix, 3, 0.0)

BodyProto::BodyProto() : Class(NumMemberFields), KO_BODYPROTO_FIELDS { init(); }

// Only the base class receives `src`. The fields are constructed anew, and members outside the
// list, such as the geometry buffers, start from their own defaults here.
BodyProto::BodyProto(const BodyProto& src) : Class(src), KO_BODYPROTO_FIELDS { init(); }

#undef KO_BODYPROTO_FIELDS

BodyProto::~BodyProto() = default;

void BodyProto::init() { unlinkOnLeave(project); }

const Ko::Kest::ClassInfo& BodyProto::getClassInfo() const { return classInfo; }

RefT<Ko::Kest::Object> BodyProto::clone() const { return Ko::Kest::cloneOf(*this); }

ClassId BodyProto::getClassId() const { return ClassId::BodyProto; }

RefT<DataClass> BodyProto::getProject() const { return RefT<DataClass>(project.FieldPtrDblLink::get()); }

namespace {
// Adds up the indices over all vertex types and states; entries without a buffer count as nothing.
std::uint64_t countIndices(const BodyProto::IndexBuffers& map) {
    std::uint64_t n = 0;
    for (const auto& [type, byState] : map)
        for (const auto& [state, buffer] : byState)
            if (buffer) n += buffer.get().size();
    return n;
}
} // namespace

// The division drops a remainder: 7 indices give 2 triangles.
std::uint64_t BodyProto::getNumTris() const { return countIndices(indexBuffers_[Triangles]) / 3; }
std::uint64_t BodyProto::getNumLines() const { return countIndices(indexBuffers_[Lines]) / 2; }

void BodyProto::connectSigGeoHandler() {
    // Keeps a repeated call from connecting a second handler.
    if (sigGeoConn_.isConnected()) return;
    // Once connected, every emission clears the file path: each commit() that gets as far as its
    // signal, and also a tree build that replaces the buffers.
    sigGeoConn_ = sigGeo.connect([this](const SigVoidData&) { dataFilePath.set(PtrT<Ko::Kest::Object>()); });
}

const BufferT<VCD::AABB>& BodyProto::makeAABBBuffer() {
    // Without triangles the buffer stays null, so each call enters the build again, which then has
    // nothing to construct. The returned reference is to the member itself, which the next
    // GeoManager resets.
    if (!aabbBuffer_) buildBoundingVolumeHierarchy();
    return aabbBuffer_;
}

void BodyProto::buildBoundingVolumeHierarchy() {
    const std::uint64_t n = getNumTris();
    BufferT<VCD::AABB> nodes;
    BufferT<unsigned> triIdx;
    if (n > 0) {
        // Stands in for the vertices of a type that has none. Every index is then out of range,
        // and the builder still records the triangle, with NaN positions and an empty box, so the
        // numbering of later triangles does not shift.
        static const std::vector<float> none;
        VCD::AABBTreeBuilder builder;
        builder.reserve(n);
        // The order of these loops numbers the triangles. Leaves store that number, and the index
        // buffer is joined in the same order, so triangle t owns indices 3t to 3t + 2. If the
        // first buffer has 2 triangles, the second one's first triangle is number 2, with indices
        // 6 to 8.
        for (const auto& [type, byState] : indexBuffers_[Triangles]) {
            const BufferT<float>& vtx = vtxBuffers_[type];
            for (const auto& [state, buffer] : byState)
                if (buffer) builder.addTriangles(type, vtx ? vtx.get() : none, Vertex::getSize(type), buffer.get());
        }
        // Has to come before the two moves below, since it fills the nodes they take out of the
        // builder.
        builder.build();
        triIdx = BufferT<unsigned>(std::move(builder.getTriIndices()));
        nodes = BufferT<VCD::AABB>(std::move(builder.getNodes()));
    }
    // Compares identity, not content: both null, or both referring to the same vector.
    auto same = [](const auto& a, const auto& b) { return bool(a) == bool(b) && (!a || &a.get() == &b.get()); };
    // Must be evaluated before the moves overwrite the old buffers. The signal goes out after
    // them, so handlers find the new tree in place.
    const bool changed = !same(nodes, aabbBuffer_) || !same(triIdx, vcdTriIndexBuffer_);
    aabbBuffer_ = std::move(nodes);
    vcdTriIndexBuffer_ = std::move(triIdx);
    if (changed) sigGeo.emit(SigVoidData());
}

BodyProto::GeoManager::GeoManager(BodyProto& proto, const std::string& uuidGeo)
    : proto_(&proto), uuidGeo_(uuidGeo), vtxBuffers_(proto.vtxBuffers_), indexBuffers_(proto.indexBuffers_) {
    // Only one manager may be open per prototype. The test precedes every change to the prototype,
    // and as a throwing constructor runs no destructor, the manager already open keeps its lock.
    if (proto.geoManager_) throw ErrorClassLocked(proto);
    proto.geoManager_ = this;
    proto.aabbBuffer_.reset();
    proto.vcdTriIndexBuffer_.reset();
}

BodyProto::GeoManager::~GeoManager() {
    try {
        // Leaving the scope commits the edits, also while another exception unwinds. An exception
        // that escaped a destructor would terminate the program.
        commit();
    } catch (...) {
        // An error of a change handler has nowhere to go from here: callers
        // that need it call commit() themselves.
    }
}

// Unlike vertices and indices, this goes straight to the prototype without waiting for commit(),
// and sends no signal. Opening the manager dropped the old tree and commit() leaves this one
// alone, so a non-null buffer set here spares makeAABBBuffer() the build.
void BodyProto::GeoManager::setAABBBuffer(const BufferT<VCD::AABB>& buffer) { proto_->aabbBuffer_ = buffer; }

void BodyProto::GeoManager::setVCDTriIndexBuffer(const BufferT<unsigned>& buffer) {
    proto_->vcdTriIndexBuffer_ = buffer;
}

void BodyProto::GeoManager::commit() {
    if (!isActive()) return;
    BodyProto& p = *proto_;
    p.vtxBuffers_ = vtxBuffers_;
    p.indexBuffers_ = indexBuffers_;

    BBoxT<float> box;
    for (unsigned t = 0; t < Vertex::NumTypes; ++t) {
        const BufferT<float>& b = p.vtxBuffers_[t];
        if (!b) continue;
        const std::vector<float>& v = b.get();
        const std::size_t size = Vertex::getSize(Vertex::Type(t));
        std::size_t k = 0;
        // The first complete vertex of all types seeds the box, because widen() needs real bounds
        // to start from; k then skips it. With size 8 and 24 floats, k becomes 8 and widen() gets
        // (24 - 8) / 8 = 2 vertices. Later types start at k = 0 and widen the same box.
        if (!box.valid && size <= v.size()) {
            box.add(Vector3T<float>(v[0], v[1], v[2]));
            k = size;
        }
        float lo[3] = {box.min.x, box.min.y, box.min.z}, hi[3] = {box.max.x, box.max.y, box.max.z};
        if (k < v.size()) widen(v.data() + k, (v.size() - k) / size, size, lo, hi);
        box.min = Vector3T<float>(lo[0], lo[1], lo[2]);
        box.max = Vector3T<float>(hi[0], hi[1], hi[2]);
    }
    // A bound of zero is the first vertex's 0.0 or -0.0 at it, as adding
    // the vertices in order keeps.
    for (unsigned c = 0; c < 3 && box.valid; ++c) {
        for (float* bound : {&box.min[c], &box.max[c]}) {
            // True for neither 0.0 nor -0.0, so only bounds that can have the wrong sign pay for
            // the scan.
            if (*bound != 0.0f) continue;
            bool done = false;
            for (unsigned t = 0; t < Vertex::NumTypes && !done; ++t) {
                const BufferT<float>& b = p.vtxBuffers_[t];
                if (!b) continue;
                const std::vector<float>& v = b.get();
                const std::size_t size = Vertex::getSize(Vertex::Type(t));
                for (std::size_t k = 0; k + size <= v.size() && !done; k += size) {
                    // Equality matches both zeros, so the copy takes over the sign of the first
                    // one found in type order.
                    if (v[k + c] == 0.0f) {
                        *bound = v[k + c];
                        done = true;
                    }
                }
            }
        }
    }
    p.bBox_ = box;

    // Rebuilt in full from the buffers just stored, so segments of removed lines cannot remain.
    p.segments_.clear();
    for (const auto& [type, byState] : p.indexBuffers_[Lines]) {
        const BufferT<float>& vb = p.vtxBuffers_[type];
        if (!vb) continue;
        const std::vector<float>& v = vb.get();
        const std::size_t size = Vertex::getSize(type);
        const std::size_t numVtcs = v.size() / size;
        for (const auto& [state, buffer] : byState) {
            if (!buffer) continue;
            const std::vector<unsigned>& idx = buffer.get();
            // An unpaired last index is ignored: 5 indices give 2 lines.
            for (std::size_t k = 0; k + 2 <= idx.size(); k += 2) {
                // Indices past the vertices are repaired by verification;
                // until then such a line gives no segment.
                if (idx[k] >= numVtcs || idx[k + 1] >= numVtcs) continue;
                const float* a = &v[idx[k] * size];
                const float* b = &v[idx[k + 1] * size];
                // Stored as start point and the vector to the end: a line from (1, 2, 3) to (4, 6,
                // 3) becomes (1, 2, 3) and (3, 4, 0).
                p.segments_.push_back(VCD::Segment{{a[0], a[1], a[2]}, {b[0] - a[0], b[1] - a[1], b[2] - a[2]}});
            }
        }
    }

    // The prototype is free again whatever a change handler does below.
    p.geoManager_ = nullptr;
    // Without a vertex the fields get zeros, while bBox_ keeps its invalid state, which tells an
    // empty body from one at the origin.
    const double lo[3] = {box.valid ? box.min.x : 0.0, box.valid ? box.min.y : 0.0, box.valid ? box.min.z : 0.0};
    const double hi[3] = {box.valid ? box.max.x : 0.0, box.valid ? box.max.y : 0.0, box.valid ? box.max.z : 0.0};
    p.bBoxMin.replace(0, 3, 3, lo);
    p.bBoxMax.replace(0, 3, 3, hi);
    // Sent once buffers, box, segments and box fields agree. Handlers still read the previous
    // uuidGeo, which is set afterwards and only when it differs.
    p.sigGeo.emit(SigVoidData());
    if (uuidGeo_ != p.uuidGeo.get()) p.uuidGeo.set(uuidGeo_);
}

} // namespace Ko::Tesu::Kest
