// What the node classes share on their image side: how an image node is
// made, and the snap sets of bodies, buffers, attach and track joints (and
// the draggable bodies of the user-interface driver), which hold the images
// of the nodes that their mirrored node accepts.
#pragma once

#include <koTesuSim/project/ProjectImg.h>

#include <set>

namespace Ko::Tesu::Sim::detail {

/// The image of `source` in `image` at `index`, made by the image
/// constructor of T, with the states that were added to `source` at run
/// time.
template <class T>
RefT<Node> makeImage(const T& source, ProjectImg& image, unsigned index) {
    RefT<T> img(new T(source, image, index));
    img->copyStates(source);
    return img;
}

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
