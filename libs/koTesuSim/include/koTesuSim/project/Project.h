// The simulation project: the root node of a compiled simulation, which holds
// its nodes in one list per kind.
#pragma once

#include <koTesuSim/core/Any.h>
#include <koTesuSim/core/Node.h>
#include <koTesuSim/project/NodeList.h>

#include <string>

namespace Ko::Tesu::Sim {

class Manager;
template <class T>
class StateArrayT;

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

    /// Takes the edits that viewers marked in `image`, an image next to this
    /// simulation project, into the simulation at the manager's current step
    /// (which the caller has advanced): overrides of unbound states are
    /// written, previews and overrides of bound states only stamp the state,
    /// and the image's queued requests join this project's queue. The marks
    /// of the visited image nodes and of the states taken over are cleared.
    /// An error of a setter reaches the caller; the image keeps its requests
    /// then.
    void update(ProjectImg& image);

protected:
    /// The image of `source` at `index`: same manager and image count, no
    /// nodes.
    Project(Project& source, unsigned index);

    NodeListT<Any, RefT<Any>>& getOthers() noexcept { return others_; }

private:
    friend class Any;

    /// One image node and its origin.
    void updateNode(Node& imageNode, Node& node);
    /// One pair of node-reference states: the edit's nodes are translated to
    /// their origins.
    template <class T>
    void updateState(StateT<T>& imageState, StateT<T>& state);
    template <class T>
    void updateState(StateArrayT<T>& imageState, StateArrayT<T>& state);
    /// Whether the edit in `imageState` is to be written into `state`;
    /// clears the marks that it handles and stamps `state` with `step` for a
    /// preview and for an override of a bound state.
    bool takeEdit(const Step& step, State& imageState, State& state);

    Manager* manager_;
    unsigned numImgs_;
    NodeListT<Any, RefT<Any>> others_;
};

} // namespace Ko::Tesu::Sim
