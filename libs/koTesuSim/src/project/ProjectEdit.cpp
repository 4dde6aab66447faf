// The way back from an image into the simulation: the edits that viewers
// marked in the image next to the simulation, taken over by the manager.
#include <koTesuSim/manager/Manager.h>
#include <koTesuSim/project/Project.h>
#include <koTesuSim/project/ProjectImg.h>

#include "project/StatePairs.h"

#include <vector>

namespace Ko::Tesu::Sim {

namespace {

/// The origin of `ref`, a node of an image, as a node of its class; null
/// when there is none or it is of another class.
template <class X>
PtrT<X> toOrigin(const PtrT<X>& ref) {
    X* node = ref.get();
    if (!node) return PtrT<X>();
    return PtrT<X>(node->getImgOrig());
}

/// Node-reference kinds whose edits reach the simulation: objects and port
/// drivers are set by the simulation alone.
constexpr bool takesRefs(unsigned n) { return n >= TypeIdNode && n != TypeIdObject && n != TypeIdPortDrv; }

} // namespace

void Project::update(ProjectImg& image) {
    runOnThisThread();
    image.clearPreview();
    image.clearOverride();
    const Project& from = image;
    auto walk = [&](const auto& list) {
        using X = typename std::remove_reference_t<decltype(list.getFirst())>::element_type;
        for (X* node = static_cast<X*>(list.getFirst().getClass()); node;
             node = static_cast<X*>(node->getNext().getClass())) {
            if (!node->isPreview() && !node->isOverride()) continue;
            Node* origin = static_cast<Node*>(node->getImgOrig().getClass());
            if (!origin) continue;
            RefT<X> keep(node);
            updateNode(*node, *origin);
        }
    };
#define KO_SIM_NODE_LIST(Type, Plural, Singular, member) walk(from.get##Plural());
#include <koTesuSim/project/NodeLists.def>

    // Last, so that an image whose edits failed keeps its requests. A
    // project that is its own image keeps its queue as it is.
    if (static_cast<const Project*>(&image) == this) return;
    if (!requests_.empty()) {
        requests_.insert(requests_.end(), image.requests_.begin(), image.requests_.end());
        image.requests_.clear();
    } else {
        requests_.swap(image.requests_);
        image.requests_.clear();
    }
}

void Project::updateNode(Node& imageNode, Node& node) {
    if (!imageNode.isPreview() && !imageNode.isOverride()) return;
    imageNode.clearPreview();
    imageNode.clearOverride();
    const Step step = getManager().getStep();
    detail::forEachStatePair(node, imageNode, [&](State& state, State& imageState) {
        detail::visitStatePair(
            state, imageState,
            [&](auto n, auto& s, auto& i) {
                constexpr unsigned N = decltype(n)::value;
                if constexpr (N < TypeIdNode) {
                    if (takeEdit(step, i, s)) s.set(step, i.getValue());
                } else if constexpr (takesRefs(N)) {
                    updateState(i, s);
                }
            },
            [&](auto n, auto& s, auto& i) {
                constexpr unsigned N = decltype(n)::value;
                if constexpr (N < TypeIdNode) {
                    if (takeEdit(step, i, s)) {
                        const auto& values = i.getValues();
                        s.replace(step, s.getValues().size(), values.size(), values.empty() ? nullptr : values.data());
                    }
                } else if constexpr (takesRefs(N)) {
                    updateState(i, s);
                }
            });
    });
}

template <class T>
void Project::updateState(StateT<T>& imageState, StateT<T>& state) {
    const Step step = getManager().getStep();
    if (!takeEdit(step, imageState, state)) return;
    state.set(step, toOrigin(imageState.getValue()));
}

template <class T>
void Project::updateState(StateArrayT<T>& imageState, StateArrayT<T>& state) {
    const Step step = getManager().getStep();
    if (!takeEdit(step, imageState, state)) return;
    std::vector<typename T::Value> origins;
    origins.reserve(imageState.getValues().size());
    for (const auto& ref : imageState.getValues()) origins.push_back(toOrigin(ref));
    state.set(step, origins);
}

bool Project::takeEdit(const Step& step, State& imageState, State& state) {
    if (imageState.isPreview()) {
        // The previewed value stays in the image; the newer stamp brings the
        // simulation's value back at the image's next update.
        state.setStep(step);
        imageState.clearPreview();
    }
    if (!imageState.isOverride()) return false;
    imageState.clearOverride();
    // On an image node the read-only flag is the bound mark: whether the
    // simulation state followed an expression when it was copied.
    if (!imageState.isReadOnly()) return true;
    // A bound state takes the lock, not the value: its setter would refuse
    // the write, with the lock set as well as with it clear.
    state.lockOverride(step, imageState.isOverrideLocked());
    return false;
}

} // namespace Ko::Tesu::Sim
