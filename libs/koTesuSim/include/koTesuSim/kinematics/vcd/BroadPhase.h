// The broad phase of collision detection: which collidable bodies are near
// enough to each other to be worth an exact test (sweep and prune over the
// cubes around the bodies' bounding spheres).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <utility>
#include <vector>

namespace Ko::Tesu::Sim {
class Body;
}

namespace Ko::Tesu::Sim::VCD {

class AABB;

/// One end of a body's cube on all three axes, linked into the sorted list
/// of each axis.
struct EndPoint {
    static constexpr std::int32_t Lower = 1;
    static constexpr std::int32_t Upper = 2;

    std::int32_t kind = Lower; //!< Lower or Upper
    float value[3] = {};       //!< the cube's lower or upper coordinates
    EndPoint* prev[3] = {};    //!< towards the head of each axis list; null at the head
    EndPoint* next[3] = {};    //!< towards the tail; null at the tail
    AABB* owner = nullptr;
};

/// Two bodies, the one made first first (creation numbers, Node); the order
/// of pair sets is that of the first body, then the second.
struct BodyPair {
    std::uint64_t firstNumber;
    std::uint64_t secondNumber;
    Body* first;
    Body* second;
    /// Kept by the broad phase while the pair is a candidate: its place in
    /// the list of the second body's proxy (AABB::pairsAsSecond). Not part
    /// of the order.
    mutable std::size_t secondSlot = 0;

    BodyPair(Body& a, Body& b) noexcept;
    /// The pair of the bodies of two proxies, from the numbers they keep.
    BodyPair(const AABB& a, const AABB& b) noexcept;
    bool operator<(const BodyPair& o) const noexcept {
        return firstNumber != o.firstNumber ? firstNumber < o.firstNumber : secondNumber < o.secondNumber;
    }
};
using BodyPairs = std::set<BodyPair>;

/// The proxy of a body in the broad phase: its prototype's bounding sphere,
/// seen in world coordinates as the axis-aligned cube around it.
///
/// Laid out for the walks over the axis lists: each end point starts a
/// cache line of its own, so a step reads the kind, the value and the link
/// it follows from one line, and a cube test one line more: that of the
/// other end point of the proxy passed.
class alignas(64) AABB {
public:
    /// The sphere of `body`'s prototype and the two end points of its cube
    /// in the prototype's frame, not yet linked. The sphere encloses the
    /// prototype's collision spheres exactly when it has any (the other
    /// collision bodies are left out); otherwise its collision triangles and
    /// segments, 1.0001 times as wide and `margin` / 2 wider. A prototype
    /// with neither (or none at all) gets a centre that is no number, which
    /// the first update moves to +∞.
    AABB(Body& body, double margin);
    AABB(const AABB&) = delete;
    AABB& operator=(const AABB&) = delete;

    EndPoint lower; //!< the lower end point
    Body* body;     //!< not owned
    /// The body's creation number, kept here so that pairing two proxies
    /// reads neither body.
    std::uint64_t number;
    float centre[3];      //!< of the sphere, in the prototype's frame
    float radius;         //!< of the sphere
    std::size_t slot = 0; //!< position in the broad phase's list of proxies
    /// While the end points wait to be linked into the axis lists: the
    /// count of adds up to this one (from 1); 0 once they are linked.
    std::uint64_t addOrder = 0;
    alignas(64) EndPoint upper; //!< the upper end point
    /// The candidate pairs in which this body is second, so that a removal
    /// finds them without a walk over every pair (those in which it is
    /// first lie together in the set). Each pair's secondSlot is its place.
    std::vector<BodyPairs::iterator> pairsAsSecond;
};

/// Storage for the proxies of one broad phase, in blocks: the proxies of a
/// cell lie together instead of between the bodies made with them, so the
/// walks over the axis lists stay within a few pages, and a freed place is
/// taken by the next add.
class ProxyPool {
public:
    ProxyPool() = default;
    ProxyPool(const ProxyPool&) = delete;
    ProxyPool& operator=(const ProxyPool&) = delete;

