// The sensors of buffers, distances, tracks and volumes.
#include <koTesuKest/automation/Sensor.h>
#include <koTesuSim/flow/Buffer.h>
#include <koTesuSim/flow/Sensor.h>
#include <koTesuSim/flow/Sensors.h>
#include <koTesuSim/kinematics/JointKinds.h>
#include <koTesuSim/kinematics/Track.h>
#include <koTesuSim/project/Project.h>

#include "internal/NodeImages.h"
#include "internal/StateRegistration.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace Ko::Tesu::Sim {

namespace {

// Evaluates the sensors that watch buffers, bodies, track joints and collisions. Each `eval()`
// reads its input states, gathers the findings in a local container and sets them on the output
// states under the current step. The buffer and the distance sensor share `SensorNearList`, which
// collects what is near and remembers the nearest. The track sensor picks the joints whose values
// lie in a stretch of the track. The volume sensor computes no contacts itself: it filters the
// collisions its body already holds, using a cached filter that is rebuilt after "bodies" was
// replaced.
constexpr double SensorInfinity = std::numeric_limits<double>::infinity();

/// A frame whose weight for a point lies this close to 0 projects it to
/// infinity.
constexpr double SensorEpsW = 1e-10;

/// What a distance sensor found: the candidates closer than the threshold
/// with their distances, and the first of the nearest.
template <class X>
struct SensorNearList {
    // Grows in step with `distances`, so entry i of one belongs to entry i of the other. The order
    // is that of the visits, not of the distances.
    std::vector<PtrT<X>> output;
    std::vector<double> distances;
    PtrT<X> closest;
    // Starts at infinity so that the first finite distance wins; it stays infinite when nothing
    // was measured.
    double distanceClosest = SensorInfinity;

    /// Enters `candidate` at distance `g`; strict comparisons keep the
    /// earlier of equal candidates.
    void add(X& candidate, double g, double threshold) {
        // The nearest is kept whatever the threshold is. With a threshold of 5 and candidates at
        // 7, 3 and 3, `closest` goes to the first and then to the second, and the third does not
        // replace it, while `output` holds the second and third.
        if (g < distanceClosest) {
            closest = PtrT<X>(&candidate);
            distanceClosest = g;
        }
        // A candidate exactly at the threshold is left out. An infinite or NaN distance fails this
        // test and the one above, so such a candidate leaves no trace.
        if (g < threshold) {
            output.emplace_back(&candidate);
            distances.push_back(g);
        }
    }

    /// Writes the findings into the sensor's four output states.
    template <class S>
    void write(const Step& step, S& toOutput, StateArrayT<TypePrimT<TypeIdDouble>>& toDistances,
               StateT<typename S::ElemType>& toClosest, StateT<TypePrimT<TypeIdDouble>>& toDistanceClosest) const {
        // Set without a condition, so a step that finds nothing replaces earlier findings with
        // empty lists, null and infinity.
        toOutput.set(step, output);
        toDistances.set(step, distances);
        toClosest.set(step, closest);
        toDistanceClosest.set(step, distanceClosest);
    }
};

/// Calls `f` for each of the first `num` nodes of `list`; a node added on
/// the way is not visited.
template <class X, class F>
void sensorForFirst(const NodeListT<X>& list, F f) {
    // The count is taken before the first call, which is what keeps nodes appended by `f` out of
    // the walk.
    std::uint64_t num = list.getNum();
    // `getNext()` is read after `f` has run, so `f` must not take its own node out of the list.
    // The test of `x` ends the walk if the list turns out shorter than counted.
    for (X* x = list.getFirst().get(); x && num; x = x->getNext().get(), --num) f(*x);
}

/// The body that a buffer's product hangs by; null when the buffer holds no
/// product or its joint has no body 2.
Body* sensorProductBody(const Buffer& buffer) {
    const Joint* joint = buffer.getStateProduct().getValue().get();
    return joint ? joint->getStateBody2().getValue().get() : nullptr;
}

/// The key by which the volume sensor's filter matches `body`.
const Body& sensorFilterKey(Body& body) {
    // Bodies with the same "origin" share one key, so naming one of them in the filter admits the
    // others too. A body without an origin is its own key. One level is followed: the origin's own
    // origin is not looked at.
    const Body* origin = body.getStateOrigin().getValue().get();
    return origin ? *origin : body;
}

} // namespace

