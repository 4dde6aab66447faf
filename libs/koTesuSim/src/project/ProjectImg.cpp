// Project images: an update walks the node lists of its source and of the
// image in step, copies what changed and sends the viewers' edits back.
#include <koTesuSim/manager/Manager.h>
#include <koTesuSim/project/ProjectImg.h>

#include "project/StatePairs.h"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace Ko::Tesu::Sim {

namespace {

/// A listed node; a typed reference only ever holds its class.
template <class X>
X* raw(const Ptr& ref) noexcept {
    return static_cast<X*>(ref.getClass());
}

/// What the state updates of one pass need to know.
struct Pass {
    int sourceIndex; // the source's image index, -1 for the simulation
    unsigned index;  // this image's index
    Step simStep;    // the manager's current step
    bool* wrote;     // set when an override was written into the source
};

/// The node that `ref`, a node of this image, stands for in the source: its
/// origin when the source is the simulation, else its image there; null when
/// there is none.
template <class X>
PtrT<X> towardSource(const PtrT<X>& ref, const Pass& pass) {
    X* node = ref.get();
    if (!node) return PtrT<X>();
    if (pass.sourceIndex < 0) return PtrT<X>(node->getImgOrig());
    return PtrT<X>(dynamic_cast<X*>(node->getImg(unsigned(pass.sourceIndex))));
}

/// The image in this image of `ref`, a node of the source; null when it has
/// none (a project node, a node outside the lists).
template <class X>
PtrT<X> intoImage(const PtrT<X>& ref, const Pass& pass) {
    X* node = ref.get();
    if (!node) return PtrT<X>();
    return PtrT<X>(dynamic_cast<X*>(node->getImg(pass.index)));
}

/// Writes `from`'s value into `to` at `step`, node references translated by
/// `translate`.
template <unsigned N, class Translate>
void transferValue(StateT<TypePrimT<N>>& to, const StateT<TypePrimT<N>>& from, const Step& step, Translate translate) {
    if constexpr (N < TypeIdNode)
        to.set(step, from.getValue());
    else
        to.set(step, translate(from.getValue()));
}

/// One state pair: the override of the image state goes to the source, a
/// newer source value comes into the image, a preview moves one image up or,
/// next to the simulation, is replaced by the simulation's value.
template <class S, class Transfer>
void updateState(const Pass& pass, S& source, S& image, Transfer transfer) {
    const bool sourceIsImage = pass.sourceIndex >= 0;
    if (image.isOverride()) {
        image.clearOverride();
        Step step = pass.simStep;
        if (sourceIsImage) {
            source.setOverride();
            if (image.isPreview()) {
                source.setPreview();
                image.clearPreview();
            }
            step = source.getStep().isOlderThan(image.getStep()) ? image.getStep() : source.getStep();
        }
        source.lockOverride(step, image.isOverrideLocked());
        // The source's handlers may change other nodes from here on.
        *pass.wrote = true;
        transfer(source, image, step, [&](const auto& ref) { return towardSource(ref, pass); });
    } else if (image.getStep().isOlderThan(source.getStep())) {
        const Step step = source.getStep();
        image.clearPreview();
        image.lockOverride(step, source.isOverrideLocked());
        transfer(image, source, step, [&](const auto& ref) { return intoImage(ref, pass); });
    } else if (image.isPreview()) {
        image.clearPreview();
        if (sourceIsImage) {
            source.setPreview();
        } else {
            source.setStep(pass.simStep);
            image.lockOverride(pass.simStep, source.isOverrideLocked());
            transfer(image, source, pass.simStep, [&](const auto& ref) { return intoImage(ref, pass); });
        }
    }
}

/// Replaces the whole content of `to` by the elements of `from` at `step`,
/// node references translated by `translate` element by element.
template <unsigned N, class Translate>
void transferArray(StateArrayT<TypePrimT<N>>& to, const StateArrayT<TypePrimT<N>>& from, const Step& step,
                   Translate translate) {
    const auto& values = from.getValues();
    if constexpr (N < TypeIdNode) {
        to.replace(step, to.getValues().size(), values.size(), values.empty() ? nullptr : values.data());
    } else {
        std::vector<typename TypePrimT<N>::Value> translated;
        translated.reserve(values.size());
        for (const auto& ref : values) translated.push_back(translate(ref));
        to.set(step, translated);
    }
}

void updateStatePair(const Pass& pass, State& source, State& image) {
    detail::visitStatePair(
        source, image,
        [&](auto n, auto& s, auto& i) {
            updateState(pass, s, i, [](auto& to, const auto& from, const Step& step, auto translate) {
                transferValue<decltype(n)::value>(to, from, step, translate);
            });
        },
        [&](auto n, auto& s, auto& i) {
            updateState(pass, s, i, [](auto& to, const auto& from, const Step& step, auto translate) {
                transferArray<decltype(n)::value>(to, from, step, translate);
            });
        });
}

/// The pass of an update from the source of `sourceIndex`. The manager's step
/// is read only for an update from the simulation: an update from another
/// image runs while the manager steps on another thread.
Pass passFrom(int sourceIndex, unsigned index, const Project& simulation, bool& wrote) {
    return Pass{sourceIndex, index, sourceIndex < 0 ? simulation.getManager().getStep() : Step(), &wrote};
}

} // namespace

