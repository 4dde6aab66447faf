// FrameMatchManager: a live index of the frame matches below a set of root
// objects, for the snapping tools of the 3-D editor.
//
// It mirrors project -> bodies -> frames -> frame matches as a tree of small
// nodes and follows every change of those lists through their replace
// signals, so the mirror is never rebuilt: a replace touches only the
// replaced range.
#pragma once

#include <koKest/ScopedConnection.h>
#include <koTesuKest/model/DataClass.h>
#include <koTesuKest/model/MFieldDblLink.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

namespace Ko::Tesu::Kest {

class FrameMatch;

class FrameMatchManager {
public:
    using Callback = std::function<void(FrameMatch&)>;

    /// A mirror node; the plain node mirrors an object that holds no frame
    /// matches (or nothing) and reports nothing. Every node keeps its
    /// object alive.
    class Child {
    public:
        explicit Child(RefT<DataClass> obj) : obj_(std::move(obj)) {}
        virtual ~Child();
        Child(const Child&) = delete;
        Child& operator=(const Child&) = delete;

        virtual void findMatches(const Callback& f) const;
        const RefT<DataClass>& getObject() const { return obj_; }

    protected:
        RefT<DataClass> obj_;
    };

    FrameMatchManager();
    ~FrameMatchManager();
    FrameMatchManager(const FrameMatchManager&) = delete;
    FrameMatchManager& operator=(const FrameMatchManager&) = delete;

    /// One root for `obj` in place of all roots.
    void setRoot(const RefT<DataClass>& obj);
    /// One root per object, in order, in place of all roots.
    void setRoot(const std::vector<RefT<DataClass>>& objs);
    /// Replaces the roots first .. first + count - 1 by one root per object,
    /// in order. The caller keeps first + count within the number of roots.
    void replaceRoot(std::size_t first, std::size_t count, const std::vector<RefT<DataClass>>& objs);

    /// Calls `f` for every frame match below the roots: roots in order, then
    /// depth first in list order. A match reached from two roots is
    /// reported for each.
    void findMatches(const Callback& f) const;

    std::size_t getNumRoots() const { return roots_.size(); }

private:
    class ChildList;
    class ChildFrameMatch;
    class ChildFrame;
    class ChildBody;
    class ChildProject;

    static std::unique_ptr<Child> makeChild(const RefT<DataClass>& obj);

    std::vector<std::unique_ptr<Child>> roots_;
};

} // namespace Ko::Tesu::Kest
