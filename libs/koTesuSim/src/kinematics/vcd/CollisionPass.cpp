// The collision pass: the collision world of the bodies, the matrix bits
// switched off, the broad phase's pairs and the contacts they record.
#include <koTesuSim/kinematics/vcd/World.h>

#include <koTesuSim/kinematics/Body.h>

#include "internal/ArrayChange.h"
#include "kinematics/vcd/Contacts.h"

#include <algorithm>
#include <bit>
#include <tuple>
#include <vector>

namespace Ko::Tesu::Sim::VCD {

namespace {

// Bit (r, c) of a collision matrix; an index outside the matrix has none.
bool vcdBit(const MatrixT<bool>& m, std::int32_t r, std::int32_t c) noexcept {
    // The matrix is read as square with n columns and stored row by row: with n = 4, bit (2, 3) is
    // element 11. The last check covers a matrix with fewer rows than columns.
    const std::uint64_t n = m.getNumColumns();
    if (r < 0 || c < 0 || std::uint64_t(r) >= n || std::uint64_t(c) >= n) return false;
    const std::uint64_t k = std::uint64_t(r) * n + std::uint64_t(c);
    return k < m.getNumElements() && m.getBit(k);
}

} // namespace

World::World() = default;

World::~World() {
    // remove() erases the body's entry from bodies_, so the loop starts again from begin() instead
    // of advancing an iterator that has gone.
    while (!bodies_.empty()) {
        if (Body* body = bodies_.begin()->get())
            remove(*body);
        else
            bodies_.erase(bodies_.begin());
    }
}

// Adding a body twice changes nothing. The steps run as entry, broad phase, join, and a throw
// undoes those already done in reverse, so a body is never left half in the world.
void World::add(Body& body) {
    auto [entry, inserted] = bodies_.emplace(body);
    if (!inserted) return;
    try {
        broadPhase_.add(body, eps_);
        try {
            join(body, entry);
        } catch (...) {
            // Reached only after the broad phase took the body, so it is not asked to remove one
            // whose own add failed.
            broadPhase_.remove(body);
            throw;
        }
    } catch (...) {
        // remove() reads this pointer to tell whether the broad phase holds the body, so it must
        // not outlive a failed add.
        body.setAABB(nullptr);
        bodies_.erase(entry);
        throw;
    }
}

void World::join(Body& body, Bodies::iterator entry) {
    // A body joins in its constructor, with "collisions" still empty: from
    // then on the slot sees every write.
    using Collisions = StateArrayT<TypePrimT<TypeIdBody>>;
    // Member keeps the iterators into bodies_ and indexMap_, which lets remove() erase without a
    // search and without relying on the body's current matrix index.
    Member& member = members_[&body];
    member.entry = entry;
    try {
        // Each write to "collisions" is turned into the bodies that left and those that arrived,
        // which keeps the holder counts of the held bodies current. The callback captures this and
        // the body, so it has to be disconnected when the body leaves.
        member.slot = body.getStateCollisions()
                          .getSigReplace()
                          .connect([this, &body](const Collisions::SigReplaceData& data) {
                              Sim::detail::diffNodes(body.getStateCollisions(), data, left_, arrived_);
                              countHolders(body, left_, arrived_);
                          })
                          .getId();
        const auto group = indexMap_.try_emplace(body.getVCDMatIndex()).first;
        try {
            member.groupEntry = group->second.emplace(body).first;
        } catch (...) {
            // A group made just for this body is taken out again, so indexMap_ keeps no empty
            // groups.
            if (group->second.empty()) indexMap_.erase(group);
            throw;
        }
        member.group = group;
    } catch (...) {
        if (member.slot) body.getStateCollisions().getSigReplace().disconnect(member.slot);
        members_.erase(&body);
        throw;
    }
}

void World::remove(Body& body) noexcept {
    if (body.getAABB()) broadPhase_.remove(body);
    body.setAABB(nullptr);
    const auto at = members_.find(&body);
    if (at == members_.end()) return;
    // This refers into the members_ entry, so that entry is erased only after its iterators and
    // slot have been used.
    const Member& member = at->second;
    bodies_.erase(member.entry);
    member.group->second.erase(member.groupEntry);
    if (member.group->second.empty()) indexMap_.erase(member.group);
    if (member.slot) body.getStateCollisions().getSigReplace().disconnect(member.slot);
    members_.erase(at);
    // With the slot gone, later writes are no longer seen, so the body's remaining holds are
    // withdrawn here. Its "collisions" values stay as they are.
    for (const PtrT<Body>& e : body.getStateCollisions().getValues())
        if (Body* held = e.get()) countHolder(*held, body, false);
}

void World::countHolder(Body& held, Body& holder, bool more) {
    const auto at = members_.find(&held);
    if (at == members_.end()) return;
    // A count is kept, not a flag, because an array may list the same body twice: after one of two
    // entries goes, the count is 1 and the holder is still known. A held body outside the world is
    // not counted.
    std::unordered_map<Body*, std::uint32_t>& holders = at->second.holders;
    if (more) {
        ++holders[&holder];
    } else if (auto it = holders.find(&holder); it != holders.end() && --it->second == 0) {
        holders.erase(it);
    }
}

void World::countHolders(Body& holder, const std::vector<Body*>& left, const std::vector<Body*>& arrived) {
    for (Body* held : left) countHolder(*held, holder, false);
    for (Body* held : arrived) countHolder(*held, holder, true);
}

void World::removeWithContacts(Body& body, const Step& step) {
    const std::int32_t index = body.getVCDMatIndex();
    const auto at = members_.find(&body);
    if (index < 0 || at == members_.end()) return;
    // Only the bodies that hold this one and those it holds can lose a
    // contact; the others are passed over.
    std::vector<Body*> partners;
    // Partners are gathered before remove(), which erases the members_ entry that owns the holders
    // map.
    for (const auto& [holder, num] : at->second.holders) partners.push_back(holder);
    for (const PtrT<Body>& e : body.getStateCollisions().getValues())
        if (Body* held = e.get()) partners.push_back(held);
    remove(body);
    // The bodies that may record this one, and that this one may record:
    // those under each row whose bit lets it, the rows from the first and
    // each row's bodies in creation order.
    const std::uint64_t n = matrix_.getNumRows();
    const std::uint64_t c = std::uint64_t(index);
    if (c >= matrix_.getNumColumns()) return;
    struct Visit {
        std::int32_t row;
        std::uint64_t number;
        RefT<Body> body;
    };
    std::vector<Visit> visits;
    visits.reserve(partners.size());
    for (Body* b : partners) {
        // Checked first: only a body of the world is in the index map.
        if (!members_.count(b)) continue;
        const std::int32_t r = b->getVCDMatIndex();
        if (r < 0 || std::uint64_t(r) >= n || !matrix_.get(std::uint64_t(r), c)) continue;
        visits.push_back({r, b->getCreationNumber(), RefT<Body>(b)});
    }
    // The holders come from an unordered map keyed by address, so sorting by row and creation
    // number makes the order of the writes repeatable. It also puts a body that both holds and is
    // held next to its duplicate for unique() to drop.
    const auto order = [](const Visit& x, const Visit& y) {
        return std::tie(x.row, x.number) < std::tie(y.row, y.number);
    };
    std::sort(visits.begin(), visits.end(), order);
    visits.erase(std::unique(visits.begin(), visits.end(),
                             [](const Visit& x, const Visit& y) { return x.body.get() == y.body.get(); }),
                 visits.end());
    for (const Visit& v : visits) {
        detail::dropContact(body, *v.body, step);
        detail::dropContact(*v.body, body, step);
    }
}

void World::addHit(Body& a, Body& b, bool toA, bool toB, const Vector3T<double>& pos, const Step& step) {
    if (toA) detail::recordContact(a, b, pos, step);
    if (toB) detail::recordContact(b, a, pos, step);
}

void World::removeHit(Body& a, Body& b, bool fromA, bool fromB, const Step& step) {
    if (fromA) detail::dropContact(a, b, step);
    if (fromB) detail::dropContact(b, a, step);
}

void World::detect(const Step& step) { detectT<0>(step, nullptr); }

void World::detect(const Step& step, const Counters& counters) { detectT<1>(step, &counters); }

// One pass clears the old events, drops contacts whose permission went away, updates the broad
// phase, drops separated pairs, tests the candidates, and last resets the moved marks and saves
// the matrix. The events go first so that "touches" and "untouches" show only this pass's changes
// afterwards.
template <int Stats>
void World::detectT(const Step& step, const Counters* counters) {
    using BodyStates = StateArrayT<TypePrimT<TypeIdBody>>;
    for (const CreationEntryT<Body>& e : bodies_) {
        Body* body = e.get();
        if (!body) continue;
        for (BodyStates* events : {&body->getStateTouches(), &body->getStateUntouches()})
            if (!events->getValues().empty()) events->replace(step, events->getValues().size(), 0, nullptr);
    }

    // Permissions switched off since the last pass drop what they allowed.
    const std::uint64_t n = matrix_.getNumColumns();
    if (n > 0) {
        const MatrixT<bool>::Words& now = matrix_.getWords();
        const MatrixT<bool>::Words& before = hits_.getWords();
        const std::size_t numWords = std::min(now.size(), before.size());
        for (std::size_t w = 0; w < numWords; ++w) {
            // Bits set at the last pass and clear now. With before = 0110 and now = 0011 this
            // leaves 0100, bit 2; in word 1 that is element 66, which for n = 9 is row 7, column
            // 3.
            MatrixT<bool>::Word off = before[w] & ~now[w];
            while (off) {
                const std::uint64_t k = 64 * std::uint64_t(w) + std::uint64_t(std::countr_zero(off));
                // Clears the lowest set bit, so the loop runs once per switched-off permission.
                off &= off - 1;
                const std::uint64_t r = k / n, c = k % n;
                const auto rows = indexMap_.find(std::int32_t(r));
                const auto columns = indexMap_.find(std::int32_t(c));
                if (rows == indexMap_.end() || columns == indexMap_.end()) continue;
                // The bodies are copied out first, so no group of indexMap_ is being walked while
                // dropContact() writes states.
                std::vector<RefT<Body>> xs, ys;
                for (const CreationEntryT<Body>& e : rows->second)
                    if (Body* b = e.get()) xs.emplace_back(b);
                for (const CreationEntryT<Body>& e : columns->second)
                    if (Body* b = e.get()) ys.emplace_back(b);
                for (const RefT<Body>& x : xs)
                    for (const RefT<Body>& y : ys) {
                        if (x.get() == y.get()) continue;
                        detail::dropContact(*x, *y, step);
                        // On the diagonal both lists are the same group, so the other direction
                        // goes at once; when the loops reach the pair the other way round, there
                        // is nothing left to drop.
                        if (r == c) detail::dropContact(*y, *x, step);
                    }
            }
        }
    }

    broadPhase_.update();

    for (const BodyPair& pair : broadPhase_.getSeparated()) removeHit(*pair.first, *pair.second, true, true, step);
    broadPhase_.clearSeparated();

    for (const BodyPair& pair : broadPhase_.getCandidates()) {
        Body& a = *pair.first;
        Body& b = *pair.second;
        const std::int32_t ia = a.getVCDMatIndex(), ib = b.getVCDMatIndex();
        const bool nowAB = vcdBit(matrix_, ia, ib), nowBA = vcdBit(matrix_, ib, ia);
        // hits_ still holds the matrix of the last pass here, since it is overwritten only at the
        // end.
        const bool beforeAB = vcdBit(hits_, ia, ib), beforeBA = vcdBit(hits_, ib, ia);
        // Standing still saves a test only for a direction that was already allowed last time: a
        // bit newly switched on gets its pair tested even if neither body moved.
        const bool still = !a.isMoved() && !b.isMoved();
        // Both stood still and the same directions were tested already.
        if (!(nowAB && !(beforeAB && still)) && !(nowBA && !(beforeBA && still))) continue;
        points_.clear();
        // Only the first point is used, as the position for both directions. A hit is recorded by
        // the current bits, a miss is dropped by those of the last pass.
        const bool contact = collideBodiesT<Stats>(a, b, points_, counters);
        if (contact && !points_.empty())
            addHit(a, b, nowAB, nowBA, points_.front(), step);
        else
            removeHit(a, b, beforeAB, beforeBA, step);
    }

    // The marks are cleared after the whole candidate loop, because a body can appear in several
    // pairs and each of them reads its mark.
    for (const CreationEntryT<Body>& e : bodies_)
        if (Body* body = e.get()) body->clearMoved();
    hits_ = matrix_;
}

} // namespace Ko::Tesu::Sim::VCD
