// Verification of body prototypes.
#include <koTesuKest/edit/GeoVerify.h>

#include <koTesuKest/edit/Destroy.h>

#include <koTesuKest/edit/GeoRepair.h>
#include <koTesuKest/geometry/GState.h>
#include <koTesuKest/model/Error.h>
#include <koTesuKest/model/Project.h>

#include <koUtil/ErrorManager.h>
#include <koUtil/LocText.h>
#include <koUtil/Log.h>
#include <koUtil/Progress.h>

#include <algorithm>

namespace Ko::Tesu::Kest {

const char* const _ErrorBodyProtoGeoCorrupt = "[Ko::Tesu::Kest::ErrorBodyProtoGeoCorrupt]Corrupt geometry detected!";
const char* const _ErrorBodyProto_1_VtxBufsEmpty =
    "[Ko::Tesu::Kest::ErrorBodyProto_1_VtxBufsEmpty]%1 missing vertex buffers!";
// The placeholders stand in reverse here: %1 is the name of the primitive kind and %2 the number
// of buffers, though the number is read first. Calls pass the name first.
const char* const _ErrorBodyProtoGPrims_1_2_IdxBufsEmpty =
    "[Ko::Tesu::Kest::ErrorBodyProtoGPrims_1_2_IdxBufsEmpty]%2 missing index buffers for %1!";
const char* const _ErrorBodyProtoGPrims_1_2_IdxBufsCorrupt =
    "[Ko::Tesu::Kest::ErrorBodyProtoGPrims_1_2_IdxBufsCorrupt]%2 corrupt index buffers for %1!";
const char* const _ErrorBodyProtoVCDIdxBufCorrupt =
    "[Ko::Tesu::Kest::ErrorBodyProtoVCDIdxBufCorrupt]Corrupt index buffer for VCD!";
const char* const _ErrorBodyProtoVCDAABBBufCorrupt =
    "[Ko::Tesu::Kest::ErrorBodyProtoVCDAABBBufCorrupt]Corrupt AABB tree buffer for VCD!";
const char* const _ErrorEmptyBodyProto =
    "[Ko::Tesu::Kest::ErrorEmptyBodyProto]Empty body proto! (None geometry found.)";
const char* const _InfoVerifyGeo = "[Ko::Tesu::Kest::InfoVerifyGeo]Verify geometry...";
const char* const _InfoVerifyGeo_1_BodyProtosDone =
    "[Ko::Tesu::Kest::InfoVerifyGeo_1_BodyProtosDone]Geometry verified. (%1 body protos)";
const char* const _InfoVerifyGeoDelete_1_EmptyBodyProtos =
    "[Ko::Tesu::Kest::InfoVerifyGeoDelete_1_EmptyBodyProtos]Delete %1 empty body protos...";
const char* const _InfoVerifyGeoDeleteDone = "[Ko::Tesu::Kest::InfoVerifyGeoDeleteDone]Done.";

namespace {

// The table is filled at the first call and kept, so the texts are those that getLocText gave
// then. The kind must be 0, 1 or 2.
const char* kindName(unsigned kind) {
    static const char* const names[3] = {getLocText(_GPrimPoints), getLocText(_GPrimLines), getLocText(_GPrimTris)};
    return names[kind];
}

// A missing buffer counts as zero vertices, which makes every index into it out of range.
std::uint64_t numVertices(const BufferT<float>& b, Vertex::Type type) {
    return b ? b.get().size() / Vertex::getSize(type) : 0;
}

} // namespace

// Vertex buffers do not count: a prototype that has vertices but neither VCD bodies nor index
// buffer entries is empty.
bool isGeoEmpty(const BodyProto& proto) {
    if (proto.vcdBodies.getNum()) return false;
    for (const BodyProto::IndexBuffers& map : proto.getIndexBuffers())
        if (!map.empty()) return false;
    return true;
}

// Checks that a walk of the tree stays inside the tree, the triangle indices and the vertex
// buffers. No tree at all passes, since there is nothing to walk.
bool isVCDTreeSound(const BodyProto& proto) {
    const BufferT<VCD::AABB>& treeBuffer = proto.getAABBBuffer();
    if (!treeBuffer) return true;
    const std::vector<VCD::AABB>& tree = treeBuffer.get();
    const BufferT<unsigned>& trisBuffer = proto.getVCDTriIndexBuffer();
    const std::size_t numTriIndices = trisBuffer ? trisBuffer.get().size() : 0;
    for (std::size_t k = 0; k < tree.size(); ++k) {
        const VCD::AABB& node = tree[k];
        if (!node.isLeaf()) {
            // Children after their parent: every walk ends.
            if (node.link <= k || node.link + 1 >= tree.size()) return false;
            continue;
        }
        const unsigned type = node.getLeafType();
        if (type >= Vertex::NumTypes) return false;
        const std::uint64_t numVtcs = numVertices(proto.getVtxBuffer(type), Vertex::Type(type));
        const std::size_t tri = node.getLeafTri();
        // With 12 indices, triangle 3 ends at index 11 and passes, triangle 4 would end at 14 and
        // fails. Without an index buffer the count is 0 and every leaf fails here, so the read
        // below has a buffer to read from.
        if (3 * tri + 2 >= numTriIndices) return false;
        for (unsigned c = 0; c < 3; ++c)
            if (trisBuffer.get()[3 * tri + c] >= numVtcs) return false;
    }
    return true;
}

// Returns true only when the prototype was changed. Without repair, defects go to the error
// manager and the answer is still false, so false does not mean that the geometry is sound.
bool verifyGeo(BodyProto& proto, bool repair, ErrorManager& errorManager) {
    GeoDefects d;
    for (unsigned kind = 0; kind < 3; ++kind) {
        for (const auto& [type, buffers] : proto.getIndexBuffers(kind)) {
            // Once a vertex type is known to be missing, its index buffers of later kinds are
            // skipped, so numMissing counts vertex types and not the buffers that need them.
            if (type >= Vertex::NumTypes || d.missing[type]) continue;
            std::uint64_t n = numVertices(proto.getVtxBuffer(type), type);
            for (const auto& [gState, buffer] : buffers) {
                // Emptiness is tested before the vertex count: a vertex type is reported missing
                // only if some filled index buffer refers to it.
                if (!buffer || buffer.get().empty()) {
                    ++d.numEmpty;
                    ++d.emptyByKind[kind];
                } else if (n == 0) {
                    ++d.numMissing;
                    d.missing[type] = 1;
                    break;
                } else if (std::any_of(buffer.get().begin(), buffer.get().end(), [n](unsigned i) { return i >= n; })) {
                    ++d.numCorrupt;
                    ++d.corruptByKind[kind];
                }
            }
        }
    }
    const BufferT<VCD::AABB>& tree = proto.getAABBBuffer();
    const BufferT<unsigned>& tris = proto.getVCDTriIndexBuffer();
    bool vcdIdxCorrupt = tree && !tris;
    // A binary tree with one triangle per leaf has 2 * T - 1 nodes for T triangles. For 12
    // indices, T is 4: 7 nodes pass since 8 < 8 is false, 6 nodes fail since 7 < 8. The count is
    // compared first, so the full walk runs only on trees that are large enough.
    bool vcdTreeCorrupt =
        tree && tris && (tree.get().size() + 1 < 2 * (tris.get().size() / 3) || !isVCDTreeSound(proto));
    if (!d.numMissing && !d.numEmpty && !d.numCorrupt && !vcdIdxCorrupt && !vcdTreeCorrupt) return false;

    // The messages are gathered first so that both modes report the same ones: as errors when only
    // checking, as warnings in the log when repairing.
    std::vector<ErrorClass> errors;
    errors.emplace_back(proto, getLocText(_ErrorBodyProtoGeoCorrupt));
    if (d.numMissing) errors.emplace_back(proto, compose(getLocText(_ErrorBodyProto_1_VtxBufsEmpty), d.numMissing));
    for (unsigned kind = 0; kind < 3; ++kind) {
        if (d.emptyByKind[kind])
            errors.emplace_back(proto, compose(getLocText(_ErrorBodyProtoGPrims_1_2_IdxBufsEmpty), kindName(kind),
                                               d.emptyByKind[kind]));
        if (d.corruptByKind[kind])
            errors.emplace_back(proto, compose(getLocText(_ErrorBodyProtoGPrims_1_2_IdxBufsCorrupt), kindName(kind),
                                               d.corruptByKind[kind]));
    }
    if (vcdIdxCorrupt) errors.emplace_back(proto, getLocText(_ErrorBodyProtoVCDIdxBufCorrupt));
    if (vcdTreeCorrupt) errors.emplace_back(proto, getLocText(_ErrorBodyProtoVCDAABBBufCorrupt));
    if (!repair) {
        for (const ErrorClass& e : errors) errorManager.add(e);
        return false;
    }
    for (const ErrorClass& e : errors) e.log(errorManager.log, LogLevelWarn);
    std::unique_ptr<BodyProto::GeoManager> geo = repairGeo(proto, d);
    // Both VCD buffers are replaced by empty ones on every repair, even if only a drawing index
    // buffer was at fault. Nothing of the repair reaches the prototype before commit.
    geo->setAABBBuffer(BufferT<VCD::AABB>());
    geo->setVCDTriIndexBuffer(BufferT<unsigned>());
    geo->commit();
    return true;
}

bool verifyGeo(Project& project, bool repair, ErrorManager& errorManager, Progress& progress) {
    std::vector<RefT<BodyProto>> protos;
    // The prototypes are collected up front and held, so the loop does not depend on the project's
    // list while prototypes are changed.
    for (std::uint64_t i = 0; i < project.bodyProtos.getNum(); ++i) protos.push_back(project.bodyProtos.get(i));
    errorManager.log.log(LogLevelInfo, getLocText(_InfoVerifyGeo));
    progress.update(0.0);
    bool repaired = false;
    std::vector<RefT<BodyProto>> empty;
    for (std::size_t i = 0; i < protos.size(); ++i) {
        progress.update(double(i) / double(protos.size()));
        if (!protos[i]) continue;
        // The call must stand to the left of the ||: the other way round, the first repair would
        // keep all later prototypes from being verified.
        repaired = verifyGeo(*protos[i], repair, errorManager) || repaired;
        // Tested after verifyGeo, so the answer is about the geometry as a repair left it.
        if (!isGeoEmpty(*protos[i])) continue;
        ErrorClass e(*protos[i], getLocText(_ErrorEmptyBodyProto));
        if (repair) {
            e.log(errorManager.log, LogLevelWarn);
            // Only collected here; the destruction waits until the loop is over and takes them all
            // together.
            empty.push_back(protos[i]);
        } else {
            errorManager.add(e);
        }
    }
    progress.update(1.0);
    errorManager.log.log(LogLevelInfo, compose(getLocText(_InfoVerifyGeo_1_BodyProtosDone), protos.size()));
    if (!empty.empty()) {
        errorManager.log.log(LogLevelInfo, compose(getLocText(_InfoVerifyGeoDelete_1_EmptyBodyProtos), empty.size()));
        // One destroy run: the prototypes leave "bodyProtos" in one change,
        // and leaving the project drops every relation they have.
        Destroy::Context run(empty.begin(), empty.end());
        run.end();
        errorManager.log.log(LogLevelInfo, getLocText(_InfoVerifyGeoDeleteDone));
    }
    return repaired;
}

} // namespace Ko::Tesu::Kest
