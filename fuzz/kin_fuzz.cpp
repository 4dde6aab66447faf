// Builds a small cell of bodies, some static, joined by fix, revolute and
// prismatic joints between any two of them (chains, trees, loops, chains
// between static bodies, joints onto the same body), with arbitrary frames,
// axes, values, active and split marks, then runs a few steps of the
// manager with arbitrary targets and joint values, NaN, infinities and huge
// numbers included. Whatever the cell, a step must end, and may fail only
// with a Ko::Error (the kinematics' own errors, singular frames, null axes).
#include <koMath3d/Matrix4x4.h>
#include <koTesuSim/kinematics/Body.h>
#include <koTesuSim/kinematics/JointKinds.h>
#include <koTesuSim/kinematics/KinBody.h>
#include <koTesuSim/manager/Manager.h>
#include <koTesuSim/project/Project.h>
#include <koUtil/Error.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace Ko::Tesu::Sim;
using M = Ko::Matrix4x4T<double>;
using V = Ko::Vector3T<double>;

constexpr unsigned MaxBodies = 8;
constexpr unsigned MaxJoints = 12;
constexpr unsigned MaxSteps = 4;

/// The input read front to back; past its end every byte is 0.
class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    std::uint8_t byte() {
        if (!size_) return 0;
        --size_;
        return *data_++;
    }
    double anyDouble() {
        double d = 0;
        const std::size_t n = size_ < sizeof d ? size_ : sizeof d;
        if (n) std::memcpy(&d, data_, n);
        data_ += n;
        size_ -= n;
        return d;
    }
    /// Mostly a place on a grid of quarters within ±32, so that arms are
    /// arms; now and then any double.
    double number() {
        const std::uint8_t b = byte();
        return b < 240 ? (double(b) - 120.0) / 4 : anyDouble();
    }
    V vec() {
        const double x = number(), y = number(), z = number();
        return V(x, y, z);
    }
    /// A rigid placement most of the time: a turn about one axis and a
    /// translation; else twelve arbitrary elements.
    M placement() {
        if (byte() < 240) {
            const double angle = number() * 15;
            const V axes[] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
            return M::makeTranslation(vec()) * M::makeRotation(axes[byte() % 3], Ko::DegreeT<double>(angle));
        }
        M m;
        for (unsigned i = 0; i < 12; ++i) m[i] = number();
        return m;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input in(data, size);
    Manager manager(1);
    Project& project = manager.getProject();
    std::vector<Ko::RefT<Body>> bodies;
    std::vector<Ko::RefT<Joint>> joints;
    std::vector<JointAxis*> axisJoints;
    try {
        const unsigned numBodies = 1 + in.byte() % MaxBodies;
        for (unsigned i = 0; i < numBodies; ++i) {
            const std::string name = "b" + std::to_string(i);
            const bool fix = i == 0 || in.byte() % 4 == 0;
            bodies.emplace_back(new Body(project, SrcRef(), name, name, RoleResource, in.placement(), V(0, 0, 0), fix));
        }
        const unsigned numJoints = in.byte() % (MaxJoints + 1);
        for (unsigned i = 0; i < numJoints; ++i) {
            const std::string name = "j" + std::to_string(i);
            const std::uint8_t kind = in.byte();
            // One past the last body: no body on that side.
            const std::uint8_t first = in.byte() % (numBodies + 1), second = in.byte() % (numBodies + 1);
            const Ko::PtrT<Body> b1(first < numBodies ? bodies[first].get() : nullptr);
            const Ko::PtrT<Body> b2(second < numBodies ? bodies[second].get() : nullptr);
            const M at = in.placement();
            if (kind % 3 == 0) {
                joints.emplace_back(new JointFix(project, SrcRef(), name, name, at, b1, b2));
                continue;
            }
            const V axis = in.vec();
            const double min = in.number(), max = in.number(), value0 = in.number();
            const std::uint8_t marks = in.byte();
            JointAxis* j = nullptr;
            if (kind % 3 == 1)
                j = new JointRevolute(project, SrcRef(), name, name, at, b1, b2, false, false, axis, min, max, value0,
                                      marks & 1, marks & 2);
            else
                j = new JointPrismatic(project, SrcRef(), name, name, at, b1, b2, false, false, axis, min, max, value0,
                                       marks & 1, marks & 2);
            joints.emplace_back(j);
            axisJoints.push_back(j);
        }
        // One kinematic body for every body that has none, as the compiler
        // makes them once the nodes exist.
        for (const Ko::RefT<Body>& b : bodies)
            if (!b->getKinBody().get()) project.addKinBody(Ko::RefT<Kin::Body>(new Kin::Body(*b)));
    } catch (const Ko::Error&) {
        return 0;
    }

    const unsigned numSteps = 1 + in.byte() % MaxSteps;
    for (unsigned s = 0; s < numSteps; ++s) {
        const Step& step = manager.getStep();
        for (unsigned n = in.byte() % 4; n > 0; --n) {
            Body& b = *bodies[in.byte() % bodies.size()];
            b.getStateTarget().set(step, in.placement());
            b.getStateFlagsTarget().set(step, in.byte() % 5);
        }
        for (unsigned n = axisJoints.empty() ? 0 : in.byte() % 4; n > 0; --n)
            axisJoints[in.byte() % axisJoints.size()]->getStateValue().set(step, in.number());
        try {
            manager.step();
        } catch (const Ko::Error&) {
            // A failed step ends the run, as it ends a simulation.
            return 0;
        }
    }
    return 0;
}
