// The snap sets of image nodes: bodies, buffers, attach and track joints
// that viewers ask whether something may snap onto them hold the images of
// the nodes that their mirrored node accepts.
#pragma once

#include <koTesuSim/project/ProjectImg.h>

#include <set>

namespace Ko::Tesu::Sim::detail {

/// Fills `set`, the snap set of the image node `self`, with the images in
/// `self`'s image of the members of `source`, the mirrored node's set, while
/// it holds fewer members. A member without an image there is left out; a
/// node that is no image node changes nothing.
template <class X>
void takeSnapImages(const Node& self, std::set<PtrT<X>>& set, const std::set<PtrT<X>>& source) {
    if (set.size() >= source.size()) return;
    const auto* image = dynamic_cast<const ProjectImg*>(&self.getProject());
    if (!image) return;
    for (const PtrT<X>& member : source) {
        const X* node = member.get();
        if (!node) continue;
        if (X* img = dynamic_cast<X*>(node->getImg(image->getIndex()))) set.insert(PtrT<X>(img));
    }
}

} // namespace Ko::Tesu::Sim::detail
