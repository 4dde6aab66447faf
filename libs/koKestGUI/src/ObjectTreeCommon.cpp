// What the object trees share whatever rows they are built on.
#include "ObjectTreeCommon.h"

#include <koKestGUI/DropRules.h>
#include <koKestGUI/ObjectMimeData.h>

#include <koKest/FieldT.h>
#include <koKest/MFieldT.h>
#include <koKest/XmlExporter.h>
#include <koKest/XmlImporter.h>
#include <koUtil/TryCatch.h>

#include <QtCore/QMimeData>

#include <algorithm>
#include <memory>

namespace Ko::Kest::GUI::detail {

// Holds the steps of the object trees that do not depend on the kind of row. For a drop,
// readDropObjs fills the object lists, then aimDrop sets the index and paths and, for an object
// row, has chooseField try the accepted fields, with a canDrop callback deciding. For a drag,
// makeDragData fills and publishes two lists that the caller keeps. The path functions turn a
// field row's path into that of its values. TopEntries keeps the entries and their deletion
// connections in two vectors that must match index for index.
bool isAcceptedLink(const ClassFieldsMap& accepted, const Field& field) {
    switch (field.getType()) {
        case Field::TypePtr:
        case Field::TypeRef:
        case Field::TypePtrs:
        case Field::TypeRefs: return accepted.empty() || accepted.matches(field);
        default: return false;
    }
}

bool readDropObjs(ObjectDropData& data, const QMimeData& mime, Qt::DropAction action,
                  const RefT<Xml::Importer>& importer) {
    data.dropAction = action;
    data.xml = false;
    // Both reads run even if the first succeeds, since a drag may carry the objects and their
    // copies side by side.
    const bool refs = GUI::getFromMimeData(mime, data.objs);
    const bool copies = getCopyFromMimeData(mime, data.copyObjs);
    // One readable reference format is enough to skip the XML. Without an importer the result is
    // true even when nothing was read, so the refusal is left to the later canDrop check.
    if (refs || copies || !importer) return true;
    data.xml = GUI::getFromMimeData(mime, *importer, data.objs);
    return data.xml;
}

bool chooseField(ObjectDropData& data, const Object& obj, const std::function<bool(const Field&)>& accepted,
                 const std::function<bool(const ObjectDropData&)>& canDrop) {
    for (const RefT<Field>& field : obj.getFields()) {
        if (!accepted(*field)) continue;
        // Each try starts again from the object's path, or the fields refused before would pile up
        // in it. If none is taken, fieldPath still names the last one tried.
        data.fieldPath = data.path;
        data.fieldPath.pushField(*field);
        if (canDrop(data)) return true;
    }
    return false;
}

bool aimDrop(ObjectDropData& data, std::size_t index, const Field* field, const Object* obj, bool hideFields,
             const std::function<Path()>& rowPath, const std::function<bool(const Field&)>& accepted,
             const std::function<bool(const ObjectDropData&)>& canDrop) {
    data.index = data.fieldIndex = index;
    if (field) {
        data.path = data.fieldPath = rowPath();
        return canDrop(data);
    }
    if (!obj || !hideFields) return false;
    data.path = rowPath();
    // The largest size_t stands for no particular index in the field; data.index still holds the
    // row's index.
    data.fieldIndex = std::size_t(-1);
    return chooseField(data, *obj, accepted, canDrop);
}

bool canDropByRules(const ObjectDropData& data) {
    // These checks come first because getLast below needs an entry, and that entry has to be a
    // field.
    if (data.fieldPath.getType() != Path::TypeField || data.fieldPath.getNum() == 0) return false;
    const RefT<Field> field(data.fieldPath.getLast().field);
    return canDrop(data.dropAction, data.objs, field, data.fieldIndex);
}

QString tooltipOf(const Object* obj, const std::string& field) {
    if (!obj || field.empty()) return QString();
    const PtrT<FieldString> text = obj->findField<FieldString>(field);
    return text ? QString::fromStdString(text->get()) : QString();
}

bool nameOf(const Object* obj, const std::string& nameField, std::string& name) {
    if (!obj || nameField.empty()) return false;
    const PtrT<FieldString> field = obj->findField<FieldString>(nameField);
    // On each false return name is left as it was.
    if (!field) return false;
    name = field->get();
    return true;
}

void rename(Object* obj, const std::string& nameField, const std::string& text,
            const std::function<void(const Ko::Error&)>& onVeto) {
    if (!obj || nameField.empty()) return;
    const PtrT<FieldString> field = obj->findField<FieldString>(nameField);
    if (!field) return;
    try {
        // The set may throw when a handler refuses the text; the field's own signals, not this
        // function, tell the rows of a new value.
        field->set(text);
    } catch (const Ko::Error& error) {
        onVeto(error);
    } catch (...) {
        // Only vetoes are reported.
    }
}

QMimeData* makeDragData(const std::vector<Object*>& objs, ObjList& dragObjs, ObjList& dragCopies,
                        const RefT<Exporter>& exporter, const char* title) {
    // The lists keep their addresses: readers of the last drag's handles
    // must not find the new lists under them.
    withdrawObjs(dragObjs);
    withdrawObjs(dragCopies);
    dragObjs.clear();
    dragCopies.clear();
    // Turns the bare pointers into references, which dragObjs holds after this call, so that the
    // published list can be read during the drag.
    for (Object* obj : objs) dragObjs.emplace_back(obj);
    auto mime = std::make_unique<QMimeData>();
    // A can-change slot may refuse while the copies are linked, and the
    // exporter may raise: the drag then carries what could be written.
    tryCatch(title, [&] { dragCopies = makeObjCopies(dragObjs); });
    // This runs even if copying failed above. dragCopies is then still empty and is published as
    // an empty list.
    tryCatch(title, [&] { addFormats(*mime, exporter, &dragObjs, &dragCopies); });
    return mime.release();
}

std::vector<Field*> acceptedFieldsOf(const Object& obj, const ClassFieldsMap& accepted) {
    std::vector<Field*> fields;
    for (const RefT<Field>& field : obj.getFields())
        if (isAcceptedLink(accepted, *field)) fields.push_back(field.get());
    return fields;
}

std::vector<Object*> listValues(Field& field) {
    auto values = [](auto& list) {
        std::vector<Object*> objs;
        objs.reserve(list.getNum());
        // Empty values stay in the list as null, so that positions here equal the indexes in the
        // field that valuePath needs.
        for (const auto& value : list.get()) objs.push_back(value.get());
        return objs;
    };
    if (auto* ptrs = dynamic_cast<MFieldPtrs*>(&field)) return values(*ptrs);
    if (auto* refs = dynamic_cast<MFieldRefs*>(&field)) return values(*refs);
    return {};
}

Path valuePath(Path path, std::size_t index) {
    if (path.getNum() == 0) return path;
    // The field is fetched before pop takes its entry off the path, as it is pushed again below as
    // a value.
    Field* field = path.getLast().field.get();
    path.pop();
    if (!field) return Path();
    // Only a list field uses the index: with 2, a path ending in the list field ends in its value
    // 2 instead. A single field has one value, so the index is ignored.
    if (auto* multi = dynamic_cast<MField*>(field))
        path.pushValue(*multi, index);
    else
        path.pushValue(*field);
    return path;
}

Path fieldRowPath(bool topLevel, const std::function<Path()>& parentPath, Field& field) {
    Path path;
    if (!topLevel) {
        path = parentPath();
        // Without this return the field would go onto an empty path, and the row would pass for
        // one at the top level.
        if (!path.getRootObj()) return Path();
    }
    path.pushField(field);
    return path;
}

std::size_t TopEntries::add(Class* entry, std::size_t index) {
    // An index past the end appends: with 3 entries, 10 becomes 3.
    index = std::min(index, entries_.size());
    entries_.insert(entries_.begin() + std::ptrdiff_t(index), entry);
    // A null entry gets an empty connection too, which keeps both vectors aligned.
    deleteConnections_.emplace(deleteConnections_.begin() + std::ptrdiff_t(index));
    // The handler reads nothing of the dying entry: it only compares it.
    if (entry)
        deleteConnections_[index] = entry->sigDelete.connect([this, entry](const SigVoidData&) { onDeleted(entry); });
    // The callback comes last, when both vectors agree again, since it may read the entries.
    changed_();
    return index;
}

void TopEntries::onDeleted(const Class* entry) {
    auto it = std::find(entries_.begin(), entries_.end(), entry);
    if (it != entries_.end()) remove(std::size_t(it - entries_.begin()));
}

void TopEntries::remove(std::size_t index) {
    if (index >= entries_.size()) return;
    // Dropping the connection with its entry keeps a later deletion of that object from calling
    // back for an entry that has left the list.
    deleteConnections_.erase(deleteConnections_.begin() + std::ptrdiff_t(index));
    entries_.erase(entries_.begin() + std::ptrdiff_t(index));
    changed_();
}

void TopEntries::clear() {
    deleteConnections_.clear();
    entries_.clear();
    // Runs even if the list was already empty, unlike remove, which stays silent for an index out
    // of range.
    changed_();
}

} // namespace Ko::Kest::GUI::detail
