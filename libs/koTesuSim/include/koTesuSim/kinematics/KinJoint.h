// The edges of the kinematic graph: one per simulation joint that moves.
#pragma once

#include <koMath3d/Matrix4x4.h>
#include <koTesuSim/core/Step.h>
#include <koTesuSim/kinematics/Joint.h>
#include <koUtil/Class.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace Ko::Tesu::Sim::Kin {

class Body;

/// The kinematic view of a simulation joint that is not a fix joint: it
/// links the kinematic bodies of the joint's two bodies, keeps the joint's
/// frame relative to each, reads and writes the value that inverse
/// kinematics varies, and carries the marks that the kinematics pass puts
/// on it in a step.
class Joint : public Ko::Class {
public:
    /// The joint cuts a kinematic loop in this step.
    static constexpr std::uint8_t FlagLoop = 1u << 0;
    /// The joint is where loops through it are to be cut ("split").
    static constexpr std::uint8_t FlagSplit = 1u << 1;
    /// The propagation of an inverse-kinematics model crosses the joint.
    static constexpr std::uint8_t FlagIKUpdate = 1u << 2;
    /// The cached transform from body 1 to body 2 is out of date.
    static constexpr std::uint8_t FlagMat12Dirty = 1u << 3;
    /// The cached transform from body 2 to body 1 is out of date.
    static constexpr std::uint8_t FlagMat21Dirty = 1u << 4;
    /// A track joint whose body 1 is a track or none (a gap).
    static constexpr std::uint8_t FlagBody1OnTrack = 1u << 5;
    /// The simulation joint is a track joint (its kind never changes).
    static constexpr std::uint8_t FlagTrack = 1u << 6;
    /// The joint's motion or a frame changed since forward kinematics last
    /// visited the joint.
    static constexpr std::uint8_t FlagMoved = 1u << 7;
    /// The model index of a joint in no inverse-kinematics model.
    static constexpr std::size_t NoModel = std::size_t(-1);

    /// A cell's kinematic joints are walked by the thousand in every step: their
    /// blocks are packed in the order in which they were made.
    static void* operator new(std::size_t size) { return newPooled(size); }
    static void operator delete(void* block, std::size_t size) noexcept { deletePooled(block, size); }

    /// The kinematic joint of `joint`, linked to the kinematic bodies that
    /// its bodies have now, with its frames taken from the current world
    /// matrices. An attach, axis or track joint points back to it; an axis
    /// joint's "split" gives the split mark.
    explicit Joint(Sim::Joint& joint);
    /// A copy of every member, the marks and the matrices.
    Joint(const Joint& other);
    ~Joint() override;

    const PtrT<Sim::Joint>& getSimJoint() const noexcept { return simJoint_; }
    /// The creation number of the simulation joint.
    std::uint64_t getCreationNumber() const noexcept { return creationNumber_; }
    /// The simulation joint's name; empty once it is gone.
    std::string getName() const;
    /// The simulation joint's kind; JointTypeNone once it is gone.
    JointType getType() const noexcept;

    const PtrT<Kin::Body>& getBody1() const noexcept { return body1_; }
    const PtrT<Kin::Body>& getBody2() const noexcept { return body2_; }
    /// The body from which the current spanning tree reached the joint.
    Kin::Body* getParent() const noexcept { return parent_; }
    void setParent(Kin::Body* parent) noexcept { parent_ = parent; }
    std::uint32_t getStampForwKin() const noexcept { return stampForwKin_; }
    void setStampForwKin(std::uint32_t stamp) noexcept { stampForwKin_ = stamp; }
    std::uint32_t getStampInvKin() const noexcept { return stampInvKin_; }
    void setStampInvKin(std::uint32_t stamp) noexcept { stampInvKin_ = stamp; }
    /// The step at which body 1 was last changed with its frame kept.
    const Step& getStepBody1Mounted() const noexcept { return stepBody1Mounted_; }
    /// The index of the inverse-kinematics model that holds the joint in
    /// this step; NoModel for none.
    std::size_t getIKModel() const noexcept { return ikModel_ == NoModelHeld ? NoModel : ikModel_; }
    void setIKModel(std::size_t model) noexcept { ikModel_ = model == NoModel ? NoModelHeld : std::uint32_t(model); }
    /// For a track joint on a gap: the cluster whose unconnected joints hold
    /// it.
    const PtrT<Kin::Body>& getBodyUnconnected() const noexcept { return bodyUnconnected_; }

