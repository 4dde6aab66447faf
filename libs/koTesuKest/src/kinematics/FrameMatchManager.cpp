/*
 * Keeps a tree of nodes that mirrors projects, bodies, frames and matches below a set of roots,
 * and walks it to hand the matches to a callback. Each list node listens to the list of its object
 * and replaces just the children that changed. A root can be an object of any of these levels, and
 * makeChild picks the node type for it.
 */
#include <koTesuKest/kinematics/FrameMatchManager.h>

#include <koTesuKest/kinematics/Body.h>
#include <koTesuKest/kinematics/Frame.h>
#include <koTesuKest/model/Project.h>

#include <algorithm>

namespace Ko::Tesu::Kest {

namespace {

using Children = std::vector<std::unique_ptr<FrameMatchManager::Child>>;

/// Replaces `numOld` children at `p` by `numNew` made by `make(i)` for the
/// list positions p .. p + numNew - 1; new nodes are made before the old
/// ones go, so an error leaves the mirror as it was.
template <class Make>
void replaceChildren(Children& children, std::size_t p, std::size_t numOld, std::size_t numNew, Make make) {
    // Clamping keeps the erase within the vector: with three children, p = 2 and numOld = 5, only
    // one child is removed.
    p = std::min(p, children.size());
    numOld = std::min(numOld, children.size() - p);
    Children fresh;
    fresh.reserve(numNew);
    for (std::size_t i = p; i < p + numNew; ++i) fresh.push_back(make(i));
    children.erase(children.begin() + std::ptrdiff_t(p), children.begin() + std::ptrdiff_t(p + numOld));
    children.insert(children.begin() + std::ptrdiff_t(p), std::make_move_iterator(fresh.begin()),
                    std::make_move_iterator(fresh.end()));
}

} // namespace

FrameMatchManager::Child::~Child() = default;

// A plain node has no matches to report. It still fills its place, so that child positions stay
// equal to list positions.
void FrameMatchManager::Child::findMatches(const Callback&) const {}

class FrameMatchManager::ChildFrameMatch : public Child {
public:
    using Child::Child;
    void findMatches(const Callback& f) const override {
        if (auto* match = dynamic_cast<FrameMatch*>(obj_.get())) f(*match);
    }
};

/// A node that mirrors one list of its object, one child per element.
class FrameMatchManager::ChildList : public Child {
public:
    // The list is a member of obj, so the reference held by the base node keeps list_ valid. The
    // elements already present are treated as one insertion at position 0.
    ChildList(RefT<DataClass> obj, MFieldRefDblLink& list) : Child(std::move(obj)), list_(list) {
        onReplace(0, 0, list.getNum());
        connection_ = list.sigReplace.connect(
            [this](const MFieldRefDblLink::SigReplaceData& d) { onReplace(d.index, d.numOld, d.numNew); });
    }
    ~ChildList() override {
        // Disconnect first, then the children go, then the object.
        connection_.disconnect();
        children_.clear();
    }

    void findMatches(const Callback& f) const override {
        for (const auto& child : children_) child->findMatches(f);
    }

private:
    // Reads the new elements from the list itself, so the list must already hold them when the
    // signal arrives. Replacing one element at index 1 by two builds nodes 1 and 2 and leaves node
    // 0 with its subtree alone.
    void onReplace(std::uint64_t p, std::uint64_t numOld, std::uint64_t numNew) {
        replaceChildren(children_, p, numOld, numNew, [this](std::size_t i) {
            return makeChild(i < list_.getNum() ? RefT<DataClass>(list_.get(i)) : RefT<DataClass>());
        });
    }

    MFieldRefDblLink& list_;
    Children children_;
    Ko::Kest::ScopedConnection connection_;
};

class FrameMatchManager::ChildFrame : public ChildList {
public:
    explicit ChildFrame(const RefT<Frame>& frame) : ChildList(frame, frame->matches) {}
};

class FrameMatchManager::ChildBody : public ChildList {
public:
    explicit ChildBody(const RefT<Body>& body) : ChildList(body, body->frames) {}
};

class FrameMatchManager::ChildProject : public ChildList {
public:
    explicit ChildProject(const RefT<Project>& project) : ChildList(project, project->bodies) {}
};

FrameMatchManager::FrameMatchManager() = default;

FrameMatchManager::~FrameMatchManager() = default;

// Builds the whole subtree at once, because the constructor of a list node calls this again for
// each element.
std::unique_ptr<FrameMatchManager::Child> FrameMatchManager::makeChild(const RefT<DataClass>& obj) {
    if (const RefT<Project> project{obj}) return std::make_unique<ChildProject>(project);
    if (const RefT<Body> body{obj}) return std::make_unique<ChildBody>(body);
    if (const RefT<Frame> frame{obj}) return std::make_unique<ChildFrame>(frame);
    if (const RefT<FrameMatch> match{obj}) return std::make_unique<ChildFrameMatch>(match);
    return std::make_unique<Child>(obj);
}

void FrameMatchManager::setRoot(const RefT<DataClass>& obj) {
    replaceRoot(0, roots_.size(), std::vector<RefT<DataClass>>{obj});
}

void FrameMatchManager::setRoot(const std::vector<RefT<DataClass>>& objs) { replaceRoot(0, roots_.size(), objs); }

void FrameMatchManager::replaceRoot(std::size_t first, std::size_t count, const std::vector<RefT<DataClass>>& objs) {
    replaceChildren(roots_, first, count, objs.size(), [&](std::size_t i) { return makeChild(objs[i - first]); });
}

// Walks depth first in list order. An object reachable from two roots is reported twice. The
// callback must not change the mirrored lists, since that would alter the children being iterated.
void FrameMatchManager::findMatches(const Callback& f) const {
    for (const auto& root : roots_) root->findMatches(f);
}

} // namespace Ko::Tesu::Kest
