// The collision settings of a project as they stood before bodies left it.
#include <koTesuKest/edit/VCDSnapshot.h>

#include <koTesuKest/kinematics/Body.h>

#include <utility>

namespace Ko::Tesu::Kest::Move {

VCDSnapshot::VCDSnapshot(const PtrT<Project>& p) : project(p) {
    // A null project leaves the snapshot empty.
    if (!project) return;
    vcdMatrix = project->getVCDMatrix();
    libVCDMatrix = project->getLibVCDMatrix();
    const std::uint64_t n = project->bodies.getNum();
    // Empty entries are skipped but still count: for A, null, B the indices are 0 and 2.
    for (std::uint64_t i = 0; i < n; ++i)
        if (PtrT<Body> body = project->bodies.get(i)) oldIndices.emplace(body, i);
}

// Starts from default members and lets the assignment do the work.
VCDSnapshot::VCDSnapshot(VCDSnapshot&& other) noexcept { *this = std::move(other); }

VCDSnapshot& VCDSnapshot::operator=(VCDSnapshot&& other) noexcept {
    if (this == &other) return *this;
    // Each exchange leaves the source with an empty value, so a moved-from snapshot looks like one
    // taken without a project.
    project = std::exchange(other.project, nullptr);
    vcdMatrix = std::exchange(other.vcdMatrix, MatrixT<bool>());
    libVCDMatrix = std::exchange(other.libVCDMatrix, MatrixT<bool>());
    oldIndices = std::exchange(other.oldIndices, {});
    positionPairs = std::exchange(other.positionPairs, {});
    return *this;
}

} // namespace Ko::Tesu::Kest::Move
