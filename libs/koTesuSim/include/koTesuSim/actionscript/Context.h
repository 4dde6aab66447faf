// What one action-script compile works against: the manager, where the text
// comes from, the object that owns a script, the compiled nodes and the
// defines that node references name.
#pragma once

#include <koTesuSim/core/SrcRef.h>
#include <koTesuSim/manager/ManagerFwd.h>

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <unordered_map>

namespace Ko::Tesu::Kest {
class Class;
class ActionScriptDefine;
} // namespace Ko::Tesu::Kest

namespace Ko::Tesu::Sim {
class Node;
class Object;
class Project;
class ProjectImg;
} // namespace Ko::Tesu::Sim

namespace Ko::Tesu::Sim::ActionScript {

/// The compile context; one per compile, on the caller's stack.
struct Context {
    /// Hashes references by the address of what they hold. Transparent: a
    /// look-up by plain address takes no count of the object, whose lock a
    /// key reference made for the look-up alone would take twice.
    struct AddressHash {
        using is_transparent = void;
        template <class T>
        std::size_t operator()(const RefT<T>& a) const noexcept {
            return std::hash<const T*>()(a.get());
        }
        template <class T>
        std::size_t operator()(const T* a) const noexcept {
            return std::hash<const T*>()(a);
        }
    };
    /// Whether two references, or a reference and an address, hold the same
    /// object.
    struct SameAddress {
        using is_transparent = void;
        template <class T>
        bool operator()(const RefT<T>& a, const RefT<T>& b) const noexcept {
            return a.get() == b.get();
        }
        template <class T>
        bool operator()(const T* a, const RefT<T>& b) const noexcept {
            return a == b.get();
        }
        template <class T>
        bool operator()(const RefT<T>& a, const T* b) const noexcept {
            return a.get() == b;
        }
    };
    /// A model object to the simulation node compiled from it. Only searched,
    /// never walked: a hash table, whose look-ups do not grow with the cell.
    using NodeMap = std::unordered_map<RefT<Ko::Tesu::Kest::Class>, RefT<Node>, AddressHash, SameAddress>;
    /// ">>>name<<<" to the define of that name.
    using DefineMap = std::map<std::string, RefT<Ko::Tesu::Kest::ActionScriptDefine>>;

    Manager* manager;
    const SrcRef* srcRef;        //!< the whole text's reference; outlives the compile
    RefT<Object> thisObject;     //!< what `this` denotes; empty outside scripts
    const NodeMap* nodes;        //!< a shared empty map unless a script compile sets it
    const DefineMap* defines;    //!< likewise
    RefT<ProjectImg> projectImg; //!< node references resolve here; empty: the manager's project

    /// `project`, when it is a project image, becomes the image.
    Context(Manager& manager, const SrcRef& srcRef, Project* project = nullptr);
    ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    /// The empty maps the entries point at; never written.
    static const NodeMap& emptyNodes();
    static const DefineMap& emptyDefines();
};

} // namespace Ko::Tesu::Sim::ActionScript
