// The built-in project-file importer.
#include <koTesuKest/model/TesuImporter.h>

#include <koTesuKest/automation/Operation.h>
#include <koTesuKest/edit/Copy.h>
#include <koTesuKest/model/Object.h>
#include <koTesuKest/model/Project.h>
#include <koTesuKest/model/ProjectFile.h>

#include <koKest/MFieldT.h>
#include <koKest/XmlImporter.h>
#include <koUtil/LocText.h>

namespace Ko::Tesu::Kest {

const char* const xmlImporterName = "Ko::Tesu Project File";
// The list ends with a null pointer, so it can be walked without a separate count.
const char* const xmlImporterFileExts[] = {"tesu", nullptr};
const char* const _XmlImporterTitle = "[Ko::Tesu::Kest::XmlImporterTitle]Ko::Tesu Project File";

namespace Tesu {

namespace {

using Objects = std::vector<RefT<Ko::Kest::Object>>;

// Takes a snapshot that holds its own references, so the caller can work on the list independently
// of the field it came from.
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

// Inserts the whole batch at the end with one replace that removes nothing, so existing entries
// keep their places and the field is written once rather than once per object.
void append(Ko::Kest::MFieldPtrs& field, const Objects& objects) {
    Ko::Kest::MFieldPtrs::Stored values;
    for (const auto& obj : objects) values.emplace_back(obj);
    field.replace(field.getNum(), 0, values);
}

} // namespace

std::string Importer::getTitle() const { return getLocText(_XmlImporterTitle); }

RefT<Ko::Tesu::Kest::Importer::Context> Importer::open() {
    return RefT<Ko::Tesu::Kest::Importer::Context>(new Context(*this));
}

void Importer::Context::load(const std::string& path, Project& project, const PtrT<Ko::Kest::Field>& at,
                             ErrorManager& errorManager, Progress& progress) {
    auto& importer = static_cast<Importer&>(getImporter());
    RefT<Project> loaded = Ko::Tesu::Kest::load(importer.getXmlImporter(), path, errorManager, progress);
    // Nothing in the target project has been touched at this point, so a failed load leaves it as
    // it was.
    if (!loaded) return;

    // The project's own lists are the default destinations. The code below can redirect at most
    // one of them, and the other two keep their defaults.
    Ko::Kest::MFieldPtrs* resources = &project.resources;
    Ko::Kest::MFieldPtrs* products = &project.products;
    Ko::Kest::MFieldPtrs* processes = &project.processes;
    if (Ko::Kest::Field* field = at.get()) {
        // The address comparison makes sure that the given field is the child list itself. Another
        // field of the same object redirects nothing, and neither does a role other than 1 or 2.
        if (auto* obj = dynamic_cast<Object*>(&field->getObj()); obj && field == &obj->children) {
            if (obj->role.get() == 1) resources = &obj->children;
            if (obj->role.get() == 2) products = &obj->children;
        } else if (auto* process = dynamic_cast<Process*>(&field->getObj()); process && field == &process->operations) {
            processes = &process->operations;
        }
    }

    // The loaded project is dropped at the end, so bringing its objects over
    // as copies is the same as moving them.
    RefT<Project> target(&project);
    // One map and one action list serve all the copy calls, so objects from different lists are
    // handled as parts of a single copy.
    CopyPtrMap map;
    DeferredActions actions;
    append(*resources, copyObjects(items(loaded->resources), target, map, actions));
    append(*products, copyObjects(items(loaded->products), target, map, actions));
    append(*processes, copyObjects(items(loaded->processes), target, map, actions));
    const Ko::Kest::MFieldRefs* owned[] = {&loaded->materials,  &loaded->textures, &loaded->gStates,
                                           &loaded->bodyProtos, &loaded->bodies,   &loaded->joints,
                                           &loaded->objects,    &loaded->sensors,  &loaded->actions,
                                           &loaded->portDrvs,   &loaded->buffers,  &loaded->operations};
    // The returned copies are not appended here. These calls rely on the target project and the
    // shared map and action list.
    for (const Ko::Kest::MFieldRefs* list : owned) copyObjects(items(*list), target, map, actions);
    // Runs after the last list is copied. Inside the loop, an action could run before the objects
    // of a later list have their copies.
    for (const auto& action : actions) action();
}

} // namespace Tesu
} // namespace Ko::Tesu::Kest
