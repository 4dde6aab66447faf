// The collision settings of a project as they stood before bodies left it.
#pragma once

#include <koMath3d/MatrixT.h>
#include <koTesuKest/model/Project.h>

#include <cstddef>
#include <map>

namespace Ko::Tesu::Kest {

class Body;

namespace Move {

/// What a move needs to carry the collision settings among the bodies it
/// takes out of one project over into the target: both collision matrices
/// of that project and the position of every body, taken before the first
/// body left, plus the pairs (old position, new position) of the bodies
/// moved so far.
struct VCDSnapshot {
    RefT<Project> project;
    MatrixT<bool> vcdMatrix;
    MatrixT<bool> libVCDMatrix;
    /// Every body of the project's "bodies" with its position there.
    std::map<PtrT<Body>, std::size_t> oldIndices;
    /// Old position of a moved body to its position in the target.
    std::map<std::size_t, std::size_t> positionPairs;

    /// Empty: no project, empty matrices and maps.
    VCDSnapshot() = default;
    /// The project, copies of its matrices and the position of each of its
    /// bodies; no pairs yet. Empty for an empty pointer.
    explicit VCDSnapshot(const PtrT<Project>& project);
    VCDSnapshot(const VCDSnapshot&) = delete;
    VCDSnapshot& operator=(const VCDSnapshot&) = delete;
    /// Takes over everything of `other`, which is left empty.
    VCDSnapshot(VCDSnapshot&& other) noexcept;
    VCDSnapshot& operator=(VCDSnapshot&& other) noexcept;
    ~VCDSnapshot() = default;
};

} // namespace Move
} // namespace Ko::Tesu::Kest
