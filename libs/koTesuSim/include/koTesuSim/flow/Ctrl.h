// Controllers: the nodes that drive joints and tracks.
#pragma once

#include <koTesuSim/core/Node.h>
#include <koTesuSim/project/NodeList.h>

#include <string>

namespace Ko::Tesu::Sim {

/// A controller node; values of type "ctrl" (30) point to it.
class Ctrl : public Node {
public:
    /// The next node of the project's list of its kind.
    const RefT<Ctrl>& getNext() const noexcept { return next_; }

    static const char* const StateObject; //!< "object"

    TypeId getTypeId() const override;
    /// Registers the built-in states of the class, once.
    static void initBuiltInStatesDB();

protected:
    Ctrl(Project& project, const SrcRef& srcRef, const std::string& id, const std::string& name);
    /// The image of `source` in `image` at `index`, appended to the image's
    /// list of its kind.
    Ctrl(const Ctrl& source, ProjectImg& image, unsigned index);
    ~Ctrl() override;

private:
    template <class, class>
    friend class NodeListT;

    RefT<Ctrl> next_;
    PtrT<Ctrl> prev_;
};

} // namespace Ko::Tesu::Sim
