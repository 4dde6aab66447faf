#include <koTesuSim/core/Node.h>

namespace Ko::Tesu::Sim {

Node::Node(const SrcRef& srcRef) : Class(srcRef) {}

Node::~Node() = default;

} // namespace Ko::Tesu::Sim
