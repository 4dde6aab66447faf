// The collision world: the bodies that take part in collision detection, the
// broad phase over them, the collision matrix and the collision pass with its
// pair test. The manager holds one and runs its pass in every step.
#pragma once

#include <koMath3d/Matrix4x4.h>
#include <koMath3d/MatrixT.h>
#include <koMath3d/Vector.h>
#include <koTesuSim/core/ByCreation.h>
#include <koTesuSim/kinematics/vcd/BroadPhase.h>

#include <cstdint>
#include <map>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Ko::Tesu::Kest {
class BodyProto;
class VCDBody;
} // namespace Ko::Tesu::Kest

namespace Ko::Tesu::Sim {
class Body;
class Step;
} // namespace Ko::Tesu::Sim

namespace Ko::Tesu::Sim::VCD {

/// Where the counting forms of the pair tests add their work: the manager's
/// statistics.
struct Counters {
    std::uint64_t& numBVTests;     //!< box tests of the narrow-phase tests
    std::uint64_t& numPrimTests;   //!< triangle, segment and point tests
    std::uint64_t& numSphereTests; //!< sphere-sphere tests
};

/// The collidable bodies and what the collision pass keeps between steps.
/// Made, used and destroyed on the manager's thread; it holds its bodies
/// without owning them (a body takes itself out before it dies).
class World {
public:
    /// The bodies that take part in collision detection.
    using Bodies = CreationSetT<Body>;

    World();
    /// Takes every body still in it out.
    ~World();

    World(const World&) = delete;
    World& operator=(const World&) = delete;

    /// 0: contact; 1: closer than getEps; other modes test no triangles
    /// against triangles.
    std::int32_t getMode() const noexcept { return mode_; }
    void setMode(std::int32_t mode) noexcept { mode_ = mode; }
    /// The collision distance of mode 1 (0 in the other modes); a body
    /// entering the world widens its cube by it.
    double getEps() const noexcept { return eps_; }
    void setEps(double eps) noexcept { eps_ = eps; }
    /// The current collision matrix: bit (r, c) lets bodies of index r record
    /// contacts with bodies of index c. A body whose index lies outside the
    /// matrix records none.
    const MatrixT<bool>& getMatrix() const noexcept { return matrix_; }
    void setMatrix(MatrixT<bool> matrix) noexcept { matrix_ = std::move(matrix); }
    /// The current matrix as it stood at the end of the last pass.
    const MatrixT<bool>& getHits() const noexcept { return hits_; }
    /// Replaces the matrix of the last pass (a compile starts from an empty
    /// one). Taken over, not copied: it is as large as the current matrix.
    void setHits(MatrixT<bool> hits) noexcept { hits_ = std::move(hits); }
    const Bodies& getBodies() const noexcept { return bodies_; }
    const BroadPhase& getBroadPhase() const noexcept { return broadPhase_; }
    BroadPhase& getBroadPhase() noexcept { return broadPhase_; }

    /// Enters `body` into the set of collidable bodies, the broad phase and
    /// the index map; nothing changes when it throws.
    void add(Body& body);
    /// Takes `body` out of all three; its proxy pointer is reset.
    void remove(Body& body) noexcept;
    /// Takes `body` out, when it is in, and drops at `step` the contacts
    /// between it and the bodies of the indices whose matrix bit lets them
    /// record it.
    void removeWithContacts(Body& body, const Step& step);

    /// The collision pass at `step`: writes "collisions", "collisionHints",
    /// "touches" and "untouches" of the collidable bodies from the broad
    /// phase's pairs and the pair test.
    void detect(const Step& step);
    /// The same pass, counting the pair tests' work into `counters`.
    void detect(const Step& step, const Counters& counters);

