// The sensors that look at buffers, bodies and tracks.
#pragma once

#include <koTesuSim/core/StateArrayT.h>
#include <koTesuSim/flow/Sensor.h>

#include <cstdint>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace Ko::Tesu::Sim {

class Track;

/// Tells which buffers lie close to the sensor.
///
/// A candidate is measured by how far its product's centre of gravity lies
/// from where it would be with the product standing in the sensor's own
/// buffer; empty candidates are never reported.
class SensorBuffer : public SensorCollision {
public:
    static const char* const StateBuffer;          //!< "buffer"
    static const char* const StateBuffers;         //!< "buffers"
    static const char* const StateCheckAll;        //!< "checkAll"
    static const char* const StateClosest;         //!< "closest"
    static const char* const StateDistanceClosest; //!< "distanceClosest"
    static const char* const StateDistances;       //!< "distances"
    static const char* const StateThreshold;       //!< "threshold"

    /// Registers the built-in states of the class, once.
    static void initBuiltInStatesDB();

    /// The compiler's sensor at `buffer`; with `checkAll` every buffer of
    /// the project is a candidate, otherwise those of `buffers`.
    SensorBuffer(Project& project, const SrcRef& srcRef, const std::string& id, const std::string& name, Buffer& buffer,
                 double threshold, bool checkAll, const std::vector<PtrT<Buffer>>& buffers, bool on = true);
    /// The trace decoder's sensor.
    SensorBuffer(Project& project, const SrcRef& srcRef);
    /// The image of `source` in `image` at `index`.
    SensorBuffer(const SensorBuffer& source, ProjectImg& image, unsigned index);

    StateT<TypePrimT<TypeIdBuffer>>& getStateBuffer() noexcept { return stateBuffer_; }
    StateT<TypePrimT<TypeIdDouble>>& getStateThreshold() noexcept { return stateThreshold_; }
    StateT<TypePrimT<TypeIdBool>>& getStateCheckAll() noexcept { return stateCheckAll_; }
    StateArrayT<TypePrimT<TypeIdBuffer>>& getStateBuffers() noexcept { return stateBuffers_; }
    /// The occupied candidates closer than "threshold", in candidate order.
    StateArrayT<TypePrimT<TypeIdBuffer>>& getStateOutput() noexcept { return stateOutput_; }
    StateArrayT<TypePrimT<TypeIdDouble>>& getStateDistances() noexcept { return stateDistances_; }
    /// The first of the nearest occupied candidates; empty for none.
    StateT<TypePrimT<TypeIdBuffer>>& getStateClosest() noexcept { return stateClosest_; }
    /// Its distance; +infinity for none.
    StateT<TypePrimT<TypeIdDouble>>& getStateDistanceClosest() noexcept { return stateDistanceClosest_; }

    RefT<Node> cloneImg(ProjectImg& image, unsigned index) override;
    /// Raises Ko::ErrorBadMatrix, writing nothing, when a frame projects a
    /// centre of gravity to infinity.
    void eval() override;

protected:
    ~SensorBuffer() override;

private:
    StateT<TypePrimT<TypeIdBuffer>> stateBuffer_;
    StateT<TypePrimT<TypeIdDouble>> stateThreshold_;
    StateT<TypePrimT<TypeIdBool>> stateCheckAll_;
    StateArrayT<TypePrimT<TypeIdBuffer>> stateBuffers_;
    StateArrayT<TypePrimT<TypeIdBuffer>> stateOutput_;
    StateArrayT<TypePrimT<TypeIdDouble>> stateDistances_;
    StateT<TypePrimT<TypeIdBuffer>> stateClosest_;
    StateT<TypePrimT<TypeIdDouble>> stateDistanceClosest_;
};

/// Tells which bodies lie close to a body, by the distance of their
/// origins.
class SensorDistance : public SensorCollision {
public:
    static const char* const StateBodies;          //!< "bodies"
    static const char* const StateBody;            //!< "body"
    static const char* const StateCheckAll;        //!< "checkAll"
    static const char* const StateClosest;         //!< "closest"
    static const char* const StateDistanceClosest; //!< "distanceClosest"
    static const char* const StateDistances;       //!< "distances"
    static const char* const StateThreshold;       //!< "threshold"

