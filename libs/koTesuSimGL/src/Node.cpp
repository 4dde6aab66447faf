// The base of the simulation drawers.
#include <koTesuSimGL/Node.h>

#include <koTesuSim/core/Node.h>
#include <koTesuSimGL/Project.h>

namespace Ko::Tesu::Sim::GL {

Node::Node(Project& project, Ko::Tesu::Sim::Node& node) : glProject_(project), simNode_(node) {}

Node::~Node() = default;

// The passes do nothing by default, so a drawer overrides just those it takes part in;
// SensorTrack, for one, overrides the three HUD passes and leaves the solid ones empty.
void Node::render(Ko::Tesu::Kest::GL::Context&) {}
void Node::renderHL(Ko::Tesu::Kest::GL::Context&) {}
void Node::renderHLMask(Ko::Tesu::Kest::GL::Context&) {}
void Node::renderHUD(Ko::Tesu::Kest::GL::Context&) {}
void Node::renderHUDHL(Ko::Tesu::Kest::GL::Context&) {}
void Node::renderHUDHLMask(Ko::Tesu::Kest::GL::Context&) {}

BSphereT<double> Node::getBSphere(Ko::Tesu::Kest::GL::Context&, unsigned, unsigned, unsigned) {
    return BSphereT<double>();
}

const RefT<Ko::Kest::Object>& Node::getKestObject() const { return simNode_->getSrcRef().object; }

// Fills the hit for a bare point, which has no surface and so gets a zero normal. Clipping seg and
// frustum at p makes later candidates compete against this hit, so the order of tests does not
// decide the nearest one.
void Node::recordPointHit(Segment3T<double>& seg, FrustumT<double>& frustum, Isect::Hit& hit, const Vector3T<double>& p,
                          Ko::Tesu::Kest::GL::HLMode mode) {
    hit.pos = p;
    hit.normal = Vector3T<double>(0, 0, 0);
    hit.node = RefT<Node>(this);
    hit.hlMode = mode;
    Ko::clip(seg, frustum, p);
}

} // namespace Ko::Tesu::Sim::GL
