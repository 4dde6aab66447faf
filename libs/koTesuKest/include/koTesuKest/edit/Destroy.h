// Destroying simulation-model objects.
//
// A destroy takes objects out of their project together with what exists
// only for them, and cuts the relations that surviving objects hold to them.
// It runs in two phases: collecting walks the objects class by class, cuts
// single relations at once and notes where each object stands in the lists
// that own it; finishing removes the noted entries list by list, each list in
// one change, and then calls the destroy functions registered for special
// classes.
#pragma once

#include <koKest/ClassInfo.h>
#include <koKest/MFieldT.h>
#include <koTesuKest/model/Project.h>

#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

namespace Ko::Tesu::Kest {

class DataClass;

namespace Destroy {

/// Takes over the destruction of the objects of a class.
using Function = std::function<void(const RefT<Ko::Kest::Object>&)>;
/// An owning list of a model object.
using ListField = Ko::Kest::MFieldT<Ko::Kest::FieldTypeRefs>;

/// The function that applies to objects of `cls`: the entry of the class or
/// of its nearest base class that has one. Empty when that entry is empty or
/// no class of the chain has one.
Function findDestroyFunction(const Ko::Kest::ClassInfo& cls);

/// Removes the elements at `positions` (ascending, all below getNum()) from
/// `field` in one change: one position is removed, several replace the
/// stretch from the first to the last by the elements between them that
/// stay. Nothing for an empty set.
void removePositions(ListField& field, const std::set<std::uint64_t>& positions);

/// One destroy run. Collects in the constructor and through add(); finishes
/// in end() (or, when end() was not called, in the destructor).
///
/// A relation that refuses to be cut does not stop the run: the rest of the
/// objects are still collected and the finish still takes out of their lists
/// what it can, so no object is left with some relations cut and others not.
/// end() then raises the first error met.
class Context {
public:
    /// An empty context that collects each object of the range in order.
    /// Objects that are gone are skipped.
    template <class It>
    Context(It first, It last) {
        if constexpr (std::contiguous_iterator<It>) {
            // The objects of a big run left the caches long ago, and each
            // pass starts by reading the object's relations: those of the
            // objects three, two and one places on are asked for meanwhile.
            const auto* values = std::to_address(first);
            const auto num = static_cast<std::uint64_t>(last - first);
            for (std::uint64_t k = 0; k < num; ++k) {
                Ko::Kest::Object::prefetchAhead(values, num, k, false, Ko::Kest::Object::FieldsAhead::Relations,
                                                [](const Ko::Class&) { return false; });
                add(RefT<Ko::Kest::Object>(values[k]));
            }
        } else {
            for (; first != last; ++first) add(RefT<Ko::Kest::Object>(*first));
        }
    }
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;
    /// Finishes when end() was not called; errors are dropped.
    ~Context();

    /// Collects one object and what it takes with it. An object whose class
    /// has a destroy function is kept for that function and not touched
    /// now. Empty references and objects that are no model objects are
    /// ignored.
    void add(const RefT<Ko::Kest::Object>& obj);

    /// Removes the noted entries (owner lists, then the project's lists in a
    /// fixed order), calls the destroy functions, releases everything and
    /// raises the first error of the run. A second call does nothing.
    void end();

    /// The project of the run: the first one an object claimed.
    const RefT<Project>& getProject() const { return project_; }

private:
    /// Where a noted entry stands: an owner and one of its owning lists.
    struct RemovalKey {
        RefT<DataClass> owner;
        PtrT<ListField> field;
        bool operator<(const RemovalKey& o) const;
    };
    /// The project's lists, in the order in which the finish changes them.
    enum List : unsigned {
#define KO_TESU_PROJECT_LIST(Name) Name,
#include <koTesuKest/model/ProjectLists.def>
        NumLists
    };
    struct Deferred {
        Function function;
        RefT<Ko::Kest::Object> object;
    };

    void run(DataClass& obj);
    /// The project test: whether `obj` belongs to the run's project (which
    /// the first object that passes sets).
    bool claim(DataClass& obj, const char* projectField);
    /// The project's list, found once per run; null without a project.
    ListField* projectList(List list);
    void noteProjectRemoval(DataClass& obj, List list);
    void noteRemoval(DataClass& obj, const RefT<DataClass>& owner, const char* listName);
    void removeFromProjectList(List list);
    void finish();

    // Steps of the passes, by field name.
    void clear(DataClass& obj, const char* name);
    void take(DataClass& obj, const char* name, bool onlyFreeBuffers = false);
    void addEach(DataClass& obj, const char* name);
    void dropProto(DataClass& obj);
    void freeBuffer(const RefT<Ko::Kest::Object>& buffer);
    void clearAndFree(DataClass& obj, const char* name);
    void clearMaterial(DataClass& obj, const char* name);
    /// Runs one step; an error is kept (the first one) and the run goes on.
    template <class F>
    void step(F&& f);

    RefT<Project> project_;
    std::map<RemovalKey, std::set<std::uint64_t>> removals_;
    /// The noted positions in each project list, in the order noted.
    std::array<std::vector<std::uint64_t>, NumLists> lists_;
    std::array<PtrT<ListField>, NumLists> projectLists_;
    std::vector<Deferred> deferred_;
    std::exception_ptr error_;
    /// Passes run so far, for the merges of the heap's freed blocks.
    std::uint64_t passes_ = 0;
    bool ended_ = false;
};

} // namespace Destroy

/// Destroys the objects (a destroy run over them, finished at once). Raises
/// the first error met, after everything that could be finished was.
void destroy(const std::vector<PtrT<Ko::Kest::Object>>& objects);

/// Enters (or replaces) the destroy function of a class; it serves the
/// subclasses without an entry of their own. An empty function gives the
/// class the built-in rules again. Not to be called while a destroy runs.
void regDestroy(const Ko::Kest::ClassInfo& cls, Destroy::Function fn);

} // namespace Ko::Tesu::Kest
