// A chain of revolute joints on a static base, built as compiled nodes with
// their kinematic bodies: the arm of the kinematics tests and benchmark.
#pragma once

#include <koMath3d/Vector.h>
#include <koTesuSim/kinematics/JointKinds.h>
#include <koTesuSim/kinematics/KinBody.h>
#include <koTesuSim/project/Project.h>

#include <cstddef>
#include <string>
#include <vector>

namespace Ko::Tesu::Sim::TestSupport {

struct KinArm {
    RefT<Body> base;                         //!< static, at the origin
    std::vector<RefT<Body>> links;           //!< link i hangs from joint i
    std::vector<RefT<JointRevolute>> joints; //!< joint i from the previous link (or the base) to link i
    std::vector<Vector3T<double>> axes;      //!< the axis of joint i, in the joint frame
    std::vector<Vector3T<double>> offsets;   //!< link i's origin relative to joint i, at value 0

    /// The axis of joint i of n: z, y, y, x, y, x for six; z, y, x repeated
    /// otherwise.
    static Vector3T<double> axis(std::size_t i, std::size_t n) {
        static const Vector3T<double> six[] = {{0, 0, 1}, {0, 1, 0}, {0, 1, 0}, {1, 0, 0}, {0, 1, 0}, {1, 0, 0}};
        static const Vector3T<double> cycle[] = {{0, 0, 1}, {0, 1, 0}, {1, 0, 0}};
        return n == 6 ? six[i] : cycle[i % 3];
    }
    /// Link lengths that keep no two axes in line at value 0.
    static Vector3T<double> offset(std::size_t i, std::size_t n) {
        static const Vector3T<double> six[] = {{0, 0, 0.4}, {0.5, 0, 0},    {0.4, 0.1, 0},
                                               {0.2, 0, 0}, {0.1, 0, 0.05}, {0.1, 0, 0}};
        return n == 6 ? six[i] : Vector3T<double>(0.3, 0.05 * double(int(i % 3) - 1), 0.1 * double(i % 2));
    }

    /// An arm of `n` joints in `project`: each joint frame is the frame of
    /// the body it hangs from, rotations the identity at value 0. Every body
    /// gets its kinematic body.
    static KinArm make(Project& project, std::size_t n) {
        RefT<Body> base(new Body(project, SrcRef(), "base", "base", RoleResource, Matrix4x4T<double>(),
                                 Vector3T<double>(0, 0, 0), true));
        KinArm arm = chain(project, n, base, Matrix4x4T<double>());
        project.addKinBody(RefT<Kin::Body>(new Kin::Body(*arm.base)));
        for (const RefT<Body>& b : arm.links) project.addKinBody(RefT<Kin::Body>(new Kin::Body(*b)));
        return arm;
    }

    /// The links and joints of such an arm on `base`, the first joint frame
    /// at `at`; no kinematic bodies. Link names begin with `prefix`.
    static KinArm chain(Project& project, std::size_t n, const RefT<Body>& base, Matrix4x4T<double> at,
                        const std::string& prefix = "") {
        KinArm arm;
        arm.base = base;
        RefT<Body> prev = arm.base;
        for (std::size_t i = 0; i < n; ++i) {
            const std::string name = prefix + std::to_string(i + 1);
            arm.axes.push_back(axis(i, n));
            arm.offsets.push_back(offset(i, n));
            const Matrix4x4T<double> jointAt = at;
            at = at * Matrix4x4T<double>::makeTranslation(arm.offsets.back());
            RefT<Body> link(new Body(project, SrcRef(), "link" + name, "link" + name, RoleResource, at));
            arm.joints.emplace_back(new JointRevolute(project, SrcRef(), "joint" + name, "joint" + name, jointAt,
                                                      PtrT<Body>(prev), PtrT<Body>(link), false, false,
                                                      arm.axes.back()));
            arm.links.push_back(link);
            prev = link;
        }
        return arm;
    }

    /// Sets every joint's "value" (degrees) at `step`.
    void setValues(const Step& step, const std::vector<double>& degrees) {
        for (std::size_t i = 0; i < joints.size(); ++i) joints[i]->getStateValue().set(step, degrees[i]);
    }
    std::vector<double> getValues() const {
        std::vector<double> v;
        for (const RefT<JointRevolute>& j : joints) v.push_back(j->getStateValue().getValue());
        return v;
    }
};

} // namespace Ko::Tesu::Sim::TestSupport
