// The built-in project-file importer.
#include <koTesuKest/io/TesuImporter.h>

#include <koTesuKest/automation/Operation.h>
#include <koTesuKest/edit/Move.h>
#include <koTesuKest/io/ProjectFile.h>
#include <koTesuKest/model/Object.h>
#include <koTesuKest/model/Project.h>

#include <koKest/MFieldT.h>
#include <koKest/XmlImporter.h>
#include <koUtil/LocText.h>

namespace Ko::Tesu::Kest {

// Offers the project format itself as an importer, which merges a project file into an open
// project. The file is loaded as a project of its own, then its objects are moved into the
// target's lists. Undo notes the list lengths beforehand, so that an exception during the move can
// cut the lists back.
const char* const xmlImporterName = "Ko::Tesu Project File";
// Ends with nullptr, the form hasFileExt() walks. Entries must be in lower case, because only the
// extension of the path is converted before the comparison.
const char* const xmlImporterFileExts[] = {"tesu", nullptr};
const char* const _XmlImporterTitle = "[Ko::Tesu::Kest::XmlImporterTitle]Ko::Tesu Project File";

namespace Tesu {

namespace {

using Objects = std::vector<RefT<Ko::Kest::Object>>;

Objects items(const Ko::Kest::MFieldPtrs& field) {
    Objects out;
    for (std::uint64_t i = 0; i < field.getNum(); ++i) out.emplace_back(field.get(i).get());
    return out;
}

Objects items(const Ko::Kest::MFieldRefs& field) {
    Objects out;
    for (std::uint64_t i = 0; i < field.getNum(); ++i) out.push_back(field.get(i));
    return out;
}

// Inserts everything with one replace() at the end that removes nothing.
void append(Ko::Kest::MFieldPtrs& field, const Objects& objects) {
    Ko::Kest::MFieldPtrs::Stored values;
    for (const auto& obj : objects) values.emplace_back(obj);
    field.replace(field.getNum(), 0, values);
}

// Cuts a list back to `num` entries: with 5 entries and num 3 it calls replace(3, 2, ...) with
// nothing to insert. A list that is not longer stays untouched.
template <class Field>
void truncate(Field& field, std::uint64_t num) {
    if (field.getNum() > num) field.replace(num, field.getNum() - num, typename Field::Stored());
}

// The lists of a project that a merge appends to, with their lengths before
// it, so that a failed merge can take back what it added.
class Undo {
public:
    // Must be built before the first object is moved, since the present lengths are what run()
    // goes back to.
    Undo(Project& project, std::initializer_list<Ko::Kest::MFieldPtrs*> fields) {
        for (Ko::Kest::MFieldPtrs* f : fields) ptrs_.emplace_back(f, f->getNum());
        for (Ko::Kest::MFieldRefs* f : owned(project)) refs_.emplace_back(f, f->getNum());
    }
    // The pointer lists are cut first, so that they do not name objects whose owning lists are cut
    // next. Those go in reverse order, from operations back to materials.
    void run() {
        for (auto& [field, num] : ptrs_) truncate(*field, num);
        for (auto it = refs_.rbegin(); it != refs_.rend(); ++it) truncate(*it->first, it->second);
    }
    // Serves both the merge and its undoing: a list missing here would be neither moved nor cut
    // back.
    static std::vector<Ko::Kest::MFieldRefs*> owned(Project& p) {
        return {&p.materials, &p.textures, &p.gStates, &p.bodyProtos, &p.bodies,  &p.joints,
                &p.objects,   &p.sensors,  &p.actions, &p.portDrvs,   &p.buffers, &p.operations};
    }

private:
    std::vector<std::pair<Ko::Kest::MFieldPtrs*, std::uint64_t>> ptrs_;
    std::vector<std::pair<Ko::Kest::MFieldRefs*, std::uint64_t>> refs_;
};

} // namespace

std::string Importer::getTitle() const { return getLocText(_XmlImporterTitle); }

RefT<Ko::Tesu::Kest::Importer::Context> Importer::open() {
    return RefT<Ko::Tesu::Kest::Importer::Context>(new Context(*this));
}

void Importer::Context::load(const std::string& path, Project& project, const PtrT<Ko::Kest::Field>& at,
                             ErrorManager& errorManager, Progress& progress) {
    // Holds because open() creates the context with its own Importer.
    auto& importer = static_cast<Importer&>(getImporter());
    RefT<Project> loaded = Ko::Tesu::Kest::load(importer.getXmlImporter(), path, errorManager, progress);
    if (!loaded) return;

    Ko::Kest::MFieldPtrs* resources = &project.resources;
    Ko::Kest::MFieldPtrs* products = &project.products;
    Ko::Kest::MFieldPtrs* processes = &project.processes;
    // `at` can redirect one kind of item: the children of an object with role 1 take the
    // resources, those with role 2 the products, and the operations of a process take the
    // processes. The other kinds, or all of them if `at` is null or another field, go to the
    // top-level lists.
    if (Ko::Kest::Field* field = at.get()) {
        if (auto* obj = dynamic_cast<Object*>(&field->getObj()); obj && field == &obj->children) {
            if (obj->role.get() == 1) resources = &obj->children;
            if (obj->role.get() == 2) products = &obj->children;
        } else if (auto* process = dynamic_cast<Process*>(&field->getObj()); process && field == &process->operations) {
            processes = &process->operations;
        }
    }

    // The objects are moved, not copied: they keep their identity and their
    // links among each other. A failure half-way takes back what was added
    // (the loaded project is dropped, and with it what was taken back): the
    // target stays as it was.
    RefT<Project> target(&project);
    Undo undo(project, {resources, products, processes});
    // One map and one list of actions serve all the moves below, as objects from different lists
    // may be linked.
    CopyPtrMap map;
    DeferredActions actions;
    try {
        append(*resources, move(items(loaded->resources), target, map, actions));
        append(*products, move(items(loaded->products), target, map, actions));
        append(*processes, move(items(loaded->processes), target, map, actions));
        // The result is dropped, unlike above: move() itself puts the objects into the owning
        // lists of the target.
        for (Ko::Kest::MFieldRefs* list : Undo::owned(*loaded)) move(items(*list), target, map, actions);
    } catch (...) {
        undo.run();
        throw;
    }
    // Run only when all objects are in place; from here on nothing is taken back.
    for (const auto& action : actions) action();
}

} // namespace Tesu
} // namespace Ko::Tesu::Kest