    /// Whether `a` and `b` touch now; the world contact points are appended
    /// to `points` (at least one on true). Collision spheres, where a
    /// prototype has any, stand for its geometry. The forms with counters
    /// count their work there.
    bool collideBodies(const Body& a, const Body& b, std::vector<Vector3T<double>>& points);
    bool collideBodies(const Body& a, const Body& b, std::vector<Vector3T<double>>& points, const Counters& counters);
    /// The geometry of `pa` placed by `ma` against that of `pb` placed by `mb`.
    bool collideProtoProto(const Ko::Tesu::Kest::BodyProto& pa, const Matrix4x4T<double>& ma,
                           const Ko::Tesu::Kest::BodyProto& pb, const Matrix4x4T<double>& mb,
                           std::vector<Vector3T<double>>& points);
    bool collideProtoProto(const Ko::Tesu::Kest::BodyProto& pa, const Matrix4x4T<double>& ma,
                           const Ko::Tesu::Kest::BodyProto& pb, const Matrix4x4T<double>& mb,
                           std::vector<Vector3T<double>>& points, const Counters& counters);
    /// The geometry of `p` placed by `mp` against the collision body `s` of
    /// a body placed by `ms`; only spheres touch anything.
    bool collideProtoSphere(const Ko::Tesu::Kest::BodyProto& p, const Matrix4x4T<double>& mp,
                            const Ko::Tesu::Kest::VCDBody& s, const Matrix4x4T<double>& ms,
                            std::vector<Vector3T<double>>& points);
    bool collideProtoSphere(const Ko::Tesu::Kest::BodyProto& p, const Matrix4x4T<double>& mp,
                            const Ko::Tesu::Kest::VCDBody& s, const Matrix4x4T<double>& ms,
                            std::vector<Vector3T<double>>& points, const Counters& counters);
    /// Two collision bodies of bodies placed by `ma` and `mb`.
    bool collideSphereSphere(const Ko::Tesu::Kest::VCDBody& sa, const Matrix4x4T<double>& ma,
                             const Ko::Tesu::Kest::VCDBody& sb, const Matrix4x4T<double>& mb,
                             std::vector<Vector3T<double>>& points);
    bool collideSphereSphere(const Ko::Tesu::Kest::VCDBody& sa, const Matrix4x4T<double>& ma,
                             const Ko::Tesu::Kest::VCDBody& sb, const Matrix4x4T<double>& mb,
                             std::vector<Vector3T<double>>& points, const Counters& counters);

    /// Records, where toA (toB) is set, b in a's (a in b's) "collisions" at
    /// `pos`.
    static void addHit(Body& a, Body& b, bool toA, bool toB, const Vector3T<double>& pos, const Step& step);
    /// Drops, where fromA (fromB) is set, b from a's (a from b's)
    /// "collisions" where it is recorded.
    static void removeHit(Body& a, Body& b, bool fromA, bool fromB, const Step& step);

private:
    /// The bodies of each collision-matrix index.
    using IndexMap = std::map<std::int32_t, Bodies>;
    /// What the world keeps of each of its bodies.
    struct Member {
        /// Its entries in the collidable bodies and under its index, so that
        /// leaving costs no search.
        Bodies::iterator entry;
        IndexMap::iterator group;
        Bodies::iterator groupEntry;
        std::uint32_t slot = 0; //!< its slot on its "collisions", 0 while none
        /// The bodies of the world whose "collisions" hold this one, each
        /// with the number of its elements that do, as the slots of their
        /// "collisions" see them: a body leaving the world finds the others
        /// it must drop itself from without a walk over every body.
        std::unordered_map<Body*, std::uint32_t> holders;
    };

    /// Enters `body`, whose entry in the collidable bodies is `entry` and
    /// whose "collisions" is empty, into the index map and makes its member
    /// with its slot; nothing changes when it throws.
    void join(Body& body, Bodies::iterator entry);
    /// Counts `holder` once more (or once less) as a holder of `held`, when
    /// `held` is in the world.
    void countHolder(Body& held, Body& holder, bool more);
    /// The counts after a write of `holder`'s "collisions" that took the
    /// bodies `left` out of it and put the bodies `arrived` in.
    void countHolders(Body& holder, const std::vector<Body*>& left, const std::vector<Body*>& arrived);

    // Stats 0 is the plain form, 1 the counting one; the plain form never
    // touches its counters.
    template <int Stats>
    void detectT(const Step& step, const Counters* counters);
    template <int Stats>
    bool collideBodiesT(const Body& a, const Body& b, std::vector<Vector3T<double>>& points, const Counters* counters);
    template <int Stats>
    bool collideProtoProtoT(const Ko::Tesu::Kest::BodyProto& pa, const Matrix4x4T<double>& ma,
                            const Ko::Tesu::Kest::BodyProto& pb, const Matrix4x4T<double>& mb,
                            std::vector<Vector3T<double>>& points, const Counters* counters);
    template <int Stats>
    bool collideProtoSphereT(const Ko::Tesu::Kest::BodyProto& p, const Matrix4x4T<double>& mp,
                             const Ko::Tesu::Kest::VCDBody& s, const Matrix4x4T<double>& ms,
                             std::vector<Vector3T<double>>& points, const Counters* counters);
    template <int Stats>
    bool collideSphereSphereT(const Ko::Tesu::Kest::VCDBody& sa, const Matrix4x4T<double>& ma,
                              const Ko::Tesu::Kest::VCDBody& sb, const Matrix4x4T<double>& mb,
                              std::vector<Vector3T<double>>& points, const Counters* counters);

    std::int32_t mode_ = 0;
    double eps_ = 0;
    Bodies bodies_;
    MatrixT<bool> matrix_;
    MatrixT<bool> hits_;
    IndexMap indexMap_;
    std::unordered_map<const Body*, Member> members_;
    std::vector<Body*> left_, arrived_; //!< the change of one write of "collisions"
    BroadPhase broadPhase_;
    std::vector<Vector3T<double>> points_; //!< the contact points of one pair test
};

} // namespace Ko::Tesu::Sim::VCD
