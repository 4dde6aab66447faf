// What the mechanisms that walk objects of every class need to know about a
// class, written down once per class id: how selectors and paths place it,
// which project list holds it, what destroying it cuts and takes along,
// what a copy takes along, re-points and checks. The destroy run, the copy
// and the model walks read these facts instead of switching over the ids.
#pragma once

#include <koTesuKest/model/ClassId.h>

#include <cstdint>
#include <vector>

namespace Ko {
class Class;
}

namespace Ko::Tesu::Kest::detail {

/// The groups of classes by which the selectors and paths place an object:
/// each group hangs below its owner in the same way.
enum class Kind {
    Other,
    Project,
    Object,
    Body,
    Frame,
    Joint,
    Buffer,
    Script,
    Ctrl,
    Sensor,
    Operation,
    PortDrv,
    InPort,
    OutPort,
    State,
};

/// The project list that holds the top-level objects of a class, in the
/// order in which a destroy run empties them (ProjectLists.def).
enum class ProjectList : std::uint8_t {
#define KO_TESU_PROJECT_LIST(Name) Name,
#include <koTesuKest/model/ProjectLists.def>
    None,
};

/// The name of the project's list; null for None.
const char* getProjectListName(ProjectList list);

template <class T>
bool isA(Ko::Class* obj) {
    return dynamic_cast<T*>(obj) != nullptr;
}

/// One step of destroying an object, done in the order listed.
struct DestroyStep {
    enum Op : std::uint8_t {
        Clear,           //!< cut the link or empty the list `field`
        Take,            //!< empty the list and destroy what it held
        TakeFreeBuffers, //!< ... destroying only buffers without a resource
        AddEach,         //!< destroy each entry; they leave the list themselves
        DropProto,       //!< cut "bodyProto"; destroy the prototype when nothing else uses it
        ClearAndFree,    //!< cut the buffer link; destroy the buffer when it has no resource
        ClearMaterial,   //!< cut the link; destroy the target when no graphics state uses it
        LeaveOwner,      //!< leave the list `list` of the object that `field` names
    };
    Op op;
    const char* field;
    const char* list = nullptr;
};

/// One part that a copy takes along, in the order listed.
struct CopyStep {
    enum Op : std::uint8_t {
        Linked,             //!< the target of the link, when it is accepted
        OwnedLink,          //!< the target of the link; a refused copy leaves it empty
        OwnedList,          //!< each entry; refused copies stay as empty entries
        OwnedListDropEmpty, //!< each entry; refused and empty copies are left out
        EachEntry,          //!< each entry of a weak list, found again through the pointer map
    };
    Op op;
    const char* field;
    bool (*accept)(Ko::Class*);
};

/// A link of a copy that must not lead out of the target project; checked
/// once the caller runs the deferred actions.
struct LinkCheck {
    const char* field;
    bool isList;
    bool (*accept)(Ko::Class*);
};

/// The facts of one class id.
struct ClassFacts {
    Kind walk = Kind::Other;
    /// The link that names the project (or library) the destroy run claims;
    /// null for classes that leave their owner instead.
    const char* owner = nullptr;
    ProjectList list = ProjectList::None;
    std::vector<DestroyStep> destroy;
    std::vector<CopyStep> copy;
    /// Weak links and lists that a copy re-points to the copies of their
    /// targets (the base classes' included).
    std::vector<const char*> mapped;
    /// Whether the copy re-points the track of each of its track ends.
    bool mapTrackEnds = false;
    std::vector<LinkCheck> checks;
};

/// The facts of `id`; empty facts for an id outside the table.
const ClassFacts& getClassFacts(ClassId id);

} // namespace Ko::Tesu::Kest::detail
