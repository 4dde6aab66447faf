// Project images: the copies of a running simulation that viewers read.
#pragma once

#include <koTesuSim/project/Project.h>

namespace Ko::Tesu::Sim {

/// The image of a manager's project for one image index.
class ProjectImg : public Project {
public:
    /// An empty image of the project of `manager` at `index`.
    ProjectImg(Manager& manager, unsigned index);
    ~ProjectImg() override;

    /// The index that this image's nodes take in their shared tables.
    unsigned getIndex() const noexcept { return index_; }

    using Node::clearOverride;
    using Node::clearPreview;

private:
    unsigned index_;
};

} // namespace Ko::Tesu::Sim
