// Nodes for the tests of project images and of viewer edits: a node of the
// other-nodes list with a state of each kind that the image updates tell
// apart, and a state of a kind that no image mirrors.
#pragma once

#include <koTesuSim/core/Any.h>
#include <koTesuSim/core/StateArrayT.h>
#include <koTesuSim/core/StateT.h>
#include <koTesuSim/core/TypeTuple.h>
#include <koTesuSim/flow/Ctrl.h>
#include <koTesuSim/flow/Operation.h>
#include <koTesuSim/flow/PortDrv.h>
#include <koTesuSim/flow/Sensor.h>
#include <koTesuSim/project/ProjectImg.h>

#include "support/TestNodes.h"

#include <string>
#include <vector>

namespace Ko::Tesu::Sim::TestSupport {

/// A state of a tuple type: no image update mirrors it.
class TupleState final : public State {
public:
    TupleState(Node& node, const char* name, bool readOnly) : State(node, name, readOnly) { own(); }

    void copy(Node& node) const override { new TupleState(node, getName(), false); }
    const Type& getType() const override {
        static const RefT<TypeTuple> type(new TypeTuple(
            SrcRef(), {RefT<Type>(TypePrimT<TypeIdDouble>::get()), RefT<Type>(TypePrimT<TypeIdInt32>::get())}));
        return *type;
    }
    void update(Expr::Context&) override {}
};

/// A node of the other-nodes list with the member states "d" (double), "i"
/// (int32), "s" (string), "n" (node), "o" (object), "p" (port driver) and
/// "t" (tuple), and the arrays "dd" (double), "nn" (node) and "oo"
/// (object). Its image constructor builds them as the library's node
/// classes do: starting values, and the bound mark of the mirrored state.
class ImgAny final : public Any {
public:
    ImgAny(Project& project, const std::string& id, double d0 = 0.0)
        : Any(project, SrcRef(), id, id),
          d(*this, "d", false, d0),
          i(*this, "i", false, 0),
          s(*this, "s", false, std::string()),
          n(*this, "n", false, PtrT<Node>()),
          o(*this, "o", false, PtrT<Object>()),
          p(*this, "p", false, PtrT<PortDrv>()),
          t(*this, "t", false),
          dd(*this, "dd", false),
          nn(*this, "nn", false),
          oo(*this, "oo", false) {}
    ImgAny(const ImgAny& source, ProjectImg& image, unsigned index)
        : Any(source, image, index),
          d(*this, "d", source.d.isBoundToExpr(), 0.0),
          i(*this, "i", source.i.isBoundToExpr(), 0),
          s(*this, "s", source.s.isBoundToExpr(), std::string()),
          n(*this, "n", source.n.isBoundToExpr(), PtrT<Node>()),
          o(*this, "o", source.o.isBoundToExpr(), PtrT<Object>()),
          p(*this, "p", source.p.isBoundToExpr(), PtrT<PortDrv>()),
          t(*this, "t", true),
          dd(*this, "dd", source.dd.isBoundToExpr()),
          nn(*this, "nn", source.nn.isBoundToExpr()),
          oo(*this, "oo", source.oo.isBoundToExpr()) {}

    static RefT<ImgAny> make(Project& project, const std::string& id, double d0 = 0.0) {
        return RefT<ImgAny>(new ImgAny(project, id, d0));
    }

    RefT<Node> cloneImg(ProjectImg& image, unsigned index) override {
        RefT<ImgAny> img(new ImgAny(*this, image, index));
        img->copyStates(*this);
        return img;
    }

    using Node::clearOverride;
    using Node::clearPreview;

    /// The image of this node in `image`, null when there is none.
    ImgAny* in(const ProjectImg& image) const { return dynamic_cast<ImgAny*>(getImg(image.getIndex())); }

    StateT<TypePrimT<TypeIdDouble>> d;
    StateT<TypePrimT<TypeIdInt32>> i;
    StateT<TypePrimT<TypeIdString>> s;
    StateT<TypePrimT<TypeIdNode>> n;
    StateT<TypePrimT<TypeIdObject>> o;
    StateT<TypePrimT<TypeIdPortDrv>> p;
    TupleState t;
    StateArrayT<TypePrimT<TypeIdDouble>> dd;
    StateArrayT<TypePrimT<TypeIdNode>> nn;
    StateArrayT<TypePrimT<TypeIdObject>> oo;
};

/// A node of one of the abstract listed classes (Operation, PortDrv, Sensor,
/// Ctrl) with a state "v" (int32) and an image of its own.
template <class Base>
class ImgNodeOf final : public TestNodeBase<Base> {
public:
    ImgNodeOf(Project& project, const std::string& id)
        : TestNodeBase<Base>(project, SrcRef(), id, id), v(*this, "v", false, 0) {}
    ImgNodeOf(const ImgNodeOf& source, ProjectImg& image, unsigned index)
        : TestNodeBase<Base>(source, image, index), v(*this, "v", source.v.isBoundToExpr(), 0) {}

    static RefT<ImgNodeOf> make(Project& project, const std::string& id) {
        return RefT<ImgNodeOf>(new ImgNodeOf(project, id));
    }

    RefT<Node> cloneImg(ProjectImg& image, unsigned index) override {
        RefT<ImgNodeOf> img(new ImgNodeOf(*this, image, index));
        img->copyStates(*this);
        return img;
    }
    void updateImg(const Node& source) override { this->setStep(source.getStep()); }

    StateT<TypePrimT<TypeIdInt32>> v;
};

/// A request that does nothing: the tests follow it through the queues.
class NoRequest final : public Modify {
public:
    static RefT<Modify> make() { return RefT<Modify>(new NoRequest()); }

protected:
    void apply(Project&, const Handles&) const override {}
};

/// The list of other nodes of `project`, open for change: tests insert and
/// move nodes in it as only the library's own code does.
inline NodeListT<Any, RefT<Any>>& othersOf(Project& project) {
    struct Access : Project {
        using List = NodeListT<Any, RefT<Any>>;
        static List& of(Project& p) { return (p.*static_cast<List& (Project::*)()>(&Access::getOthers))(); }
    };
    return Access::of(project);
}

/// The nodes of the other-nodes list of `project`, in list order.
inline std::vector<Any*> othersIn(const Project& project) {
    std::vector<Any*> nodes;
    for (Any* a = project.getOthers().getFirst().get(); a; a = a->getNext().get()) nodes.push_back(a);
    return nodes;
}

} // namespace Ko::Tesu::Sim::TestSupport
