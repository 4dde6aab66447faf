// Nodes of kinds that the library does not know itself: the project keeps
// them in its list of other nodes.
#pragma once

#include <koTesuSim/core/Node.h>
#include <koTesuSim/project/NodeList.h>

namespace Ko::Tesu::Sim {

/// Abstract node of the project's list of other nodes; it has the states of
/// every node and no others. A derived class supplies cloneImg.
class Any : public Node {
public:
    /// The next node of the project's list of other nodes.
    const RefT<Any>& getNext() const noexcept { return next_; }

    TypeId getTypeId() const override;
    void updateImg(const Node& source) override;

    /// Registers "id" and "name" under the record of the model's scene
    /// class, once. Not part of the registration of all node classes.
    static void initBuiltInStatesDB();

protected:
    /// Compiles the node into `project` and appends it to its other nodes.
    Any(Project& project, const SrcRef& srcRef, const std::string& id, const std::string& name);
    /// The image of `source`, appended to the other nodes of `image`.
    Any(const Any& source, ProjectImg& image, unsigned index);
    ~Any() override;

private:
    template <class, class>
    friend class NodeListT;

    RefT<Any> next_;
    PtrT<Any> prev_;
};

} // namespace Ko::Tesu::Sim
