// A body's contact states, written one element at a time.
#include "kinematics/vcd/Contacts.h"

#include <koTesuSim/kinematics/Body.h>

#include "internal/ArrayChange.h"

#include <algorithm>

namespace Ko::Tesu::Sim::VCD::detail {

void recordContact(Body& a, Body& b, const Vector3T<double>& pos, const Step& step) {
    const std::size_t i = a.findCollision(b);
    const auto& collisions = a.getStateCollisions().getValues();
    auto& hints = a.getStateCollisionHints();
    // "collisions" and "collisionHints" run in parallel unless a viewer wrote
    // one of them: then the hint goes as near to its place as there is room.
    const std::size_t numHints = hints.getValues().size();
    if (i < collisions.size() && collisions[i].get() == &b) {
        if (i < numHints) Sim::detail::setAt(hints, step, i, pos);
        return;
    }
    Sim::detail::insertAt(a.getStateCollisions(), step, i, PtrT<Body>(&b));
    Sim::detail::insertAt(hints, step, std::min(i, numHints), pos);
    Sim::detail::appendNode(a.getStateTouches(), step, b);
}

void dropContact(Body& a, std::size_t i, Body& b, const Step& step) {
    auto& hints = a.getStateCollisionHints();
    if (i < hints.getValues().size()) Sim::detail::eraseAt(hints, step, i);
    Sim::detail::eraseAt(a.getStateCollisions(), step, i);
    Sim::detail::appendNode(a.getStateUntouches(), step, b);
}

void dropContact(Body& a, Body& b, const Step& step) {
    const std::size_t i = a.findCollision(b);
    const auto& collisions = a.getStateCollisions().getValues();
    if (i < collisions.size() && collisions[i].get() == &b) dropContact(a, i, b, step);
}

} // namespace Ko::Tesu::Sim::VCD::detail