    /// Registers the built-in states of the class, once.
    static void initBuiltInStatesDB();

    /// The compiler's sensor at `body`; with `checkAll` every body of the
    /// project is a candidate, otherwise those of `bodies`.
    SensorDistance(Project& project, const SrcRef& srcRef, const std::string& id, const std::string& name, Body& body,
                   double threshold, bool checkAll, const std::vector<PtrT<Body>>& bodies, bool on = true);
    /// The trace decoder's sensor.
    SensorDistance(Project& project, const SrcRef& srcRef);
    /// The image of `source` in `image` at `index`.
    SensorDistance(const SensorDistance& source, ProjectImg& image, unsigned index);

    StateT<TypePrimT<TypeIdBody>>& getStateBody() noexcept { return stateBody_; }
    StateT<TypePrimT<TypeIdDouble>>& getStateThreshold() noexcept { return stateThreshold_; }
    StateT<TypePrimT<TypeIdBool>>& getStateCheckAll() noexcept { return stateCheckAll_; }
    StateArrayT<TypePrimT<TypeIdBody>>& getStateBodies() noexcept { return stateBodies_; }
    /// The candidates closer than "threshold", in candidate order; never
    /// "body" itself.
    StateArrayT<TypePrimT<TypeIdBody>>& getStateOutput() noexcept { return stateOutput_; }
    StateArrayT<TypePrimT<TypeIdDouble>>& getStateDistances() noexcept { return stateDistances_; }
    /// The first of the nearest candidates; empty for none.
    StateT<TypePrimT<TypeIdBody>>& getStateClosest() noexcept { return stateClosest_; }
    /// Its distance; +infinity for none.
    StateT<TypePrimT<TypeIdDouble>>& getStateDistanceClosest() noexcept { return stateDistanceClosest_; }

    RefT<Node> cloneImg(ProjectImg& image, unsigned index) override;
    void eval() override;

protected:
    ~SensorDistance() override;

private:
    StateT<TypePrimT<TypeIdBody>> stateBody_;
    StateT<TypePrimT<TypeIdDouble>> stateThreshold_;
    StateT<TypePrimT<TypeIdBool>> stateCheckAll_;
    StateArrayT<TypePrimT<TypeIdBody>> stateBodies_;
    StateArrayT<TypePrimT<TypeIdBody>> stateOutput_;
    StateArrayT<TypePrimT<TypeIdDouble>> stateDistances_;
    StateT<TypePrimT<TypeIdBody>> stateClosest_;
    StateT<TypePrimT<TypeIdDouble>> stateDistanceClosest_;
};

/// Tells which joints run on a stretch of a track.
class SensorTrack : public SensorCollision {
public:
    static const char* const StateCheckAll; //!< "checkAll"
    static const char* const StateJoints;   //!< "joints"
    static const char* const StateTrack;    //!< "track"
    static const char* const StateValue1;   //!< "value1"
    static const char* const StateValue2;   //!< "value2"

    /// Registers the built-in states of the class, once.
    static void initBuiltInStatesDB();

    /// The compiler's sensor of the stretch between `value1` and `value2`
    /// of `track`; with `checkAll` the track's own joints are the
    /// candidates, otherwise those of `joints`.
    SensorTrack(Project& project, const SrcRef& srcRef, const std::string& id, const std::string& name, Track& track,
                double value1, double value2, bool checkAll, const std::vector<PtrT<Joint>>& joints, bool on = true);
    /// The trace decoder's sensor.
    SensorTrack(Project& project, const SrcRef& srcRef);
    /// The image of `source` in `image` at `index`.
    SensorTrack(const SensorTrack& source, ProjectImg& image, unsigned index);

