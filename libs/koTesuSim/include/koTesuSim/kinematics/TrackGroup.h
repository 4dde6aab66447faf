// Track groups: tracks chained end to end into one path, with a straight gap
// between every two of them, so that a track joint can run from one track
// onto the next.
#pragma once

#include <koTesuSim/core/ByCreation.h>
#include <koTesuSim/core/Step.h>
#include <koTesuSim/kinematics/Track.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace Ko::Tesu::Sim {

class JointTrack;

namespace Kin {
class Body;
}

/// "[Ko::Tesu::Sim::ErrorTrackGroup]Error while updating track group!"
extern const char* const _ErrorTrackGroup;
/// "[Ko::Tesu::Sim::ErrorTrackBeginConnected_1]Begin of track '%1' already
/// connected to another track!"
extern const char* const _ErrorTrackBeginConnected_1;
/// "[Ko::Tesu::Sim::ErrorTrackEndConnected_1]End of track '%1' already
/// connected to another track!"
extern const char* const _ErrorTrackEndConnected_1;
/// "[Ko::Tesu::Sim::ErrorTrackEndsSplit_1_2]Splitting of track '%1' and '%2'
/// not possible!"
extern const char* const _ErrorTrackEndsSplit_1_2;

/// A track whose path is the paths of its member tracks in the group's own
/// coordinates, in chain order, with one straight gap segment between every
/// two of them (and one more that closes a loop). Elements alternate track,
/// gap, track: track elements have even indices, gaps odd ones. A joint on a
/// group is placed by a group value, the track value along the group's path.
///
/// A one-sided end element carries a track whose geometry belongs to the
/// group but which is no member: it is not in the index map, its joints are
/// not put on the group, and it keeps its own group.
class TrackGroup : public Track {
public:
    /// One entry of the chain.
    struct Element {
        PtrT<Track> track;        //!< the member track; null for a gap
        bool reverse = false;     //!< the track runs against the group's direction
        double begin = 0;         //!< group value where the element starts
        double end = 0;           //!< group value where it ends
        std::size_t firstSeg = 0; //!< its first segment (and vertex) in the group's path
        Matrix4x4T<double> mat;   //!< from group coordinates to the track's coordinates
    };
    using Elements = std::vector<Element>;
    /// The element index of each member track, by track address: only
    /// searched.
    using TrackIdcs = std::map<PtrT<Track>, std::size_t>;
    /// The track joints that stand on gap elements, in the order of their
    /// creation.
    using GapJoints = CreationSetT<JointTrack>;

    /// The element index of no element.
    static constexpr std::size_t NoIndex = std::size_t(-1);

    /// A group with the given path, elements and flags; appended to the
    /// project's bodies, without geometry to draw or collide. The inactive
    /// track joints of the member tracks join it at their elements, and the
    /// joints of `gapJoints` join it where they stand. Only makeTrackGroup
    /// builds groups.
    TrackGroup(Project& project, const std::vector<SegType>& segments, const std::vector<Vtx>& vertices,
               const std::vector<Helix>& helices, double epsLen, const Elements& elements, const TrackIdcs& trackIdcs,
               const GapJoints& gapJoints, bool loop, bool onesidedBegin, bool onesidedEnd);
    ~TrackGroup() override;

    bool isLoop() const noexcept { return loop_; }
    void setLoop(bool loop) noexcept { loop_ = loop; }
    /// Whether element `i` is a one-sided end: the first with a one-sided
    /// begin, the last with a one-sided end.
    bool isOnesided(std::size_t i) const noexcept;
    bool isOnesidedBegin() const noexcept { return onesidedBegin_; }
    bool isOnesidedEnd() const noexcept { return onesidedEnd_; }

    const Elements& getTracks() const noexcept { return tracks_; }
    /// The track of element `i`, which must exist; null for a gap.
    const PtrT<Track>& getTrack(std::size_t i) const { return tracks_[i].track; }
    /// Whether element `i`, which must exist, runs against the group.
    bool reverse(std::size_t i) const { return tracks_[i].reverse; }
    const TrackIdcs& getTrackIdcs() const noexcept { return trackIdcs_; }
    /// The element index of member `track`, or of a one-sided end track (the
    /// first or the last element); NoIndex for any other track.
    std::size_t getTrackIndex(const PtrT<Track>& track) const;

    /// The element that holds group value `g` (the earlier one at a border);
    /// NoIndex for a value below 0, beyond the last element or that is no
    /// number.
    std::size_t findTrackByLength(double g) const noexcept;
    /// The group value of track value `x` on element `i`'s track; NaN for an
    /// element that does not exist.
    double getTrackGroupValue(std::size_t i, double x) const noexcept;
    /// The track value, on the element that holds it, of group value `g`;
    /// NaN where findTrackByLength finds no element.
    double getTrackValue(double g) const noexcept;

    /// The track joints on gap elements; the kinematics enter and remove
    /// them.
    GapJoints& getGapJoints() noexcept { return gapJoints_; }
    const GapJoints& getGapJoints() const noexcept { return gapJoints_; }