// These names are used twice, by the constructors for the states and by `initBuiltInStatesDB()`
// for the table, and both must use the same constant.
const char* const SensorBuffer::StateBuffer = "buffer";
const char* const SensorBuffer::StateBuffers = "buffers";
const char* const SensorBuffer::StateCheckAll = "checkAll";
const char* const SensorBuffer::StateClosest = "closest";
const char* const SensorBuffer::StateDistanceClosest = "distanceClosest";
const char* const SensorBuffer::StateDistances = "distances";
const char* const SensorBuffer::StateThreshold = "threshold";

// The buffer comes as a reference, so a sensor made here starts with one. `eval()` must test for
// null all the same, since the other constructors start without.
SensorBuffer::SensorBuffer(Project& project, const SrcRef& srcRef, const std::string& id, const std::string& name,
                           Buffer& buffer, double threshold, bool checkAll, const std::vector<PtrT<Buffer>>& buffers,
                           bool on)
    : SensorCollision(project, srcRef, id, name, on),
      stateBuffer_(*this, StateBuffer, true, PtrT<Buffer>(&buffer)),
      stateThreshold_(*this, StateThreshold, false, threshold),
      stateCheckAll_(*this, StateCheckAll, false, checkAll),
      stateBuffers_(*this, StateBuffers, false, buffers),
      stateOutput_(*this, StateOutput, true),
      stateDistances_(*this, StateDistances, true),
      stateClosest_(*this, StateClosest, true, PtrT<Buffer>()),
      stateDistanceClosest_(*this, StateDistanceClosest, true, SensorInfinity) {}

// Starts with placeholders: no buffer and a threshold of 0. Evaluated like this, the sensor would
// report nothing near and an infinite closest distance.
SensorBuffer::SensorBuffer(Project& project, const SrcRef& srcRef)
    : SensorCollision(project, srcRef),
      stateBuffer_(*this, StateBuffer, false, PtrT<Buffer>()),
      stateThreshold_(*this, StateThreshold, false, 0.0),
      stateCheckAll_(*this, StateCheckAll, false, false),
      stateBuffers_(*this, StateBuffers, false),
      stateOutput_(*this, StateOutput, false),
      stateDistances_(*this, StateDistances, false),
      stateClosest_(*this, StateClosest, false, PtrT<Buffer>()),
      stateDistanceClosest_(*this, StateDistanceClosest, false, SensorInfinity) {}

// Takes from `source` whether the threshold, "checkAll" and "buffers" are bound to expressions,
// but not their values, which start at the defaults given here.
SensorBuffer::SensorBuffer(const SensorBuffer& source, ProjectImg& image, unsigned index)
    : SensorCollision(source, image, index),
      stateBuffer_(*this, StateBuffer, true, PtrT<Buffer>()),
      stateThreshold_(*this, StateThreshold, source.stateThreshold_.isBoundToExpr(), 0.0),
      stateCheckAll_(*this, StateCheckAll, source.stateCheckAll_.isBoundToExpr(), false),
      stateBuffers_(*this, StateBuffers, source.stateBuffers_.isBoundToExpr()),
      stateOutput_(*this, StateOutput, false),
      stateDistances_(*this, StateDistances, false),
      stateClosest_(*this, StateClosest, true, PtrT<Buffer>()),
      stateDistanceClosest_(*this, StateDistanceClosest, true, SensorInfinity) {}

SensorBuffer::~SensorBuffer() = default;

RefT<Node> SensorBuffer::cloneImg(ProjectImg& image, unsigned index) {
    return detail::makeImage<SensorBuffer>(*this, image, index);
}

