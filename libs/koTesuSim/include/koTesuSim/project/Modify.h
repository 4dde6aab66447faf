// Modification requests: the changes that viewers ask of a running
// simulation, applied by the project once per step.
#pragma once

#include <koMath3d/Matrix4x4.h>
#include <koUtil/Class.h>

#include <cstdint>
#include <iosfwd>
#include <unordered_set>
#include <utility>
#include <vector>

namespace Ko::Tesu::Sim {

class Node;
class Project;

/// The addresses of the current nodes of a project: a request finds the
/// nodes that its handles name through them.
using Handles = std::unordered_set<const void*>;

/// A change that a viewer asks of the simulation. It names the nodes by
/// handle (Node::getImgOrigKey) and is applied once, by Project::modify, at
/// the next step. A handle that names no current node makes the request do
/// nothing.
class Modify : public Ko::Class {
protected:
    friend class Project;

    Modify() = default;
    ~Modify() override = default;

    /// Applies the request to `project`, whose current nodes are `handles`.
    virtual void apply(Project& project, const Handles& handles) const = 0;

    /// The node of `handle` when it is one of `handles`, else null.
    static Node* castHandle(const void* handle, const Handles& handles);
};

/// Attaches a joint to a body: an attach joint, or a track joint at its
/// starting value.
class ModifyAttach : public Modify {
public:
    /// With `mount` set the joint keeps its pose relative to the body.
    ModifyAttach(const void* joint, const void* body, bool mount);
    ~ModifyAttach() override;

protected:
    void apply(Project& project, const Handles& handles) const override;

private:
    const void* joint_;
    const void* body_;
    bool mount_;
};

/// Gives the second body of a joint a new world matrix.
class ModifyBody2Mat : public Modify {
public:
    ModifyBody2Mat(const void* joint, Matrix4x4T<double> matrix);
    ~ModifyBody2Mat() override;

protected:
    void apply(Project& project, const Handles& handles) const override;

private:
    const void* joint_;
    Matrix4x4T<double> mat_;
};

/// Places a body or a joint at a matrix, made orthonormal first.
class ModifyPlace : public Modify {
public:
    ModifyPlace(const void* node, Matrix4x4T<double> matrix);
    ~ModifyPlace() override;

    /// The matrix as it will be applied.
    const Matrix4x4T<double>& getMat() const noexcept { return mat_; }

protected:
    void apply(Project& project, const Handles& handles) const override;

private:
    const void* node_;
    Matrix4x4T<double> mat_;
};

/// Attaches a track joint to a track at a track value, given directly or
/// as a segment position.
class ModifyTrackAttach : public Modify {
public:
    /// At the track value `distance`.
    ModifyTrackAttach(const void* joint, const void* track, double distance, bool mount);
    /// At the segment position (segment index, parameter).
    ModifyTrackAttach(const void* joint, const void* track, const std::pair<std::uint64_t, double>& segPos, bool mount);
    ~ModifyTrackAttach() override;

protected:
    void apply(Project& project, const Handles& handles) const override;

private:
    const void* joint_;
    const void* track_;
    std::int32_t kind_; // 0 distance, 1 segment position
    union {
        double distance;
        std::uint64_t seg;
    } pos_;
    double param_;
    bool mount_;
};

/// Moves a product from the buffer that holds it into an empty buffer.
class ModifyTransfer : public Modify {
public:
    ModifyTransfer(const void* joint, const void* source, const void* target, bool flag);
    ~ModifyTransfer() override;

protected:
    void apply(Project& project, const Handles& handles) const override;

private:
    const void* joint_;
    const void* source_;
    const void* target_;
    bool flag_;
};

/// Splits the upper-left 3x3 block of `m` into the rotation `q` (with m's
/// translation) and the upper triangle `r`, by Gram-Schmidt on the columns;
/// a column shorter than `threshold`, or not a number, is degenerate and its
/// axis is completed from the others. A left-handed result is turned into a
/// right-handed one. Returns 1 when m's last row differs from (0, 0, 0, 1)
/// by more than 1e-6, else 0. Matrix4x4T::orthonormalize with columns that
/// are not numbers taken as zero.
int orthonormalize(const Matrix4x4T<double>& m, Matrix4x4T<double>& q, Matrix4x4T<double>& r, double threshold);

/// The stream that receives the "DEBUG: " lines of the requests: standard
/// output unless set otherwise.
std::ostream& getDebugStream() noexcept;
/// Sends those lines to `stream` (standard output for null); returns the
/// stream used before.
std::ostream* setDebugStream(std::ostream* stream) noexcept;

} // namespace Ko::Tesu::Sim
