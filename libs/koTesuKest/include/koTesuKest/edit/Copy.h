// Copying graphs of simulation-model objects into a project.
//
// One engine serves the editor, the import of library entries and the moves
// between projects: objects are copied with what they own, every pair of
// source and copy is recorded in a pointer map that the caller owns, weak
// links of the copies are re-pointed through that map, and link checks that
// need the finished result are left to deferred actions the caller runs.
#pragma once

#include <koKest/ClassInfo.h>
#include <koKest/FieldT.h>
#include <koKest/MFieldT.h>
#include <koKest/ScopedConnection.h>
#include <koTesuKest/model/Project.h>

#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace Ko::Tesu::Kest {

class Class;
class DataClass;
class GStateManager;

/// Source object to its copy (or to the existing object used in its place).
/// Weak on both sides, ordered by the address of the source.
using CopyPtrMap = std::map<PtrT<Ko::Kest::Object>, PtrT<Ko::Kest::Object>>;
/// Work that needs the finished copy; run by the caller, in order.
using DeferredActions = std::vector<std::function<void()>>;

namespace Copy {

/// One copy of a list of objects into a target project (which may be
/// empty). Only the static copy() makes a context; it lives for that call.
class Context {
public:
    using Objects = std::vector<RefT<Ko::Kest::Object>>;
    using CopyFn = std::function<RefT<Ko::Kest::Object>(const RefT<Ko::Kest::Object>&, Context&)>;

    /// Copies `objects` into `project`: the copies in input order (empty
    /// inputs and objects that are never copied are left out; an object
    /// listed twice appears twice, as the same copy). New top-level objects
    /// reach the project's lists in one change per list, after the weak
    /// links were re-pointed; then the collision settings among the copied
    /// bodies are carried over. Errors pass; the map and the actions keep
    /// what was added before.
    static Objects copy(const Objects& objects, const RefT<Project>& project, CopyPtrMap& map,
                        DeferredActions& actions);

    /// Releases the target's appearance lists; the destructor does it too
    /// when end() was not called, and drops any error.
    void end();
    ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    /// The copy of one object: a registered copy function of its class (or
    /// the nearest base class with an entry), else the copy of its model
    /// class, else a plain clone recorded in the map. Empty for an empty
    /// object and for objects that are never copied (projects, geometric
    /// primitives, library file paths).
    RefT<Ko::Kest::Object> copy(const RefT<Ko::Kest::Object>& obj);

    /// The base steps: the recorded copy, or a clone that is then recorded.
    RefT<Ko::Kest::Object> copyDataClass(const RefT<DataClass>& src);
    RefT<Ko::Kest::Object> copyClass(const RefT<Class>& src);

    const RefT<Project>& getProject() const { return project_; }
    CopyPtrMap& getPtrMap() const { return map_; }
    DeferredActions& getDeferredActions() const { return actions_; }
    /// The appearance manager of the target; null without a target.
    GStateManager* getGStateManager() const { return gStateManager_.get(); }

    /// Appends a new top-level copy to the working list of `listName` (one
    /// of the nine object lists of a project); nothing without a target.
    void addToList(const char* listName, const RefT<Ko::Kest::Object>& obj);

private:
    /// The objects of one list of the target, and the new copies that the
    /// store appends to it. Until the list changes during the copy, `objs`
    /// holds the new copies alone and the list itself the objects before
    /// them: a copy costs what it copies, not the target's lists. Before a
    /// first change, `objs` takes the list's objects in front (`whole`).
    struct WorkList {
        const char* name = nullptr;
        PtrT<Ko::Kest::MFieldT<Ko::Kest::FieldTypeRefs>> field;
        Objects objs;
        bool whole = false;
        Ko::Kest::ScopedConnection watch;
    };

    Context(const RefT<Project>& project, CopyPtrMap& map, DeferredActions& actions);