    /// Room for one proxy, not constructed.
    void* allocate();
    /// Gives back room from allocate whose proxy is destroyed.
    void release(void* place) noexcept;

private:
    struct alignas(AABB) Place {
        unsigned char bytes[sizeof(AABB)];
    };
    static constexpr std::size_t BlockSize = 256;
    std::vector<std::unique_ptr<Place[]>> blocks_;
    std::size_t numUsedInLast_ = BlockSize; //!< places handed out from the last block
    void* free_ = nullptr;                  //!< freed places, each holding the next
};

/// Destroys a proxy and gives its room back to its pool.
struct ProxyDelete {
    ProxyPool* pool = nullptr;
    void operator()(AABB* proxy) const noexcept;
};
using ProxyPtr = std::unique_ptr<AABB, ProxyDelete>;

/// Sweep and prune over the three axes: each axis holds a sorted list of
/// the lower and upper end points of all cubes; when a body moves its end
/// points are moved through the lists by local swaps, and every swap of a
/// lower end point of one cube with an upper end point of another, confirmed
/// by a test of the whole cubes, starts or ends a pair.
///
/// Touching counts as overlapping: a lower end point never passes an end
/// point of equal value, an upper one always does. A body whose world matrix
/// holds an infinite value or no number has its cube moved to +∞ on the
/// axes concerned, where it forms no pair.
///
/// Adds are settled in batches: the new cubes are linked into the lists and
/// their pairs recorded when the lists or pairs are next looked at (or
/// updated), with the same lists and pairs as adding them one by one would
/// give. A cell of n bodies thus costs one sort and one sweep, not n walks
/// over every proxy.
class BroadPhase {
public:
    BroadPhase() = default;
    ~BroadPhase();
    BroadPhase(const BroadPhase&) = delete;
    BroadPhase& operator=(const BroadPhase&) = delete;

    /// Creates the proxy of `body` (which must not be in the broad phase),
    /// sets the body's proxy pointer and records the candidate pairs that
    /// the new cube, placed by the body's current world matrix, forms with
    /// the stored cubes. When this throws nothing has changed but the body's
    /// proxy pointer.
    void add(Body& body, double margin);
    /// Moves every cube to its body's current world matrix ("mat") and
    /// updates both pair sets.
    void update();
    /// Takes out the proxy of `body`, which must be in the broad phase, with
    /// the candidate pairs that hold the body, and frees it. The separated
    /// pairs stay; the body's proxy pointer is left as it is.
    void remove(Body& body);

    /// The pairs whose cubes overlap.
    const BodyPairs& getCandidates() const {
        settle();
        return candidates_;
    }
    /// The pairs whose cubes stopped overlapping since clearSeparated.
    const BodyPairs& getSeparated() const noexcept { return separated_; }
    void clearSeparated() noexcept { separated_.clear(); }

    /// Cube tests made by add and update. It counts in unsigned arithmetic
    /// and wraps after 2³² tests; the timed step resets it.
    std::uint32_t getNumBoxTests() const noexcept { return numBoxTests_; }
    void setNumBoxTests(std::uint32_t num) noexcept { numBoxTests_ = num; }

    std::size_t getNumProxies() const noexcept { return proxies_.size(); }
    /// The lowest end point of axis `axis`; null when there is none.
    const EndPoint* getHead(unsigned axis) const {
        settle();
        return heads_[axis];
    }

private:
    /// Links the cubes added since the last call and records their pairs.
    /// When this throws nothing has changed.
    void settle() const;
    /// The pairs that the unlinked cubes `fresh` (in the order of their
    /// adds) form with each other and with the linked ones.
    std::vector<BodyPair> freshPairs(const std::vector<AABB*>& fresh) const;
    void moveProxy(AABB& g);
    void lowerDown(AABB& g, unsigned i, const float* newLower, const float* newUpper);
    void upperDown(AABB& g, unsigned i, float newUpper);
    void upperUp(AABB& g, unsigned i, const float* newLower, const float* newUpper, bool finite);
    void lowerUp(AABB& g, unsigned i, float newLower);
    void unlink(EndPoint& e, unsigned i) const noexcept;
    /// Links `e` just after `after`, or as the head when `after` is null.
    void linkAfter(EndPoint& e, EndPoint* after, unsigned i) const noexcept;
    /// Links `e` just before `before`, or as the tail when `before` is null.
    void linkBefore(EndPoint& e, EndPoint* before, unsigned i) const noexcept;
    void countBoxTest() noexcept { ++numBoxTests_; }
    void startPair(AABB& g, AABB& h);
    void endPair(AABB& g, AABB& h);
    /// Inserts `pair` into the candidates and, when it is new, records it
    /// with `second`, the proxy of its second body. When this throws
    /// nothing has changed.
    std::pair<BodyPairs::iterator, bool> insertCandidate(const BodyPair& pair, AABB& second) const;
    /// Erases the candidate `it` and its record with `second`, the proxy of
    /// its second body.
    void eraseCandidate(BodyPairs::iterator it, AABB& second) const noexcept;

    // Mutable: looking at the lists or pairs settles the pending adds.
    mutable EndPoint* heads_[3] = {};
    mutable EndPoint* tails_[3] = {};
    ProxyPool pool_; //!< before proxies_, which it outlives
    /// Visited by update in this order; a proxy's slot is its position.
    std::vector<ProxyPtr> proxies_;
    mutable BodyPairs candidates_;
    BodyPairs separated_;
    std::uint32_t numBoxTests_ = 0;
    mutable std::size_t numPending_ = 0; //!< proxies not yet linked
    std::uint64_t numAdds_ = 0;
};

} // namespace Ko::Tesu::Sim::VCD