// Measures how far each candidate's product is from the place it would have in the sensor's own
// buffer. The product's centre of gravity is placed once by the product's own matrix and once by
// the buffer's frame, and the distance between the two points counts. Unrotated, with the frame at
// (10, 5, 0), the product at (13, 9, 0) and its centre at (1, 0, 0), the points are (11, 5, 0) and
// (14, 9, 0), which gives 5.
void SensorBuffer::eval() {
    SensorNearList<Buffer> found;
    const Buffer* own = stateBuffer_.getValue().get();
    // A buffer without a resource has no place in the world, so it is treated like a missing
    // buffer: nothing is measured.
    const Body* resource = own ? own->getStateResource().getValue().get() : nullptr;
    if (resource) {
        // The buffer's matrix is local to its resource, hence the product of the two. It is
        // computed once, as it is the same for each candidate.
        const Matrix4x4T<double> frame = resource->getStateMat().getValue() * own->getStateMatL().getValue();
        const double threshold = stateThreshold_.getValue();
        const auto measure = [&](Buffer& candidate) {
            // An empty buffer is no candidate at all; it cannot become the closest either.
            Body* product = sensorProductBody(candidate);
            if (!product) return;
            // The sensor's own buffer, if it holds a product and is among the candidates, counts
            // as distance 0 without being measured. It therefore beats any candidate at a positive
            // distance and is listed when the threshold is above 0.
            double g = 0;
            if (&candidate != own) {
                const Matrix4x4T<double>& mat = product->getStateMat().getValue();
                const Vector3T<double>& cog = product->getStateCoG().getValue();
                g = (mat.transformPos(cog, SensorEpsW) - frame.transformPos(cog, SensorEpsW)).getLength();
            }
            found.add(candidate, g, threshold);
        };
        // With "checkAll" the project's buffers are visited and "buffers" is ignored. Otherwise
        // the listed ones are visited in their order; null entries are skipped, and a buffer
        // listed twice would be reported twice.
        if (stateCheckAll_.getValue())
            sensorForFirst(std::as_const(getProject()).getBufs(), measure);
        else
            for (const PtrT<Buffer>& candidate : stateBuffers_.getValues())
                if (Buffer* b = candidate.get()) measure(*b);
    }
    // Stands outside the test of `resource`, so that a sensor that lost its buffer clears its
    // outputs instead of keeping old ones.
    found.write(currentStep(), stateOutput_, stateDistances_, stateClosest_, stateDistanceClosest_);
}

// "output" is registered under the name from `Sensor`, but the state is this class's own, because
// the element type differs between the sensors: buffers, bodies or joints.
void SensorBuffer::initBuiltInStatesDB() {
    [[maybe_unused]] static const bool done =
        detail::registerStates(Ko::Tesu::Kest::SensorBuffer::classInfo, &SensorCollision::initBuiltInStatesDB,
                               {
                                   {StateBuffer, &SensorBuffer::stateBuffer_},
                                   {StateThreshold, &SensorBuffer::stateThreshold_},
                                   {StateCheckAll, &SensorBuffer::stateCheckAll_},
                                   {StateBuffers, &SensorBuffer::stateBuffers_},
                                   {Sensor::StateOutput, &SensorBuffer::stateOutput_},
                                   {StateDistances, &SensorBuffer::stateDistances_},
                                   {StateClosest, &SensorBuffer::stateClosest_},
                                   {StateDistanceClosest, &SensorBuffer::stateDistanceClosest_},
                               });
}

const char* const SensorDistance::StateBodies = "bodies";
const char* const SensorDistance::StateBody = "body";
const char* const SensorDistance::StateCheckAll = "checkAll";
const char* const SensorDistance::StateClosest = "closest";
const char* const SensorDistance::StateDistanceClosest = "distanceClosest";
const char* const SensorDistance::StateDistances = "distances";
const char* const SensorDistance::StateThreshold = "threshold";

