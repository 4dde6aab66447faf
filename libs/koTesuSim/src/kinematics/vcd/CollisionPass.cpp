// The manager's collision pass: the collision world of the bodies, the
// matrix bits switched off, the broad phase's pairs and the contacts they
// record.
#include <koTesuSim/kinematics/Body.h>
#include <koTesuSim/manager/Manager.h>

#include "kinematics/vcd/Contacts.h"

#include <algorithm>
#include <bit>
#include <vector>

namespace Ko::Tesu::Sim {

namespace {

// Bit (r, c) of a collision matrix; an index outside the matrix has none.
bool vcdBit(const MatrixT<bool>& m, std::int32_t r, std::int32_t c) noexcept {
    const std::uint64_t n = m.getNumColumns();
    if (r < 0 || c < 0 || std::uint64_t(r) >= n || std::uint64_t(c) >= n) return false;
    const std::uint64_t k = std::uint64_t(r) * n + std::uint64_t(c);
    return k < m.getNumElements() && m.getBit(k);
}

} // namespace

void Manager::addVCDBody(Body& body) {
    auto [entry, inserted] = vcdBodies_.emplace(body);
    if (!inserted) return;
    try {
        broadPhase_.add(body, vcdEps_);
        try {
            vcdIndexMap_[body.getVCDMatIndex()].emplace(body);
        } catch (...) {
            broadPhase_.remove(body);
            throw;
        }
    } catch (...) {
        body.setAABB(nullptr);
        vcdBodies_.erase(entry);
        throw;
    }
}

void Manager::removeVCDBody(Body& body) noexcept {
    const std::uint64_t number = body.getCreationNumber();
    if (auto it = vcdBodies_.find(number); it != vcdBodies_.end()) vcdBodies_.erase(it);
    if (body.getAABB()) broadPhase_.remove(body);
    body.setAABB(nullptr);
    if (auto at = vcdIndexMap_.find(body.getVCDMatIndex()); at != vcdIndexMap_.end()) {
        if (auto it = at->second.find(number); it != at->second.end()) at->second.erase(it);
        if (at->second.empty()) vcdIndexMap_.erase(at);
    }
}

void Manager::addHit(Body& a, Body& b, bool toA, bool toB, const Vector3T<double>& pos) {
    if (toA) VCD::detail::recordContact(a, b, pos, curStep_);
    if (toB) VCD::detail::recordContact(b, a, pos, curStep_);
}

void Manager::removeHit(Body& a, Body& b, bool fromA, bool fromB) {
    if (fromA) VCD::detail::dropContact(a, b, curStep_);
    if (fromB) VCD::detail::dropContact(b, a, curStep_);
}

void Manager::detectCollisions() { detectCollisionsT<0>(); }

void Manager::detectCollisionsStats() { detectCollisionsT<1>(); }

void Manager::collisionPhaseStats() {
    statsData_.numBoxTests = statsData_.numBVTests = statsData_.numPrimTests = statsData_.numSphereTests = 0;
    broadPhase_.setNumBoxTests(0);
    if (!disableVCD_) detectCollisionsStats();
    statsData_.numBoxTests = broadPhase_.getNumBoxTests();
    broadPhase_.setNumBoxTests(0);
}

template <int Stats>
void Manager::detectCollisionsT() {
    const Step& step = curStep_;
    using Bodies = StateArrayT<TypePrimT<TypeIdBody>>;
    for (const CreationEntryT<Body>& e : vcdBodies_) {
        Body* body = e.get();
        if (!body) continue;
        for (Bodies* events : {&body->getStateTouches(), &body->getStateUntouches()})
            if (!events->getValues().empty()) events->replace(step, events->getValues().size(), 0, nullptr);
    }

    // Permissions switched off since the last pass drop what they allowed.
    const std::uint64_t n = vcdMatrix_.getNumColumns();
    if (n > 0) {
        const std::vector<MatrixT<bool>::Word>& now = vcdMatrix_.getWords();
        const std::vector<MatrixT<bool>::Word>& before = vcdHits_.getWords();
        const std::size_t numWords = std::min(now.size(), before.size());
        for (std::size_t w = 0; w < numWords; ++w) {
            MatrixT<bool>::Word off = before[w] & ~now[w];
            while (off) {
                const std::uint64_t k = 64 * std::uint64_t(w) + std::uint64_t(std::countr_zero(off));
                off &= off - 1;
                const std::uint64_t r = k / n, c = k % n;
                const auto rows = vcdIndexMap_.find(std::int32_t(r));
                const auto columns = vcdIndexMap_.find(std::int32_t(c));
                if (rows == vcdIndexMap_.end() || columns == vcdIndexMap_.end()) continue;
                std::vector<RefT<Body>> xs, ys;
                for (const CreationEntryT<Body>& e : rows->second)
                    if (Body* b = e.get()) xs.emplace_back(b);
                for (const CreationEntryT<Body>& e : columns->second)
                    if (Body* b = e.get()) ys.emplace_back(b);
                for (const RefT<Body>& x : xs)
                    for (const RefT<Body>& y : ys) {
                        if (x.get() == y.get()) continue;
                        VCD::detail::dropContact(*x, *y, step);
                        if (r == c) VCD::detail::dropContact(*y, *x, step);
                    }
            }
        }
    }

    broadPhase_.update();

    for (const VCD::BodyPair& pair : broadPhase_.getSeparated()) removeHit(*pair.first, *pair.second, true, true);
    broadPhase_.clearSeparated();

    for (const VCD::BodyPair& pair : broadPhase_.getCandidates()) {
        Body& a = *pair.first;
        Body& b = *pair.second;
        const std::int32_t ia = a.getVCDMatIndex(), ib = b.getVCDMatIndex();
        const bool nowAB = vcdBit(vcdMatrix_, ia, ib), nowBA = vcdBit(vcdMatrix_, ib, ia);
        const bool beforeAB = vcdBit(vcdHits_, ia, ib), beforeBA = vcdBit(vcdHits_, ib, ia);
        const bool still = !a.isMoved() && !b.isMoved();
        // Both stood still and the same directions were tested already.
        if (!(nowAB && !(beforeAB && still)) && !(nowBA && !(beforeBA && still))) continue;
        vcdPoints_.clear();
        bool contact;
        if constexpr (Stats != 0)
            contact = collideBodiesStats(a, b, vcdPoints_);
        else
            contact = collideBodies(a, b, vcdPoints_);
        if (contact && !vcdPoints_.empty())
            addHit(a, b, nowAB, nowBA, vcdPoints_.front());
        else
            removeHit(a, b, beforeAB, beforeBA);
    }

    for (const CreationEntryT<Body>& e : vcdBodies_)
        if (Body* body = e.get()) body->clearMoved();
    vcdHits_ = vcdMatrix_;
}

} // namespace Ko::Tesu::Sim
