// What the object trees share whatever rows they are built on.
#include "ObjectTreeCommon.h"

#include <koKestGUI/DropRules.h>
#include <koKestGUI/ObjectMimeData.h>

#include <koKest/XmlImporter.h>

namespace Ko::Kest::GUI::detail {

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
    const bool refs = GUI::getFromMimeData(mime, data.objs);
    const bool copies = getCopyFromMimeData(mime, data.copyObjs);
    if (refs || copies || !importer) return true;
    data.xml = GUI::getFromMimeData(mime, *importer, data.objs);
    return data.xml;
}

bool chooseField(ObjectDropData& data, const Object& obj, const std::function<bool(const Field&)>& accepted,
                 const std::function<bool(const ObjectDropData&)>& canDrop) {
    for (const RefT<Field>& field : obj.getFields()) {
        if (!accepted(*field)) continue;
        data.fieldPath = data.path;
        data.fieldPath.pushField(*field);
        if (canDrop(data)) return true;
    }
    return false;
}

bool canDropByRules(const ObjectDropData& data) {
    if (data.fieldPath.getType() != Path::TypeField || data.fieldPath.getNum() == 0) return false;
    const RefT<Field> field(data.fieldPath.getLast().field);
    return canDrop(data.dropAction, data.objs, field, data.fieldIndex);
}

} // namespace Ko::Kest::GUI::detail
