// The buffers of a prototype's collision tree, and the walk that checks them
// in the sanitizer build.
#include <koTesuKest/geometry/BodyProto.h>
#include <koTesuSim/kinematics/vcd/ProtoView.h>
#include <koUtil/Check.h>

#include <vector>

namespace Ko::Tesu::Sim::VCD {

ProtoView::ProtoView(const Ko::Tesu::Kest::BodyProto& proto) {
    if (const auto& tree = proto.getAABBBuffer(); tree && !tree.get().empty()) {
        nodes = tree.get().data();
        numNodes = tree.get().size();
    }
    if (const auto& tris = proto.getVCDTriIndexBuffer(); tris) {
        triIndices = tris.get().data();
        numTriIndices = tris.get().size();
    }
    for (unsigned t = 0; t < Ko::Tesu::Vertex::NumTypes; ++t)
        if (const auto& v = proto.getVtxBuffer(t); v) {
            vtx[t] = v.get().data();
            vtxSize[t] = v.get().size();
        }
    KO_CHECK(isConsistent());
}

bool ProtoView::isConsistent() const noexcept {
    for (std::size_t k = 0; k < numNodes; ++k) {
        const TreeNode& n = nodes[k];
        if (!n.isLeaf()) {
            // Children after their parent: every walk ends.
            if (n.link <= k || n.link + 1 >= numNodes) return false;
            continue;
        }
        const unsigned type = n.getLeafType();
        if (type >= Ko::Tesu::Vertex::NumTypes || !vtx[type]) return false;
        const std::size_t tri = n.getLeafTri();
        if (3 * tri + 2 >= numTriIndices) return false;
        const std::size_t size = Ko::Tesu::Vertex::getSize(Ko::Tesu::Vertex::Type(type));
        for (unsigned c = 0; c < 3; ++c)
            if ((std::size_t(triIndices[3 * tri + c]) + 1) * size > vtxSize[type]) return false;
    }
    return true;
}

} // namespace Ko::Tesu::Sim::VCD