    /// Makes `kinBody` the body that places the group in `step`, unless one
    /// did already in this step or later: the first to ask wins (true).
    bool setKinParent(const Step& step, Kin::Body& kinBody) noexcept;
    Kin::Body* getKinParent() const noexcept { return kinParent_; }
    std::uint32_t getKinParentStep() const noexcept { return kinParentStep_; }

    /// Moves the gap between the neighbouring members `a` and `b` (either may
    /// be a one-sided end track) so that it spans `offset` (group
    /// coordinates, from `a`'s end to `b`'s start).
    /// Everything after the gap moves with it, control points and helices
    /// too, so curved segments keep their shape. Throws Sim::Error
    /// (ErrorTrackGroup, at `a`) when a joint stands on that gap or the two
    /// are no neighbouring members; the group is unchanged then.
    void updateAuxTrack(const Step& step, const PtrT<Track>& a, const PtrT<Track>& b, const Vector3T<double>& offset);

    /// Re-indexes the track joints of the elements [`first`, `end`) (those of
    /// the member tracks and those on gaps there) for a chain in which these
    /// elements move: with `reverse` a joint's index k becomes count − k − 1
    /// and its direction flag turns; then `offset` is added. Nothing happens
    /// for offset 0 without `reverse`.
    void updateTrackIdcs(std::size_t first, std::size_t end, std::int32_t offset, bool reverse);

    /// One range of elements [`first`, `end`) that moves in a new chain.
    struct IdcsMove {
        std::size_t first = 0;
        std::size_t end = 0;
        std::int32_t offset = 0;
        bool reverse = false;
    };
    /// Re-indexes the joints of several ranges as one move: each joint moves
    /// with the range that holds it before any of them moved, so ranges may
    /// move onto each other's indices.
    void updateTrackIdcs(const std::vector<IdcsMove>& moves);

protected:
    /// A copy of `source` with its elements, index map, gap joints, flags
    /// and kinematic parent.
    explicit TrackGroup(TrackGroup& source);

private:
    /// The begin, end and first segment of every element from the path's
    /// length tables.
    void updateTrackLens();

    Elements tracks_;
    TrackIdcs trackIdcs_;
    GapJoints gapJoints_;
    bool loop_;
    bool onesidedBegin_;
    bool onesidedEnd_;
    Kin::Body* kinParent_ = nullptr;
    std::uint32_t kinParentStep_ = 0;
};

/// A chain of tracks in group order, each with its reverse flag.
using TrackChain = std::vector<std::pair<PtrT<Track>, bool>>;

/// Builds the group of `chain` at `step` and makes it the group of its member
/// tracks, in the project's map and in the maps of their kinematic bodies.
/// The group frame is that of the first track, at its end facing back when
/// that track runs reversed. Throws Ko::Error (ErrorTrackGroup) for an
/// empty chain, a missing track or a track that is twice in it, before
/// anything is registered, and Ko::ErrorBadNullVector from a helix.
RefT<TrackGroup> makeTrackGroup(const Step& step, Project& project, const TrackChain& chain,
                                const TrackGroup::GapJoints& gapJoints, bool loop, bool onesidedBegin,
                                bool onesidedEnd);

/// Joins the end `endA` of track `a` (true: its last vertex) to the end
/// `endB` of track `b`: their groups become one group with a gap between
/// the two ends, or `a`'s group closes into a loop when `b` is in it. With
/// `onesided`, `b` is carried alone as the new group's one-sided last element
/// and keeps its own group. The joints of the old groups are re-indexed for
/// the new chain and the old groups leave the project.
///
/// Throws Ko::Error, changing nothing: ErrorTrackBeginConnected_1 when `a`'s
/// end is not free (its group is a loop, or another track follows there),
/// ErrorTrackEndConnected_1 when `b`'s end is not free (two-sided only),
/// ErrorTrackGroup for tracks in no group or a chain that would hold a track
/// twice.
void joinTracks(const Step& step, const PtrT<Track>& a, bool endA, const PtrT<Track>& b, bool endB, bool onesided);

/// Splits the group of `a` at the gap between the end `endA` of `a` and the
/// end `endB` of `b`: an open group becomes the parts before and after the
/// gap (a part that would hold only a one-sided end track is dropped), a
/// loop opens there. With `onesided`, `b` is the one-sided first or last
/// element of `a`'s group. The joints are re-indexed for the new chains and
/// the old group leaves the project.
///
/// Throws Ko::Error, changing nothing: ErrorTrackEndsSplit_1_2 when the two
/// ends face the same way or are not one gap apart, ErrorTrackGroup for
/// tracks that are not in one group (or `b` no one-sided end of a group that
/// is no loop) and for a track joint on a gap that the split removes.
void splitTracks(const Step& step, const PtrT<Track>& a, bool endA, const PtrT<Track>& b, bool endB, bool onesided);

} // namespace Ko::Tesu::Sim
