// What the object trees share whatever rows they are built on: which link
// fields get rows, how a drop request is read and its target field chosen,
// and in which order a setting reaches the rows.
#pragma once

#include <koKestGUI/ObjectTreeView.h>

#include <koKest/ClassFieldsMap.h>
#include <koKest/Field.h>
#include <koKest/Object.h>

#include <QtWidgets/QWidget>

#include <functional>
#include <utility>
#include <vector>

class QMimeData;

namespace Ko::Kest::GUI::detail {

/// A pointer, reference or list field of them that the map selects; every
/// such field while the map is empty.
bool isAcceptedLink(const ClassFieldsMap& accepted, const Field& field);

/// Starts a drop request: the action, the objects of the reference formats
/// or, when neither was readable and there is an importer, those read from
/// the XML format. False when that XML read fails.
bool readDropObjs(ObjectDropData& data, const QMimeData& mime, Qt::DropAction action,
                  const RefT<Xml::Importer>& importer);

/// The target among the object's accepted fields, in field order: the first
/// one `canDrop` takes, which goes to data.fieldPath (data.path is the
/// object's path). False when none does.
bool chooseField(ObjectDropData& data, const Object& obj, const std::function<bool(const Field&)>& accepted,
                 const std::function<bool(const ObjectDropData&)>& canDrop);

/// The drop rules for data.fieldPath's last field; false for a path that
/// names no field.
bool canDropByRules(const ObjectDropData& data);

/// Calls f on the root, then on every row below it depth first, a row
/// before its children, with the widget's updates off. `children(row)`
/// gives a row's children as pointer-like elements. Rows run on an explicit
/// stack: object graphs may be deep.
template <class Row, class Children, class F>
void walkRows(QWidget& widget, Row& root, Children children, F f) {
    const bool updates = widget.updatesEnabled();
    if (updates) widget.setUpdatesEnabled(false);
    std::vector<Row*> stack{&root};
    while (!stack.empty()) {
        Row& row = *stack.back();
        stack.pop_back();
        f(row);
        const auto& list = children(row);
        for (auto it = list.rbegin(); it != list.rend(); ++it) stack.push_back(&**it);
    }
    if (updates) widget.setUpdatesEnabled(true);
}

} // namespace Ko::Kest::GUI::detail