// The threshold, "checkAll" and "bodies" are inputs that `eval()` reads afresh each time, so a
// change takes effect with the next evaluation.
SensorDistance::SensorDistance(Project& project, const SrcRef& srcRef, const std::string& id, const std::string& name,
                               Body& body, double threshold, bool checkAll, const std::vector<PtrT<Body>>& bodies,
                               bool on)
    : SensorCollision(project, srcRef, id, name, on),
      stateBody_(*this, StateBody, true, PtrT<Body>(&body)),
      stateThreshold_(*this, StateThreshold, false, threshold),
      stateCheckAll_(*this, StateCheckAll, false, checkAll),
      stateBodies_(*this, StateBodies, false, bodies),
      stateOutput_(*this, StateOutput, true),
      stateDistances_(*this, StateDistances, true),
      stateClosest_(*this, StateClosest, true, PtrT<Body>()),
      stateDistanceClosest_(*this, StateDistanceClosest, true, SensorInfinity) {}

SensorDistance::SensorDistance(Project& project, const SrcRef& srcRef)
    : SensorCollision(project, srcRef),
      stateBody_(*this, StateBody, true, PtrT<Body>()),
      stateThreshold_(*this, StateThreshold, false, 0.0),
      stateCheckAll_(*this, StateCheckAll, false, false),
      stateBodies_(*this, StateBodies, false),
      stateOutput_(*this, StateOutput, false),
      stateDistances_(*this, StateDistances, false),
      stateClosest_(*this, StateClosest, true, PtrT<Body>()),
      stateDistanceClosest_(*this, StateDistanceClosest, true, SensorInfinity) {}

// As in `SensorBuffer`, the copy learns which inputs are bound to expressions and starts with
// default values; its body is null until it is set.
SensorDistance::SensorDistance(const SensorDistance& source, ProjectImg& image, unsigned index)
    : SensorCollision(source, image, index),
      stateBody_(*this, StateBody, true, PtrT<Body>()),
      stateThreshold_(*this, StateThreshold, source.stateThreshold_.isBoundToExpr(), 0.0),
      stateCheckAll_(*this, StateCheckAll, source.stateCheckAll_.isBoundToExpr(), false),
      stateBodies_(*this, StateBodies, source.stateBodies_.isBoundToExpr()),
      stateOutput_(*this, StateOutput, false),
      stateDistances_(*this, StateDistances, false),
      stateClosest_(*this, StateClosest, true, PtrT<Body>()),
      stateDistanceClosest_(*this, StateDistanceClosest, true, SensorInfinity) {}

SensorDistance::~SensorDistance() = default;

RefT<Node> SensorDistance::cloneImg(ProjectImg& image, unsigned index) {
    return detail::makeImage<SensorDistance>(*this, image, index);
}

// Measures between the origins of the body frames; shape and size of the bodies play no part. With
// the own body at (0, 0, 0), a candidate at (0, 3, 4) has distance 5. A threshold of 5 leaves it
// out of "output", yet it can still be the closest.
void SensorDistance::eval() {
    SensorNearList<Body> found;
    if (const Body* own = stateBody_.getValue().get()) {
        // Read once before the loop, since each candidate is measured against the same point.
        const Vector3T<double> p0 = own->getStateMat().getValue().getTranslation();
        const double threshold = stateThreshold_.getValue();
        const auto measure = [&](Body& candidate) {
            // The own body would otherwise win at distance 0 each time. This differs from
            // `SensorBuffer`, where the own buffer does take part.
            if (&candidate == own) return;
            found.add(candidate, (p0 - candidate.getStateMat().getValue().getTranslation()).getLength(), threshold);
        };
        // With "checkAll" the project's bodies are the candidates, otherwise those in "bodies",
        // where null entries are passed over.
        if (stateCheckAll_.getValue())
            sensorForFirst(std::as_const(getProject()).getBodies(), measure);
        else
            for (const PtrT<Body>& candidate : stateBodies_.getValues())
                if (Body* b = candidate.get()) measure(*b);
    }
    // Also reached without a body; the outputs are then emptied and the closest distance is
    // infinite.
    found.write(currentStep(), stateOutput_, stateDistances_, stateClosest_, stateDistanceClosest_);
}

