// The manager's members that hand over to its two passes: the kinematics
// pass (Kin::Pass, kinematics/kin/) and the collision world
// (VCD::World, kinematics/vcd/).
#include <koTesuSim/manager/Manager.h>

#include <koTesuSim/kinematics/kin/Pass.h>
#include <koTesuSim/kinematics/vcd/World.h>

#include <utility>

namespace Ko::Tesu::Sim {

// Forwards the manager's calls to the passes behind kin_ and vcd_, adding what the manager itself
// holds: the current step and the counters in statsData_. solveKin, the detection and the pair
// tests each have a plain form and one ending in Stats that hands counters along, so an untimed
// step need not count. The timed step raises curStep_ first, then calls solveKinStats and later
// collisionPhaseStats, so its detection runs under the new step's number.
void Manager::solveKin() { kin_->solve(); }

// Both loop counts are handed over as they stand: they are not zeroed here, unlike the collision
// counters in collisionPhaseStats.
void Manager::solveKinStats() { kin_->solve(statsData_.numLoops, statsData_.numLoopsSolved); }

void Manager::solveInvKin(Kin::Body& s, Kin::Joint& j0, std::size_t side) { kin_->solveInvKin(s, j0, side); }

void Manager::solveForwKin(Kin::Body& s) { kin_->solveForwKin(s); }

std::int32_t Manager::getVCDMode() const noexcept { return vcd_->getMode(); }

void Manager::setVCDMode(std::int32_t mode) noexcept { vcd_->setMode(mode); }

double Manager::getVCDEps() const noexcept { return vcd_->getEps(); }

void Manager::setVCDEps(double eps) noexcept { vcd_->setEps(eps); }

const MatrixT<bool>& Manager::getVCDMatrix() const noexcept { return vcd_->getMatrix(); }

void Manager::setVCDMatrix(MatrixT<bool> matrix) { vcd_->setMatrix(std::move(matrix)); }

const MatrixT<bool>& Manager::getVCDHits() const noexcept { return vcd_->getHits(); }

const Manager::VCDBodies& Manager::getVCDBodies() const noexcept { return vcd_->getBodies(); }

const VCD::BroadPhase& Manager::getBroadPhase() const noexcept { return vcd_->getBroadPhase(); }

VCD::BroadPhase& Manager::getBroadPhase() noexcept { return vcd_->getBroadPhase(); }

namespace {

// Picks the counters that detection and the pair tests share. numBoxTests is left out because the
// broad phase keeps that count itself, and collisionPhaseStats fetches it from there.
VCD::Counters countersOf(Manager::Stats& stats) noexcept {
    return {stats.numBVTests, stats.numPrimTests, stats.numSphereTests};
}

} // namespace

// disableVCD_ is not looked at here: a direct call detects even where collisionPhaseStats would
// skip.
void Manager::detectCollisions() { vcd_->detect(curStep_); }

void Manager::detectCollisionsStats() { vcd_->detect(curStep_, countersOf(statsData_)); }

void Manager::collisionPhaseStats() {
    // The counts belong to one call: with disableVCD_ set they stay zero instead of showing the
    // numbers of an earlier step.
    statsData_.numBoxTests = statsData_.numBVTests = statsData_.numPrimTests = statsData_.numSphereTests = 0;
    VCD::BroadPhase& broadPhase = vcd_->getBroadPhase();
    // Without this reset, box tests counted before the call would be reported as its own: 40 left
    // over and 5 new ones would give 45.
    broadPhase.setNumBoxTests(0);
    if (!disableVCD_) detectCollisionsStats();
    statsData_.numBoxTests = broadPhase.getNumBoxTests();
    broadPhase.setNumBoxTests(0);
}

bool Manager::collideBodies(const Body& a, const Body& b, std::vector<Vector3T<double>>& points) {
    return vcd_->collideBodies(a, b, points);
}

// The same test as collideBodies, with counters handed along. Whatever it leaves in them lasts
// until the next collisionPhaseStats, which starts from zero.
bool Manager::collideBodiesStats(const Body& a, const Body& b, std::vector<Vector3T<double>>& points) {
    return vcd_->collideBodies(a, b, points, countersOf(statsData_));
}

bool Manager::collideProtoProto(const Ko::Tesu::Kest::BodyProto& pa, const Matrix4x4T<double>& ma,
                                const Ko::Tesu::Kest::BodyProto& pb, const Matrix4x4T<double>& mb,
                                std::vector<Vector3T<double>>& points) {
    return vcd_->collideProtoProto(pa, ma, pb, mb, points);
}

bool Manager::collideProtoProtoStats(const Ko::Tesu::Kest::BodyProto& pa, const Matrix4x4T<double>& ma,
                                     const Ko::Tesu::Kest::BodyProto& pb, const Matrix4x4T<double>& mb,
                                     std::vector<Vector3T<double>>& points) {
    return vcd_->collideProtoProto(pa, ma, pb, mb, points, countersOf(statsData_));
}

bool Manager::collideProtoSphere(const Ko::Tesu::Kest::BodyProto& p, const Matrix4x4T<double>& mp,
                                 const Ko::Tesu::Kest::VCDBody& s, const Matrix4x4T<double>& ms,
                                 std::vector<Vector3T<double>>& points) {
    return vcd_->collideProtoSphere(p, mp, s, ms, points);
}

bool Manager::collideProtoSphereStats(const Ko::Tesu::Kest::BodyProto& p, const Matrix4x4T<double>& mp,
                                      const Ko::Tesu::Kest::VCDBody& s, const Matrix4x4T<double>& ms,
                                      std::vector<Vector3T<double>>& points) {
    return vcd_->collideProtoSphere(p, mp, s, ms, points, countersOf(statsData_));
}

bool Manager::collideSphereSphere(const Ko::Tesu::Kest::VCDBody& sa, const Matrix4x4T<double>& ma,
                                  const Ko::Tesu::Kest::VCDBody& sb, const Matrix4x4T<double>& mb,
                                  std::vector<Vector3T<double>>& points) {
    return vcd_->collideSphereSphere(sa, ma, sb, mb, points);
}

bool Manager::collideSphereSphereStats(const Ko::Tesu::Kest::VCDBody& sa, const Matrix4x4T<double>& ma,
                                       const Ko::Tesu::Kest::VCDBody& sb, const Matrix4x4T<double>& mb,
                                       std::vector<Vector3T<double>>& points) {
    return vcd_->collideSphereSphere(sa, ma, sb, mb, points, countersOf(statsData_));
}

// Goes to a static member of the world, so vcd_ is not used; the manager's part is to supply the
// current step.
void Manager::addHit(Body& a, Body& b, bool toA, bool toB, const Vector3T<double>& pos) {
    VCD::World::addHit(a, b, toA, toB, pos, curStep_);
}

void Manager::removeHit(Body& a, Body& b, bool fromA, bool fromB) {
    VCD::World::removeHit(a, b, fromA, fromB, curStep_);
}

} // namespace Ko::Tesu::Sim