ProjectImg::ProjectImg(Manager& manager, unsigned index)
    : Project(manager.getProject(), index), project_(&manager.getProject()), index_(index) {}

ProjectImg::~ProjectImg() = default;

void ProjectImg::update() {
    project_->runOnThisThread();
    updateFrom(-1, *project_);
}

void ProjectImg::add(const RefT<Modify>& request) {
    requests_.push_back(request);
    setOverride();
}

void ProjectImg::update(ProjectImg& source) {
    // An image is its own source only by mistake: its requests would be
    // appended to the queue that they are read from.
    if (&source == this) return;
    updateFrom(int(source.index_), source);
    if (requests_.empty()) return;
    source.requests_.insert(source.requests_.end(), requests_.begin(), requests_.end());
    source.setOverride();
    requests_.clear();
}

namespace {

/// Whether the image node `d` is behind its source `s` or carries an edit.
bool isDue(const Node& s, const Node& d) noexcept {
    return d.isPreview() || d.isOverride() || d.getStep().isOlderThan(s.getStep());
}

/// Whether the lists `s` and `i` are as an update that left `mark` matched
/// them, each node of either with its pair.
template <class Mark, class List>
bool isKept(const Mark& mark, const List& s, const List& i) noexcept {
    return mark.whole && mark.source == s.getStamp() && mark.image == i.getStamp();
}

} // namespace

void ProjectImg::updateFrom(int sourceIndex, Project& source) {
    // Neither project changed a node's stamp or marked a node since the last
    // update from this source: of the pairs of unchanged lists, only those
    // that it left due can be due now.
    const bool quiet = settled_ && lastSource_ == &source && source.changes_ == sourceChanges_ &&
                       changes_ == imageChanges_ && !isPreview() && !isOverride();
    settled_ = false;
    lastSource_ = &source;
    sourceChanges_ = source.changes_;
    ++updates_;
    clearPreview();
    clearOverride();
    const Project& from = source;
    // The nine node lists, always in this order.
    auto forEachList = [&](auto&& f) {
#define KO_SIM_NODE_LIST(Type, Plural, Singular, member) f(from.get##Plural(), get##Plural());
#include <koTesuSim/project/NodeLists.def>
    };
    // A mark is valid once its list is matched again: an update that fails
    // halfway leaves the rest to be walked.
    const std::array<ListMark, NumLists> last = marks_;
    marks_ = {};
    todo_.clear();
    wrote_ = false;
    std::size_t k = 0;
    bool allKept = true;
    forEachList([&](const auto& s, auto& i) { allKept = allKept && isKept(last[k++], s, i); });
    k = 0;
    if (allKept) {
        // The pairs stay where they are.
        for (const ListMark& mark : last) testPairs(mark.begin, mark.end, mark.begin, quiet);
        marks_ = last;
    } else {
        lastPairs_.swap(pairs_);
        pairs_.clear();
        forEachList([&](const auto& s, auto& i) {
            updateList(k, s, i, last[k], quiet);
            ++k;
        });
    }
    // The project's own states: only these two are mirrored.
    const Pass pass = passFrom(sourceIndex, index_, *project_, wrote_);
    updateStatePair(pass, source.stateResources_, stateResources_);
    updateStatePair(pass, source.stateProducts_, stateProducts_);
    updateNodes(sourceIndex);
    imageChanges_ = changes_;
    settled_ = !wrote_;
}

