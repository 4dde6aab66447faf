// The nodes of the kinematic graph: rigid clusters of simulation bodies.
#pragma once

#include <koMath3d/Matrix4x4.h>
#include <koTesuSim/project/NodeList.h>
#include <koUtil/Class.h>

namespace Ko::Tesu::Sim::Kin {

/// A rigid cluster of simulation bodies in the kinematic graph. The project
/// owns it in its list of kinematic bodies; its member bodies point back to
/// it weakly.
class Body : public Ko::Class {
public:
    /// A cluster placed at `mat` in the world.
    explicit Body(const Matrix4x4T<double>& mat = Matrix4x4T<double>());
    ~Body() override;

    /// The next kinematic body of the project's list.
    const RefT<Body>& getNext() const noexcept { return next_; }

    /// The world matrix of the cluster.
    const Matrix4x4T<double>& getMat() const noexcept { return mat_; }
    void setMat(const Matrix4x4T<double>& mat) noexcept { mat_ = mat; }

private:
    template <class, class>
    friend class Sim::NodeListT;

    RefT<Body> next_;
    PtrT<Body> prev_;
    Matrix4x4T<double> mat_;
};

} // namespace Ko::Tesu::Sim::Kin