    Objects copy(const Objects& objects);
    RefT<Ko::Kest::Object> copyModel(const RefT<DataClass>& src);
    RefT<Ko::Kest::Object> copyPortDrv(const RefT<DataClass>& src);
    RefT<Ko::Kest::Object> copyBodyProto(const RefT<DataClass>& src);
    RefT<Ko::Kest::Object> copyLibrary(const RefT<DataClass>& src);
    void copyIntoList(const Project& src, const char* name, bool viaDispatch);
    RefT<Ko::Kest::Object> copyGState(const RefT<DataClass>& src);
    RefT<Ko::Kest::Object> copyPooled(const RefT<DataClass>& src);
    void copyLinked(const DataClass& src, DataClass& copy, const char* name, bool (*accept)(Ko::Class*));
    // Class work on a new copy: owned objects copied deeply.
    void copyOwned(const DataClass& src, DataClass& copy);
    void copyOwnedLink(const DataClass& src, DataClass& copy, const char* name, bool (*accept)(Ko::Class*));
    void copyOwnedList(const DataClass& src, DataClass& copy, const char* name, bool (*accept)(Ko::Class*),
                       bool dropEmpty);
    // Link checks that need the finished copy, left to the caller.
    void queueChecks(ClassId id, const RefT<DataClass>& copy);
    void queueLinkCheck(const RefT<DataClass>& copy, const char* name, bool (*accept)(Ko::Class*));
    void queueListCheck(const RefT<DataClass>& copy, const char* name, bool (*accept)(Ko::Class*));
    RefT<Ko::Kest::Object> copyPlain(const RefT<Ko::Kest::Object>& obj);
    void store(const char* fieldName, const Objects& objs);
    void storeWorkList(WorkList& list);

    // Re-pointing of weak links through the map, and the collision settings.
    void mapPtrs();
    void mapPtrs(const DataClass& src, DataClass& copy);
    PtrT<Ko::Kest::Object> mapPtr(const PtrT<Ko::Kest::Object>& ptr) const;
    void mapPtrs(const Ko::Kest::FieldT<Ko::Kest::FieldTypePtr>& src, Ko::Kest::FieldT<Ko::Kest::FieldTypePtr>& copy);
    void mapPtrs(const Ko::Kest::MFieldT<Ko::Kest::FieldTypePtrs>& src,
                 Ko::Kest::MFieldT<Ko::Kest::FieldTypePtrs>& copy);
    void mapField(const DataClass& src, DataClass& copy, const char* name);
    void mapTrackEnds(DataClass& copy);
    void mapVCD();

    RefT<Project> project_;
    CopyPtrMap& map_;
    DeferredActions& actions_;
    std::unique_ptr<GStateManager> gStateManager_;
    std::vector<WorkList> lists_;
};

} // namespace Copy

/// Registers (or replaces) the copy function of a class; it serves the
/// subclasses without an entry of their own. An empty function gives the
/// class its built-in copy again. Not to be called while a copy runs.
void regCopy(const Ko::Kest::ClassInfo& cls, Copy::Context::CopyFn fn);

/// The project that holds a model object (a project answers itself); empty
/// for other objects and objects without a project.
RefT<Class> findProject(const RefT<Ko::Kest::Object>& obj);

/// Copy::Context::copy, skipped for an empty list. The caller runs the
/// deferred actions after its last call over the same map.
std::vector<RefT<Ko::Kest::Object>> copyObjects(const std::vector<RefT<Ko::Kest::Object>>& objects,
                                                const RefT<Project>& project, CopyPtrMap& map,
                                                DeferredActions& actions);

/// copyObjects over a fresh map and action list, then every action in
/// order. When the copy fails after copies reached the project, the actions
/// still run before the error goes on, so no copy keeps links out of it.
std::vector<RefT<Ko::Kest::Object>> copyObjectsAndFinish(const std::vector<RefT<Ko::Kest::Object>>& objects,
                                                         const RefT<Project>& project);

} // namespace Ko::Tesu::Kest