    /// The marks; see the Flag constants.
    std::uint8_t getFlags() const noexcept { return flags_; }
    bool isLoopJoint() const noexcept { return (flags_ & FlagLoop) != 0; }
    void setLoopJoint(bool on) noexcept { setFlag(FlagLoop, on); }
    bool isSplitJoint() const noexcept { return (flags_ & FlagSplit) != 0; }
    /// Whether the simulation joint was made a track joint: unlike getType,
    /// this reads nothing of the simulation joint, nor asks whether it is
    /// still there.
    bool wasMadeTrackJoint() const noexcept { return (flags_ & FlagTrack) != 0; }
    bool getIKUpdateFlag() const noexcept { return (flags_ & FlagIKUpdate) != 0; }
    void setIKUpdateFlag(bool on) noexcept { setFlag(FlagIKUpdate, on); }
    /// Marks both cached transforms between the bodies out of date: the
    /// joint's motion or a frame changed.
    void setJntDirty() noexcept { flags_ |= FlagMat12Dirty | FlagMat21Dirty | FlagMoved; }

    /// The world frame of the joint.
    const Matrix4x4T<double>& getMat() const noexcept { return mat_; }
    void setMat(const Matrix4x4T<double>& mat) noexcept { mat_ = mat; }
    /// The joint frame relative to kinematic body 1, and its inverse.
    const Matrix4x4T<double>& getMatBody1() const noexcept { return matBody1_; }
    const Matrix4x4T<double>& getInvMatBody1() const noexcept { return invMatBody1_; }
    /// Sets the frame relative to body 1 and its inverse; marks the cached
    /// transforms out of date.
    void setMatBody1(const Matrix4x4T<double>& mat);
    /// The moved joint frame (frame · motion) relative to kinematic body 2,
    /// and its inverse.
    const Matrix4x4T<double>& getMatBody2() const noexcept { return matBody2_; }
    const Matrix4x4T<double>& getInvMatBody2() const noexcept { return invMatBody2_; }

    /// Links side 1 to the kinematic body of `newBody`. Without `mounted`
    /// the frame is taken from the current world matrices (building the
    /// graph, placing a body or joint); with it the joint keeps its pose
    /// relative to the simulation body it moves onto from `oldBody`. A
    /// track joint onto a track also takes the track's group, its placement
    /// and, when not mounted, the offset that makes its matrix the identity
    /// at "value0". A track joint handed from `oldBody` to another body
    /// without mount, and not following its track group, first moves its
    /// frame (and its "mat") to where its motion has carried body 2, so that
    /// body 2 stays where it stands at "value0".
    void setBody1(const RefT<Sim::Body>& newBody, const RefT<Sim::Body>& oldBody, bool mounted);
    /// setBody1 for bodies that the caller holds alive for the call (a
    /// joint's handler of its own "body1", which would otherwise take and
    /// drop an owning reference of each).
    void setBody1(Sim::Body* newBody, Sim::Body* oldBody, bool mounted);
    /// The same for side 2; a mounted change that is exactly the identity
    /// changes nothing.
    void setBody2(const RefT<Sim::Body>& newBody, const RefT<Sim::Body>& oldBody, bool mounted);
    void setBody2(Sim::Body* newBody, Sim::Body* oldBody, bool mounted);

    /// The simulation joint's motion at its current value, and its inverse;
    /// the identity once it is gone.
    const Matrix4x4T<double>& getJntMat();
    const Matrix4x4T<double>& getInvJntMat();
    /// The transform from body 1 to body 2 (world(2) = world(1) · mat12),
    /// computed again only after a change.
    const Matrix4x4T<double>& getMat12();
    /// The transform from body 2 to body 1.
    const Matrix4x4T<double>& getMat21();
    /// getMat12 for forward kinematics, which visits the joint once a step:
    /// a joint that moved since the last visit is likely to move again
    /// before anything else asks, so that its transform is made in
    /// `scratch` and the cache left out of date; one that stood still since
    /// has the cache filled.
    const Matrix4x4T<double>& getMat12ForwKin(Matrix4x4T<double>& scratch);