    /// A body; the sensor watches it only while it is a Track.
    StateT<TypePrimT<TypeIdBody>>& getStateTrack() noexcept { return stateTrack_; }
    StateT<TypePrimT<TypeIdDouble>>& getStateValue1() noexcept { return stateValue1_; }
    StateT<TypePrimT<TypeIdDouble>>& getStateValue2() noexcept { return stateValue2_; }
    StateT<TypePrimT<TypeIdBool>>& getStateCheckAll() noexcept { return stateCheckAll_; }
    StateArrayT<TypePrimT<TypeIdJoint>>& getStateJoints() noexcept { return stateJoints_; }
    /// The candidate track joints of the track inside the stretch, in
    /// candidate order.
    StateArrayT<TypePrimT<TypeIdJoint>>& getStateOutput() noexcept { return stateOutput_; }

    /// The stretch as (lower, upper) track values, both included. A value
    /// with its sign bit set, -0 too, counts back from the track's end; each
    /// is clamped into the track. (0, 0) while "track" holds no Track.
    std::pair<double, double> getRange() const;

    RefT<Node> cloneImg(ProjectImg& image, unsigned index) override;
    /// Leaves "output" alone while "track" holds no Track.
    void eval() override;

protected:
    ~SensorTrack() override;

private:
    StateT<TypePrimT<TypeIdBody>> stateTrack_;
    StateT<TypePrimT<TypeIdDouble>> stateValue1_;
    StateT<TypePrimT<TypeIdDouble>> stateValue2_;
    StateT<TypePrimT<TypeIdBool>> stateCheckAll_;
    StateArrayT<TypePrimT<TypeIdJoint>> stateJoints_;
    StateArrayT<TypePrimT<TypeIdJoint>> stateOutput_;

    Track* getTrack() const noexcept;
};

/// Tells which bodies touch a body, from the body's "collisions" of the
/// same step. The filter "bodies" matches a body by its key: its "origin"
/// when it has one, otherwise the body itself, so naming a product
/// prototype or any copy of it matches every copy.
class SensorVolumeCollision : public SensorCollision {
public:
    static const char* const StateBodies;   //!< "bodies"
    static const char* const StateBody;     //!< "body"
    static const char* const StateCheckAll; //!< "checkAll"

    /// Registers the built-in states of the class, once.
    static void initBuiltInStatesDB();

    /// The compiler's sensor of `body`; with `checkAll` it reports every
    /// touching body, otherwise those matching `bodies`.
    SensorVolumeCollision(Project& project, const SrcRef& srcRef, const std::string& id, const std::string& name,
                          Body& body, bool checkAll, const std::vector<PtrT<Body>>& bodies, bool on = true);
    /// The trace decoder's sensor.
    SensorVolumeCollision(Project& project, const SrcRef& srcRef);
    /// The image of `source` in `image` at `index`.
    SensorVolumeCollision(const SensorVolumeCollision& source, ProjectImg& image, unsigned index);

    StateT<TypePrimT<TypeIdBody>>& getStateBody() noexcept { return stateBody_; }
    StateT<TypePrimT<TypeIdBool>>& getStateCheckAll() noexcept { return stateCheckAll_; }
    /// The filter; a change takes effect at the next evaluation.
    StateArrayT<TypePrimT<TypeIdBody>>& getStateBodies() noexcept { return stateBodies_; }
    /// The touching bodies that pass the filter, once each, in the order of
    /// their creation.
    StateArrayT<TypePrimT<TypeIdBody>>& getStateOutput() noexcept { return stateOutput_; }

    RefT<Node> cloneImg(ProjectImg& image, unsigned index) override;
    void eval() override;

protected:
    ~SensorVolumeCollision() override;

private:
    StateT<TypePrimT<TypeIdBody>> stateBody_;
    StateT<TypePrimT<TypeIdBool>> stateCheckAll_;
    StateArrayT<TypePrimT<TypeIdBody>> stateBodies_;
    StateArrayT<TypePrimT<TypeIdBody>> stateOutput_;

    /// The creation numbers of the keys of "bodies": a number outlives its
    /// body and is never reused, so a dead entry matches nothing.
    std::unordered_set<std::uint64_t> filter_;
    bool filterOutdated_ = true;

    void onBodiesSigReplace(const StateArrayT<TypePrimT<TypeIdBody>>::SigReplaceData& data);
};

} // namespace Ko::Tesu::Sim