template <class X>
void ProjectImg::updateList(std::size_t k, const NodeListT<X>& source, NodeListT<X>& image, const ListMark& last,
                            bool quiet) {
    const std::size_t begin = pairs_.size();
    if (isKept(last, source, image)) {
        pairs_.insert(pairs_.end(), lastPairs_.begin() + std::ptrdiff_t(last.begin),
                      lastPairs_.begin() + std::ptrdiff_t(last.end));
        testPairs(begin, pairs_.size(), last.begin, quiet);
    } else {
        X* s = raw<X>(source.getFirst());
        X* d = raw<X>(image.getFirst());
        while (s) {
            const void* key = s->getImgOrigKey();
            while (d && d->getImgOrigKey() != key) d = raw<X>(image.remove(RefT<X>(d)));
            if (!d) break;
            // The node test of updateNodes, taken while the nodes are at hand.
            if (isDue(*s, *d)) todo_.push_back(pairs_.size());
            pairs_.push_back({s, d, 0});
            s = raw<X>(s->getNext());
            d = raw<X>(d->getNext());
        }
        if (!s) {
            while (d) d = raw<X>(image.remove(RefT<X>(d)));
        } else {
            // Each image enters itself at the end of its list, which keeps it.
            for (; s; s = raw<X>(s->getNext())) {
                const RefT<Node> made = s->cloneImg(*this, index_);
                if (made && made.getClass() == image.getLast().getClass()) {
                    todo_.push_back(pairs_.size());
                    pairs_.push_back({s, made.get(), updates_});
                }
            }
        }
    }
    const std::size_t num = pairs_.size() - begin;
    marks_[k] = {source.getStamp(), image.getStamp(), begin, pairs_.size(),
                 num == source.getNum() && num == image.getNum()};
}

void ProjectImg::testPairs(std::size_t begin, std::size_t end, std::size_t from, bool quiet) {
    if (quiet) {
        // left_ is in order: its entries of this list follow each other.
        const std::size_t to = from + (end - begin);
        for (auto it = std::lower_bound(left_.begin(), left_.end(), from); it != left_.end() && *it < to; ++it) {
            const std::size_t n = begin + (*it - from);
            if (isDue(*pairs_[n].source, *pairs_[n].image)) todo_.push_back(n);
        }
        return;
    }
    // The nodes lie anywhere in memory: their addresses are known ahead, so
    // their loads are started a few pairs early instead of one after the
    // other.
    constexpr std::size_t Ahead = 8;
    for (std::size_t n = begin; n < end; ++n) {
        if (n + Ahead < end) {
            __builtin_prefetch(&pairs_[n + Ahead].source->step_);
            __builtin_prefetch(&pairs_[n + Ahead].image->step_);
        }
        if (isDue(*pairs_[n].source, *pairs_[n].image)) todo_.push_back(n);
    }
}

void ProjectImg::updateNodes(int sourceIndex) {
    // The image lists hold their nodes, and an image node its origin: no
    // setter below can destroy a node of a pair.
    left_.clear();
    auto visit = [&](std::size_t n) {
        const NodePair& pair = pairs_[n];
        Node& s = *pair.source;
        Node& d = *pair.image;
        // The test of updateNode, ahead of it: most nodes stop here.
        if (isDue(s, d))
            updateNode(sourceIndex, s, d);
        else if (pair.made == updates_)
            // A new image takes over its snap sets and other non-states even
            // when its source's states are as old as its own: without it,
            // the image of a node that never changed would never accept a
            // snap.
            d.updateImg(s);
        if (isDue(s, d)) left_.push_back(n);
    };
    // Once an override went into the source, its handlers may have changed
    // any node after it: each is tested again.
    std::size_t next = 0;
    for (std::size_t t = 0; t < todo_.size() && !wrote_; ++t) {
        visit(todo_[t]);
        next = todo_[t] + 1;
    }
    if (wrote_)
        for (std::size_t n = next; n < pairs_.size(); ++n) visit(n);
}

void ProjectImg::updateNode(int sourceIndex, Node& source, Node& image) {
    if (!image.isPreview() && !image.isOverride() && !image.getStep().isOlderThan(source.getStep())) return;
    image.clearPreview();
    const Pass pass = passFrom(sourceIndex, index_, *project_, wrote_);
    detail::forEachStatePair(source, image, [&](State& s, State& i) {
        if (i.isOverride() || i.isPreview() || i.getStep().isOlderThan(s.getStep())) updateStatePair(pass, s, i);
    });
    image.updateImg(source);
}

} // namespace Ko::Tesu::Sim
