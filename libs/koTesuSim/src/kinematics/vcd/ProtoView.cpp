// The buffers of a prototype's collision tree, and the walk that checks them
// in the sanitizer build.
#include <koTesuKest/edit/GeoVerify.h>
#include <koTesuKest/geometry/BodyProto.h>
#include <koTesuSim/kinematics/vcd/ProtoView.h>
#include <koUtil/Check.h>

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
    KO_CHECK(Ko::Tesu::Kest::isVCDTreeSound(proto));
}

} // namespace Ko::Tesu::Sim::VCD
