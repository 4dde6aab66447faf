// One pointer map serves all three lists, so links between the entry's
// resources, products and processes point at the copies.
#include <koTesuKest/edit/ImportLibEntry.h>

#include <koTesuKest/automation/Operation.h>
#include <koTesuKest/edit/Copy.h>
#include <koTesuKest/model/LibraryTree.h>
#include <koTesuKest/model/Project.h>

namespace Ko::Tesu::Kest {

// Each destination may be null; its group then goes to the project's own list of that kind.
void importLibEntry(Project& project, const LibEntry& entry, PtrT<Ko::Kest::MFieldT<Ko::Kest::FieldTypePtrs>> resources,
                    PtrT<Ko::Kest::MFieldT<Ko::Kest::FieldTypePtrs>> products,
                    PtrT<Ko::Kest::MFieldT<Ko::Kest::FieldTypePtrs>> processes) {
    using PtrList = Ko::Kest::MFieldT<Ko::Kest::FieldTypePtrs>;
    // Map and actions live across all three groups: a resource copied in the first is found again
    // when a process of the last refers to it.
    CopyPtrMap map;
    DeferredActions actions;
    const RefT<Project> target(&project);
    const struct {
        PtrT<PtrList> dest;
        const char* projectField;
        const PtrList& from;
    } groups[] = {
        {resources, Project::FieldResources, entry.resources},
        {products, Project::FieldProducts, entry.products},
        {processes, Project::FieldProcesses, entry.processes},
    };
    for (const auto& g : groups) {
        PtrT<PtrList> dest = g.dest ? g.dest : project.findField<PtrList>(g.projectField);
        const std::vector<RefT<Ko::Kest::Object>> objs(g.from.get().begin(), g.from.get().end());
        const std::vector<RefT<Ko::Kest::Object>> copies = copyObjects(objs, target, map, actions);
        // Inserts all copies at the end of the list in one change.
        if (dest && !copies.empty())
            dest->replace(dest->getNum(), 0, std::vector<PtrT<Ko::Kest::Object>>(copies.begin(), copies.end()));
    }
    // Run only after the last group, so that an action queued while copying resources finds the
    // copies of products and processes in place.
    for (const auto& action : actions) action();
}

} // namespace Ko::Tesu::Kest