void SensorDistance::initBuiltInStatesDB() {
    [[maybe_unused]] static const bool done =
        detail::registerStates(Ko::Tesu::Kest::SensorDistance::classInfo, &SensorCollision::initBuiltInStatesDB,
                               {
                                   {StateBody, &SensorDistance::stateBody_},
                                   {StateThreshold, &SensorDistance::stateThreshold_},
                                   {StateCheckAll, &SensorDistance::stateCheckAll_},
                                   {StateBodies, &SensorDistance::stateBodies_},
                                   {Sensor::StateOutput, &SensorDistance::stateOutput_},
                                   {StateDistances, &SensorDistance::stateDistances_},
                                   {StateClosest, &SensorDistance::stateClosest_},
                                   {StateDistanceClosest, &SensorDistance::stateDistanceClosest_},
                               });
}

const char* const SensorTrack::StateCheckAll = "checkAll";
const char* const SensorTrack::StateJoints = "joints";
const char* const SensorTrack::StateTrack = "track";
const char* const SensorTrack::StateValue1 = "value1";
const char* const SensorTrack::StateValue2 = "value2";

// The track is stored in a state typed for bodies, hence the conversion to `PtrT<Body>`;
// `getTrack()` casts back.
SensorTrack::SensorTrack(Project& project, const SrcRef& srcRef, const std::string& id, const std::string& name,
                         Track& track, double value1, double value2, bool checkAll,
                         const std::vector<PtrT<Joint>>& joints, bool on)
    : SensorCollision(project, srcRef, id, name, on),
      stateTrack_(*this, StateTrack, true, PtrT<Body>(&track)),
      stateValue1_(*this, StateValue1, false, value1),
      stateValue2_(*this, StateValue2, false, value2),
      stateCheckAll_(*this, StateCheckAll, false, checkAll),
      stateJoints_(*this, StateJoints, false, joints),
      stateOutput_(*this, StateOutput, true) {}

SensorTrack::SensorTrack(Project& project, const SrcRef& srcRef)
    : SensorCollision(project, srcRef),
      stateTrack_(*this, StateTrack, true, PtrT<Body>()),
      stateValue1_(*this, StateValue1, false, 0.0),
      stateValue2_(*this, StateValue2, false, 0.0),
      stateCheckAll_(*this, StateCheckAll, false, false),
      stateJoints_(*this, StateJoints, false),
      stateOutput_(*this, StateOutput, false) {}

SensorTrack::SensorTrack(const SensorTrack& source, ProjectImg& image, unsigned index)
    : SensorCollision(source, image, index),
      stateTrack_(*this, StateTrack, true, PtrT<Body>()),
      stateValue1_(*this, StateValue1, source.stateValue1_.isBoundToExpr(), 0.0),
      stateValue2_(*this, StateValue2, source.stateValue2_.isBoundToExpr(), 0.0),
      stateCheckAll_(*this, StateCheckAll, source.stateCheckAll_.isBoundToExpr(), false),
      stateJoints_(*this, StateJoints, source.stateJoints_.isBoundToExpr()),
      stateOutput_(*this, StateOutput, false) {}

SensorTrack::~SensorTrack() = default;

RefT<Node> SensorTrack::cloneImg(ProjectImg& image, unsigned index) {
    return detail::makeImage<SensorTrack>(*this, image, index);
}

// Null both when no body is set and when the body is not a track, so callers need a single test.
Track* SensorTrack::getTrack() const noexcept { return dynamic_cast<Track*>(stateTrack_.getValue().get()); }

// Turns "value1" and "value2" into an ordered stretch of the track, with both ends between 0 and
// its length. Without a track the stretch is 0 to 0.
std::pair<double, double> SensorTrack::getRange() const {
    const Track* track = getTrack();
    if (!track) return {0.0, 0.0};
    const double length = track->getLength();
    const auto place = [length](double v) {
        // A negative value counts back from the end of the track: on a length of 10, -2 becomes 8.
        // `signbit` is used rather than `v < 0` so that -0.0 becomes 10, the very end, while 0.0
        // stays the start.
        if (std::signbit(v)) v += length;
        // What still lies outside is moved to the nearer end. On a length of 10, -15 becomes -5
        // and then 0, and 12 becomes 10.
        if (v < 0) return 0.0;
        if (v > length) return length;
        return v;
    };
    const double a = place(stateValue1_.getValue()), b = place(stateValue2_.getValue());
    // Sorted, so either value may be the larger one. The stretch never runs across the end of the
    // track: -2 and 3 on a length of 10 give 3 to 8.
    return b < a ? std::pair(b, a) : std::pair(a, b);
}

