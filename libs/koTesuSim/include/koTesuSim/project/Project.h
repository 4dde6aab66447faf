// The simulation project: the root node of a compiled simulation, which holds
// its nodes in one list per kind.
#pragma once

#include <koTesuSim/core/Any.h>
#include <koTesuSim/core/Node.h>
#include <koTesuSim/project/NodeList.h>

#include <string>

namespace Ko::Tesu::Sim {

class Manager;

/// A node that is its own project. It knows its manager and the number of
/// images that viewers may make of it; every node made in it gets one image
/// slot per image. Its step is the newest step of its nodes, and its marks
/// tell whether any of them carries a viewer's preview or override.
class Project : public Node {
public:
    static const char* const StateProducts;  //!< "products"
    static const char* const StateResources; //!< "resources"
    static const char* const StateTemplates; //!< "templates"

    /// The project of `manager`, at step 0, with `numImgs` image slots.
    Project(Manager& manager, const SrcRef& srcRef, const std::string& id, const std::string& name, unsigned numImgs);
    ~Project() override;

    Manager& getManager() const noexcept { return *manager_; }
    unsigned getNumImgs() const noexcept { return numImgs_; }

    const NodeListT<Any, RefT<Any>>& getOthers() const noexcept { return others_; }

    /// Always empty: a project image is built by its own constructor.
    RefT<Node> cloneImg(ProjectImg& image, unsigned index) override;
    TypeId getTypeId() const override;
    void updateImg(const Node& source) override;

protected:
    /// The image of `source` at `index`: same manager and image count, no
    /// nodes.
    Project(Project& source, unsigned index);

    NodeListT<Any, RefT<Any>>& getOthers() noexcept { return others_; }

private:
    friend class Any;

    Manager* manager_;
    unsigned numImgs_;
    NodeListT<Any, RefT<Any>> others_;
};

} // namespace Ko::Tesu::Sim