    /// The value that inverse kinematics varies: "value" of an axis joint,
    /// the group value of a track joint, 0 otherwise.
    double getValue() const;
    /// Writes the value at `step`: "value" of an axis joint without limits;
    /// for a track joint the group value, clamped into an open group,
    /// wrapped on a loop whose body 1 is a track, with its element and
    /// "value" on that element. A track joint's value that is no number, or
    /// an infinite one on a loop, leaves the joint unchanged.
    void setValue(const Step& step, double value);

    /// Whether the simulation joint is driven; never for an attach joint.
    bool isActive() const;
    /// Whether the joint is an unknown of inverse kinematics: not active,
    /// not an attach joint, and for a track joint on a track or a gap.
    bool isPassive() const;

    /// For a track joint reached by the tree search: its element and group
    /// value from its track and "value", and its frame relative to the
    /// group.
    void initTrackGroupValues();
    /// For a track joint moved by inverse kinematics: "value" on the track
    /// of its group value, and "body1" with the gap bookkeeping when it
    /// crossed onto another track or a gap.
    void syncTrackGroupValues(const Step& step);

    /// Writes the derivative of a frame riding on body 2 with respect to the
    /// value, at `ref`'s translation: 3 position rows when bit 0 of `flags`
    /// is set, then 3 rotation rows for bit 1. Nothing for an attach joint.
    /// Throws Ko::ErrorBadNullVector for an axis shorter than 1e-10.
    virtual void makeJacobian(double* out, const Matrix4x4T<double>& ref, unsigned flags) const;
    /// Writes the 6 rows of the closure error of a loop cut at the joint:
    /// translation difference, then rotation vector in radians. Throws
    /// Ko::ErrorSingularMatrix for a singular frame of body 2.
    void getLoopError(double* out);

private:
    /// NoModel as the joint holds it: a model's index is below the number
    /// of joints.
    static constexpr std::uint32_t NoModelHeld = std::uint32_t(-1);

    void setFlag(std::uint8_t flag, bool on) noexcept { flags_ = on ? flags_ | flag : flags_ & ~flag; }
    /// The world matrix of side 1 or 2; the identity without a body.
    const Matrix4x4T<double>& worldOf(const PtrT<Kin::Body>& body) const noexcept;

    // What both searches of every step read and write of a joint comes
    // first, then the matrices that forward kinematics reads and writes
    // from body 1 to body 2 (the way a track's joints are walked), so that
    // a step over thousands of joints fetches as few lines of each as it
    // can. The flags and a stamp come first to take the padding at the end
    // of Ko::Class, and the model is held in 32 bits, so that the first
    // matrix starts on the third line of the pool's block: the four then
    // take eight lines, not nine, and the searches two lines, not three.
    std::uint8_t flags_ = 0;
    std::uint32_t stampInvKin_ = 0;
    PtrT<Sim::Joint> simJoint_;
    PtrT<Kin::Body> body1_;
    PtrT<Kin::Body> body2_;
    Kin::Body* parent_ = nullptr;
    std::uint32_t stampForwKin_ = 0;
    std::uint32_t ikModel_ = NoModelHeld;
    Matrix4x4T<double> mat_;
    Matrix4x4T<double> matBody1_;
    Matrix4x4T<double> invMatBody2_;
    Matrix4x4T<double> mat12_;
    PtrT<Kin::Body> bodyUnconnected_;
    Step stepBody1Mounted_;
    Matrix4x4T<double> matBody2_;
    Matrix4x4T<double> invMatBody1_;
    Matrix4x4T<double> mat21_;
    std::uint64_t creationNumber_ = 0;
};

} // namespace Ko::Tesu::Sim::Kin