// Lists the track joints whose values lie within the stretch from `getRange()`, in the order of
// the candidates.
void SensorTrack::eval() {
    Track* track = getTrack();
    // Returns before "output" is set, so the state keeps the value it had.
    if (!track) return;
    const auto [lo, hi] = getRange();
    // With "checkAll" the candidates are the joints the track itself lists, otherwise those named
    // in "joints".
    const std::vector<PtrT<Joint>>& candidates =
        stateCheckAll_.getValue() ? track->getStateJoints().getValues() : stateJoints_.getValues();
    std::vector<PtrT<Joint>> inside;
    for (const PtrT<Joint>& candidate : candidates) {
        const auto* joint = dynamic_cast<const JointTrack*>(candidate.get());
        // The cast of a null pointer is null, so empty entries drop out together with joints of
        // other kinds. The check of body 1 is needed because "joints" may name a joint that is on
        // another track, whose value says nothing about this one.
        if (!joint || joint->getStateBody1().getValue().get() != track) continue;
        const double value = joint->getStateValue().getValue();
        // Both ends belong to the stretch, so a joint exactly at 4 is found even when both values
        // are 4.
        if (lo <= value && value <= hi) inside.push_back(candidate);
    }
    stateOutput_.set(currentStep(), inside);
}

void SensorTrack::initBuiltInStatesDB() {
    [[maybe_unused]] static const bool done =
        detail::registerStates(Ko::Tesu::Kest::SensorTrack::classInfo, &SensorCollision::initBuiltInStatesDB,
                               {
                                   {StateTrack, &SensorTrack::stateTrack_},
                                   {StateValue1, &SensorTrack::stateValue1_},
                                   {StateValue2, &SensorTrack::stateValue2_},
                                   {StateCheckAll, &SensorTrack::stateCheckAll_},
                                   {StateJoints, &SensorTrack::stateJoints_},
                                   {Sensor::StateOutput, &SensorTrack::stateOutput_},
                               });
}

const char* const SensorVolumeCollision::StateBodies = "bodies";
const char* const SensorVolumeCollision::StateBody = "body";
const char* const SensorVolumeCollision::StateCheckAll = "checkAll";

// The replace signal is connected in the body, once `stateBodies_` exists, so that later changes
// of "bodies" mark the filter as stale.
SensorVolumeCollision::SensorVolumeCollision(Project& project, const SrcRef& srcRef, const std::string& id,
                                             const std::string& name, Body& body, bool checkAll,
                                             const std::vector<PtrT<Body>>& bodies, bool on)
    : SensorCollision(project, srcRef, id, name, on),
      stateBody_(*this, StateBody, true, PtrT<Body>(&body)),
      stateCheckAll_(*this, StateCheckAll, false, checkAll),
      stateBodies_(*this, StateBodies, false, bodies),
      stateOutput_(*this, StateOutput, true) {
    // The handle is dropped: the handler lives as long as the state.
    stateBodies_.getSigReplace().connect(*this, &SensorVolumeCollision::onBodiesSigReplace);
}

SensorVolumeCollision::SensorVolumeCollision(Project& project, const SrcRef& srcRef)
    : SensorCollision(project, srcRef),
      stateBody_(*this, StateBody, true, PtrT<Body>()),
      stateCheckAll_(*this, StateCheckAll, false, false),
      stateBodies_(*this, StateBodies, false),
      stateOutput_(*this, StateOutput, false) {}

SensorVolumeCollision::SensorVolumeCollision(const SensorVolumeCollision& source, ProjectImg& image, unsigned index)
    : SensorCollision(source, image, index),
      stateBody_(*this, StateBody, true, PtrT<Body>()),
      stateCheckAll_(*this, StateCheckAll, source.stateCheckAll_.isBoundToExpr(), false),
      stateBodies_(*this, StateBodies, source.stateBodies_.isBoundToExpr()),
      stateOutput_(*this, StateOutput, false) {}

