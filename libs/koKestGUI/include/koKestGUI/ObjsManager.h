// The list of objects that a group of editing widgets works on.
#pragma once

#include <koKest/Object.h>
#include <koUtil/Ptr.h>

#include <vector>

namespace Ko::Kest::GUI {

/// Holds a list of weak object pointers, or uses a caller's list or the
/// list of another manager. Whoever changes a shared list calls setObjs on
/// every manager that shares it, so that each of them rebinds. An object
/// that dies reads as null; the list keeps its length.
class ObjsManager {
public:
    using Objs = std::vector<PtrT<Object>>;

    ObjsManager(const ObjsManager&) = delete;
    ObjsManager& operator=(const ObjsManager&) = delete;

    /// The list in use.
    const Objs& getObjs() const { return *objs_; }
    /// Copies the list when the manager uses its own (a shared list is left
    /// as it is), then onSetObjs.
    void setObjs(const Objs& objs) {
        if (objs_ == &own_) own_ = objs;
        onSetObjs();
    }

protected:
    /// Uses its own, empty list.
    ObjsManager() : objs_(&own_) {}
    /// Uses the caller's vector, which must outlive the manager.
    explicit ObjsManager(Objs& objs) : objs_(&objs) {}
    /// Shares the list in use of another manager, which must outlive this.
    explicit ObjsManager(ObjsManager& other) : objs_(other.objs_) {}
    /// Shares the list of `other`, or uses its own when `other` is null (for
    /// classes that offer both and build their parts once).
    explicit ObjsManager(ObjsManager* other) : objs_(other ? other->objs_ : &own_) {}
    virtual ~ObjsManager() = default;

    /// The list in use changed.
    virtual void onSetObjs() = 0;

private:
    Objs own_;
    Objs* objs_;
};

} // namespace Ko::Kest::GUI
