// What the object trees share whatever rows they are built on: which link
// fields get rows, how a drop request is read and its target field chosen,
// and in which order a setting reaches the rows.
#pragma once

#include <koKestGUI/ObjectIconDB.h>
#include <koKestGUI/ObjectTreeView.h>

#include <koKest/ClassFieldsMap.h>
#include <koKest/Field.h>
#include <koKest/Object.h>
#include <koKest/Path.h>
#include <koKest/ScopedConnection.h>
#include <koUtil/TryCatch.h>

#include <QtCore/QMimeData>
#include <QtCore/QString>
#include <QtGui/QDropEvent>
#include <QtWidgets/QWidget>

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

class QMimeData;

namespace Ko::Kest::GUI::detail {

using ObjList = std::vector<RefT<Object>>;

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

/// Aims a read drop request at its target row: a field row (`field`) takes
/// the objects into that field at `index`; an object row (`obj`, only while
/// field rows are hidden) into the first accepted field that `canDrop` takes,
/// at no particular index. False for other rows and when nothing takes them.
/// `rowPath` gives the target row's path.
bool aimDrop(ObjectDropData& data, std::size_t index, const Field* field, const Object* obj, bool hideFields,
             const std::function<Path()>& rowPath, const std::function<bool(const Field&)>& accepted,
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

/// What the object trees on the self-painting views (shared and owned rows)
/// do alike, over the view class V, which names the template a friend.
template <class V>
struct RowViews {
    /// Each row drops what it took from the old table before the new one is
    /// watched.
    static void setObjIconDB(V& v, const RefT<ObjectIconDB>& iconDB) {
        v.objIconDBConnection_.disconnect();
        v.walkRows(&V::VoidRow::onObjIconDB);
        v.objIconDB_ = iconDB;
        if (v.objIconDB_)
            v.objIconDBConnection_ = v.objIconDB_->sigDelete.connect(
                [&v](const SigVoidData& deleted) { v.onRefObjIconDBSigDelete(deleted); });
    }

    /// The drop rules, or the sigCanDrop handlers once one is connected
    /// (title names the view in error reports).
    static bool canDrop(V& v, const ObjectDropData& drop, const char* title) {
        if (v.sigCanDrop.getNumSlots() == 0) return canDropByRules(drop);
        bool result = false;
        tryCatch(title, [&] { v.sigCanDrop.emit(typename V::SigCanDropData(drop, result)); });
        return result;
    }

    /// Whether a drop at the target would be read and aimed; aim(row, index)
    /// moves a target off the root first and may refuse it.
    template <class Handle, class Aim>
    static bool onCanDrop(V& v, QDropEvent& event, Handle row, std::size_t index, Aim&& aim) {
        const QMimeData* mime = event.mimeData();
        if (!mime || event.proposedAction() == Qt::IgnoreAction) return false;
        if (!aim(row, index)) return false;
        ObjectDropData drop;
        return v.makeDropData(drop, *mime, event.proposedAction(), row, index);
    }

    /// The row of a top-level entry: an object's, a field's, else (and for
    /// an entry whose row cannot be made) a void row.
    static typename V::RowPtr entryRow(V& v, typename V::VoidRow& parent, Class* entry) {
        typename V::RowPtr row;
        if (auto* obj = dynamic_cast<Object*>(entry))
            row = v.makeRow(parent, *obj);
        else if (auto* field = dynamic_cast<Field*>(entry))
            row = v.makeRow(parent, *field);
        if (row) return row;
        return v.makeRow(parent);
    }

    /// Reads and aims the drop as onCanDrop does, then hands it to the
    /// sigDrop handlers.
    template <class Handle, class Aim>
    static void onDrop(V& v, QDropEvent& event, Handle row, std::size_t index, Aim&& aim, const char* title) {
        const QMimeData* mime = event.mimeData();
        if (!mime || event.dropAction() == Qt::IgnoreAction) return;
        ObjectDropData drop;
        bool done = aim(row, index) && v.makeDropData(drop, *mime, event.dropAction(), row, index);
        if (done) done = tryCatch(title, [&] { v.sigDrop.emit(typename V::SigDropData(drop)); });
        // A drop that was not carried out must not look done to its source: a
        // source that empties itself after a move would lose its link.
        if (!done) event.setDropAction(Qt::IgnoreAction);
    }
};

/// Watches a field row's field: a new value and the field's loss both call
/// changed.
template <class SetSignal, class LostSignal, class Changed>
void watchField(SetSignal& set, LostSignal& lost, ScopedConnection& setConnection, ScopedConnection& lostConnection,
                Changed changed) {
    setConnection = set.connect([changed](const typename SetSignal::Data&) { changed(); });
    lostConnection = lost.connect([changed](const typename LostSignal::Data&) { changed(); });
}

/// Calls changed with every field added to or removed from the object.
template <class Changed>
void watchFieldList(Object& obj, ScopedConnection& added, ScopedConnection& removed, Changed changed) {
    added = obj.sigAddField.connect([&obj, changed](const Object::SigAddFieldData& data) {
        if (data.index < obj.getNumFields()) changed(*obj.getField(data.index));
    });
    removed = obj.sigRemoveField.connect([changed](const Object::SigRemoveFieldData& data) { changed(*data.field); });
}

/// The tooltip over an object row: the text of the object's string field
/// `field`; empty without one.
QString tooltipOf(const Object* obj, const std::string& field);

/// The text an in-place rename starts from: the object's string field
/// `nameField`; false when there is none (the row is not editable).
bool nameOf(const Object* obj, const std::string& nameField, std::string& name);

/// Sets the object's name field to the confirmed text; `onVeto` gets the
/// error of a can-set handler that refused it, other errors are dropped.
void rename(Object* obj, const std::string& nameField, const std::string& text,
            const std::function<void(const Ko::Error&)>& onVeto);

/// Starts a drag of the objects: `dragObjs` and `dragCopies` (copies made
/// through one copy context) are withdrawn, refilled and published in the
/// new data. `title` names the view in error reports.
QMimeData* makeDragData(const std::vector<Object*>& objs, ObjList& dragObjs, ObjList& dragCopies,
                        const RefT<Exporter>& exporter, const char* title);

/// The fields of the object that get rows, in field order.
std::vector<Field*> acceptedFieldsOf(const Object& obj, const ClassFieldsMap& accepted);

/// The values of a pointer or reference list field (null where empty); no
/// values for another field.
std::vector<Object*> listValues(Field& field);

/// The path of a row under a field row whose path is `parent`: the last
/// field entry turned into a value, at `index` of a list field. Empty when
/// the parent's path is (the row is at the top level).
Path valuePath(Path parent, std::size_t index);

/// The path of a field row: its parent's path (a field row at the top level
/// starts at the field's owner) with the field appended; empty when the
/// parent's path is.
Path fieldRowPath(bool topLevel, const std::function<Path()>& parentPath, Field& field);

/// The top-level entries of a tree: objects, list fields or null, each
/// watched for its deletion, which removes it.
class TopEntries {
public:
    /// `changed` runs after every change of the list.
    explicit TopEntries(std::function<void()> changed) : changed_(std::move(changed)) {}
    const std::vector<Class*>& get() const { return entries_; }
    /// Lowers index to the number of entries; returns the index used.
    std::size_t add(Class* entry, std::size_t index);
    /// Nothing for an index at or past the number of entries.
    void remove(std::size_t index);
    void clear();

    /// The first row that `find(i)` gives for an entry at position i (below
    /// numRows) that is the path's root object, in order; none when none.
    template <class Find>
    auto findPathRow(const Path& path, std::size_t numRows, Find find) const -> decltype(find(std::size_t())) {
        const Class* root = path.getRootObj().getClass();
        for (std::size_t i = 0; root && i < entries_.size() && i < numRows; ++i)
            if (entries_[i] == root)
                if (auto found = find(i)) return found;
        return {};
    }

private:
    void onDeleted(const Class* entry);

    std::vector<Class*> entries_;
    std::vector<ScopedConnection> deleteConnections_;
    std::function<void()> changed_;
};

/// A row's old children by what they show, so that a rebuild reuses the rows
/// that still fit: rows showing one thing are taken in their old order, each
/// once; lost rows are never reused. The rows not taken die with the filing,
/// after the new list is in place. `VoidRow` gives isLost and getShown.
template <class VoidRow, class Ptr>
class FiledRows {
public:
    explicit FiledRows(std::vector<Ptr>&& old) {
        for (Ptr& row : old) {
            auto& v = static_cast<VoidRow&>(*row);
            if (!v.isLost()) map_.emplace(v.getShown(), std::move(row));
        }
    }
    /// The new children, one per item in order: a filed row showing it, else
    /// `make(item)`; items for which make gives no row are left out.
    template <class Item, class Make>
    std::vector<Ptr> rebuild(const std::vector<Item*>& items, Make make) {
        std::vector<Ptr> rows;
        rows.reserve(items.size());
        for (Item* item : items) {
            Ptr row = take(item);
            if (!row) row = make(item);
            if (row) rows.push_back(std::move(row));
        }
        return rows;
    }

private:
    Ptr take(const Class* shown) {
        auto it = map_.lower_bound(shown);
        if (it == map_.end() || it->first != shown) return Ptr();
        Ptr row = std::move(it->second);
        map_.erase(it);
        return row;
    }

    std::multimap<const Class*, Ptr> map_;
};

} // namespace Ko::Kest::GUI::detail