SensorVolumeCollision::~SensorVolumeCollision() = default;

RefT<Node> SensorVolumeCollision::cloneImg(ProjectImg& image, unsigned index) {
    return detail::makeImage<SensorVolumeCollision>(*this, image, index);
}

// Just marks the filter; `eval()` rebuilds it when it is next needed. Several replacements between
// two evaluations thus cost one rebuild.
void SensorVolumeCollision::onBodiesSigReplace(const StateArrayT<TypePrimT<TypeIdBody>>::SigReplaceData&) {
    filterOutdated_ = true;
}

// Reports the bodies that collide with the sensor's body, without duplicates and in order of
// creation, reduced to those that match "bodies" unless "checkAll" is set. It reads the collisions
// as they stand, so they must have been determined before this runs.
void SensorVolumeCollision::eval() {
    std::vector<PtrT<Body>> touching;
    // Copied, because the sorting and erasing below must not touch the body's own state. Without a
    // body the list stays empty.
    if (const Body* body = stateBody_.getValue().get()) touching = body->getStateCollisions().getValues();
    // A dead entry reads null and so sorts first, where one pass drops it.
    const auto number = [](const PtrT<Body>& b) {
        // Gives dead entries the number 0, which requires live bodies to have numbers above 0;
        // otherwise a live one would be merged with the dead.
        const Body* x = b.get();
        return x ? x->getCreationNumber() : 0;
    };
    // Sorting by creation number makes the order of the output independent of addresses and of the
    // order of the collisions. It also brings equal entries together, which `std::unique` needs.
    std::sort(touching.begin(), touching.end(),
              [&](const PtrT<Body>& a, const PtrT<Body>& b) { return number(a) < number(b); });
    // Numbers 7, 0, 3, 7, 0 are sorted to 0, 0, 3, 7, 7 and reduced here to 0, 3, 7; the next step
    // drops the dead entry and leaves 3, 7.
    touching.erase(std::unique(touching.begin(), touching.end(),
                               [&](const PtrT<Body>& a, const PtrT<Body>& b) { return number(a) == number(b); }),
                   touching.end());
    // Must come before the filter, which dereferences each entry.
    if (!touching.empty() && !touching.front().get()) touching.erase(touching.begin());
    if (!stateCheckAll_.getValue()) {
        // With "checkAll" set this is not reached, so a stale mark waits until the filter is used
        // again.
        if (filterOutdated_) {
            filter_.clear();
            // The filter stores creation numbers instead of pointers, so a listed body that dies
            // leaves nothing dangling in it.
            for (const PtrT<Body>& b : stateBodies_.getValues())
                if (Body* x = b.get()) filter_.insert(sensorFilterKey(*x).getCreationNumber());
            filterOutdated_ = false;
        }
        // If bodies 20 and 21 both have origin 4 and "bodies" names 20, the filter holds 4. Of the
        // touching bodies 9 and 21, the second stays by its origin, and 9, which has no origin, is
        // removed. An empty "bodies" removes everything.
        std::erase_if(touching, [&](const PtrT<Body>& b) {
            return !filter_.count(sensorFilterKey(*b.get()).getCreationNumber());
        });
    }
    // Set in each evaluation, also with an empty list, so contacts that have ended disappear from
    // "output".
    stateOutput_.set(currentStep(), touching);
}

void SensorVolumeCollision::initBuiltInStatesDB() {
    [[maybe_unused]] static const bool done =
        detail::registerStates(Ko::Tesu::Kest::SensorVolumeCollision::classInfo, &SensorCollision::initBuiltInStatesDB,
                               {
                                   {StateBody, &SensorVolumeCollision::stateBody_},
                                   {StateCheckAll, &SensorVolumeCollision::stateCheckAll_},
                                   {StateBodies, &SensorVolumeCollision::stateBodies_},
                                   {Sensor::StateOutput, &SensorVolumeCollision::stateOutput_},
                               });
}

} // namespace Ko::Tesu::Sim
