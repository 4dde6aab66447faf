// The first object tree model: Qt's item model over the rows, settings,
// entries, paths, drags and drops.
#include <koKestGUI/itemmodel/ObjectTreeModel.h>

#include "../ObjectTreeCommon.h"

#include <koKestGUI/DropRules.h>
#include <koKestGUI/ObjectIconDB.h>
#include <koKestGUI/ObjectMimeData.h>

#include <koKest/XmlExporter.h>
#include <koKest/XmlImporter.h>
#include <koUtil/TryCatch.h>

#include <QtCore/QMimeData>

#include <memory>
#include <utility>

namespace Ko::Kest::GUI {

// Label of an object row whose object is null or gone; ObjectRow::getText() passes it through
// getLocText() before showing it.
const char* const _ObjectTreeModelRowLabelObj0 = "[Ko::Kest::GUI::ObjectTreeModelRowLabelObj0]void";

namespace V1 {

ObjectTreeModel::ObjectTreeModel(const RefT<Exporter>& xmlExporter, const RefT<Xml::Importer>& xmlImporter)
    : xmlExporter_(xmlExporter), xmlImporter_(xmlImporter) {
    // The root must be in place before endResetModel(), because views then ask for the one
    // top-level item at once.
    beginResetModel();
    root_ = RefT<Root>(new Root(this));
    endResetModel();
}

ObjectTreeModel::~ObjectTreeModel() {
    // The slot captures this, so it must be cut before the model goes: the icon database may live
    // longer.
    objIconDBConnection_.disconnect();
    // The drag formats name these lists until they are withdrawn.
    withdrawObjs(dragCopies_);
    withdrawObjs(dragObjs_);
    dragCopies_.clear();
    dragObjs_.clear();
    // The rows leave liveRows as they go, so they go first.
    root_ = RefT<Root>();
}

// Indexes and rows

QModelIndex ObjectTreeModel::getIndex(const Row& row) const {
    // The root is a visible item itself: it stands at row 0 under the invalid index, and the
    // entries are its children.
    if (&row == root_.get()) return createIndex(0, 0, root_.get());
    const Row* parent = row.getParent().get();
    if (!parent) return QModelIndex();
    const std::size_t p = parent->getChildIndex(&row);
    // getChildIndex() answers the number of children for a row that is not in the list yet. A row
    // that is being prepared for insertion thus has an invalid index, and setNumChildren() tells
    // Qt nothing about it.
    if (p >= parent->getChildren().size()) return QModelIndex();
    return createIndex(int(p), 0, const_cast<Row*>(&row));
}

QModelIndex ObjectTreeModel::getIndex(ObjectRow* row) const { return getIndex(static_cast<const Row&>(*row)); }

// Turns an index into its row, or null for a stale or foreign one. Qt and the views may keep an
// index after its row is gone, so the internal pointer is only compared, not followed, until it is
// known to belong to a living row.
ObjectTreeModel::Row* ObjectTreeModel::liveRow(const QModelIndex& index) const {
    if (index.row() < 0 || index.column() < 0 || !index.model()) return nullptr;
    auto* row = static_cast<Row*>(index.internalPointer());
    // Views walk the children of one row: the last row found, and its
    // children compared by address, answer without the set.
    if (row == lastLive_) return row;
    const std::size_t r = std::size_t(index.row());
    // A hit here leaves lastLive_ on the parent, so the next sibling is found the same way. The
    // bounds check is needed because the index may be older than the current child list.
    if (lastLive_ && r < lastLive_->getChildren().size() && lastLive_->getChildren()[r].get() == row) return row;
    if (!liveRows_.count(row)) return nullptr;
    lastLive_ = row;
    return row;
}

RefT<ObjectTreeModel::Row> ObjectTreeModel::getRow(const QModelIndex& index) const { return RefT<Row>(liveRow(index)); }

QModelIndex ObjectTreeModel::index(int row, int column, const QModelIndex& parent) const {
    if (column != 0) return QModelIndex();
    if (!parent.isValid()) return createIndex(0, 0, root_.get());
    // A stale parent gives null here and so an invalid index, as does a row number outside the
    // children made so far.
    const Row* up = liveRow(parent);
    if (!up || row < 0 || std::size_t(row) >= up->getChildren().size()) return QModelIndex();
    return createIndex(row, 0, up->getChildren()[std::size_t(row)].get());
}

QModelIndex ObjectTreeModel::parent(const QModelIndex& index) const {
    const Row* row = liveRow(index);
    if (!row || row == root_.get()) return QModelIndex();
    const Row* up = row->getParent().get();
    return up ? getIndex(*up) : QModelIndex();
}

int ObjectTreeModel::rowCount(const QModelIndex& parent) const {
    if (!parent.isValid()) return 1;
    const Row* row = liveRow(parent);
    // Counts only the rows already made. A row whose children are still to be fetched answers 0
    // here but true in hasChildren(), which makes a view offer to expand it.
    return row ? int(row->getChildren().size()) : 0;
}

int ObjectTreeModel::columnCount(const QModelIndex&) const { return 1; }

bool ObjectTreeModel::hasChildren(const QModelIndex& parent) const {
    if (!parent.isValid()) return true;
    const Row* row = liveRow(parent);
    return row && row->getNumChildren() != 0;
}

QVariant ObjectTreeModel::data(const QModelIndex& index, int role) const {
    const Row* row = liveRow(index);
    if (!row) return QVariant();
    switch (role) {
        case Qt::DisplayRole: return QString::fromStdString(row->getText());
        case Qt::DecorationRole: return row->getIcon();
        case Qt::ToolTipRole: return QString::fromStdString(row->getTooltip());
        default: return QVariant();
    }
}

// Qt's default mimeData(), canDropMimeData() and dropMimeData() consult this list; all three are
// overridden below and look at the data themselves.
QStringList ObjectTreeModel::mimeTypes() const { return QStringList(); }

Qt::DropActions ObjectTreeModel::supportedDragActions() const {
    return Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
}

void ObjectTreeModel::fetchMore(const QModelIndex& parent) {
    if (!parent.isValid()) {
        root_->fetch(false);
        return;
    }
    // The owning reference keeps the row alive through its own fetch, whose signals may reach
    // handlers that change the tree.
    if (const RefT<Row> row = getRow(parent)) row->fetch(true);
}

bool ObjectTreeModel::canFetchMore(const QModelIndex& parent) const {
    if (!parent.isValid()) return false;
    const Row* row = liveRow(parent);
    // True while children are counted but not made. A row with three linked objects starts with a
    // count of 3 and no rows; after fetch(true) both numbers are 3 and nothing is left to fetch.
    return row && row->getNumChildren() != 0 && row->getNumChildren() != row->getChildren().size();
}

Qt::ItemFlags ObjectTreeModel::flags(const QModelIndex& index) const {
    const Row* row = liveRow(index);
    return row ? row->getFlags() : Qt::NoItemFlags;
}

// Settings

void ObjectTreeModel::setObjIconDB(const RefT<ObjectIconDB>& iconDB) {
    // No row is added or removed, but every icon may change. The layout signals make views ask
    // again without a dataChanged for each row; the label and tooltip settings below do the same.
    Q_EMIT layoutAboutToBeChanged();
    objIconDBConnection_.disconnect();
    refObjIconDB_ = iconDB;
    if (refObjIconDB_)
        objIconDBConnection_ =
            refObjIconDB_->sigDelete.connect([this](const SigVoidData& deleted) { onRefObjIconDBSigDelete(deleted); });
    Q_EMIT layoutChanged();
}

// Called while the database is being deleted: dropping the reference makes getIcon() answer an
// empty value from then on.
void ObjectTreeModel::onRefObjIconDBSigDelete(const SigVoidData&) { setObjIconDB(RefT<ObjectIconDB>()); }

void ObjectTreeModel::setFieldName(const std::string& name) {
    if (name == fieldName_) return;
    Q_EMIT layoutAboutToBeChanged();
    fieldName_ = name;
    Q_EMIT layoutChanged();
}

void ObjectTreeModel::setTypeName(bool typeName) {
    if (typeName == typeName_) return;
    Q_EMIT layoutAboutToBeChanged();
    typeName_ = typeName;
    Q_EMIT layoutChanged();
}

void ObjectTreeModel::setFieldTooltip(const std::string& name) {
    if (name == fieldTooltip_) return;
    Q_EMIT layoutAboutToBeChanged();
    fieldTooltip_ = name;
    Q_EMIT layoutChanged();
}

void ObjectTreeModel::addAcceptedField(const std::string& className, const std::string& fieldName) {
    // The accepted fields decide which child rows exist, so rows are fetched anew, but only if
    // add() reports a change.
    if (acceptedFields_.add(className, fieldName)) refetchAll();
}

void ObjectTreeModel::removeAcceptedField(const std::string& className, const std::string& fieldName) {
    if (acceptedFields_.remove(className, fieldName)) refetchAll();
}

bool ObjectTreeModel::isAccepted(const PtrT<Field>& field) const {
    return field && detail::isAcceptedLink(acceptedFields_, *field);
}

void ObjectTreeModel::hideFields(bool hide) {
    if (hide == fieldsHidden_) return;
    fieldsHidden_ = hide;
    // Object rows now want children of the other kind. A fetched row inserts the new ones in
    // front, and setNumChildren() then cuts the old ones that were pushed behind them.
    refetchAll();
}

template <class F>
void ObjectTreeModel::forAllRows(const RefT<Row>& row, F f) {
    // Object graphs may be deep: no recursion. The stack holds owning
    // references, so a row that a fetch drops is still safe to visit.
    std::vector<RefT<Row>> stack{row};
    while (!stack.empty()) {
        RefT<Row> next = std::move(stack.back());
        stack.pop_back();
        // Called before the children are read, so rows that f makes are visited too and rows it
        // removes are not.
        f(*next);
        const Row::Children& children = next->getChildren();
        // Pushed in reverse so that the first child is popped next: rows are visited in the order
        // in which the tree shows them.
        for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(*it);
    }
}

void ObjectTreeModel::refetchAll() {
    root_->fetch(false);
    // A copy, because fetching emits row signals and their handlers may change the root's own list
    // during the loop.
    const Row::Children top = root_->getChildren();
    for (const Row::Child& child : top) forAllRows(child, [](Row& row) { row.fetch(false); });
}

// Entries

std::size_t ObjectTreeModel::addRow(const PtrT<Object>& obj, std::size_t at) {
    // Objects and link fields share one entry list through their base Class. A position past the
    // end appends, and the position really used is returned.
    return root_->addEntry(PtrT<Class>(obj), at);
}

std::size_t ObjectTreeModel::addRow(FieldPtr& field, std::size_t at) {
    return root_->addEntry(PtrT<Class>(&field), at);
}

std::size_t ObjectTreeModel::addRow(FieldRef& field, std::size_t at) {
    return root_->addEntry(PtrT<Class>(&field), at);
}

std::size_t ObjectTreeModel::addRow(MFieldPtrs& field, std::size_t at) {
    return root_->addEntry(PtrT<Class>(&field), at);
}

std::size_t ObjectTreeModel::addRow(MFieldRefs& field, std::size_t at) {
    return root_->addEntry(PtrT<Class>(&field), at);
}

void ObjectTreeModel::addRows(const std::vector<PtrT<Object>>& objs, std::size_t at) { root_->addEntries(objs, at); }

void ObjectTreeModel::clear() {
    root_->clear();
    // Emitted after the root has emptied itself, so handlers find a tree without entries.
    sigClear.emit(SigVoidData());
}

void ObjectTreeModel::update() { root_->update(); }

// Reached when the root gets its first update mark. Nothing is fetched until update() is called,
// so many changes in between cost a single pass.
void ObjectTreeModel::requestUpdate() { sigUpdate.emit(SigVoidData()); }

// Rows and paths

RefT<ObjectTreeModel::FieldRow> ObjectTreeModel::newRow(const RefT<Field>& field, const PtrT<Row>& parent) {
    if (!field) return RefT<FieldRow>();
    const PtrT<Field> weak(field.get());
    switch (field->getType()) {
        case Field::TypePtr: return RefT<FieldRow>(new FieldPtrRow(this, parent, weak));
        case Field::TypeRef: return RefT<FieldRow>(new FieldRefRow(this, parent, weak));
        case Field::TypePtrs: return RefT<FieldRow>(new MFieldPtrRow(this, parent, weak));
        case Field::TypeRefs: return RefT<FieldRow>(new MFieldRefRow(this, parent, weak));
        default: return RefT<FieldRow>();
    }
}

QModelIndex ObjectTreeModel::makeIndex(const Path& path, bool make) {
    // With make set, unfetched rows along the path are fetched on the way. If no top row matches
    // the path's start, Root::findRow() answers the root itself, and so does the index.
    const PtrT<Row> row = root_->findRow(path, 0, make);
    return row ? getIndex(*row) : QModelIndex();
}

bool ObjectTreeModel::getPath(const PtrT<Row>& row, Path& path) const {
    path = Path();
    if (!row || row.get() == root_.get()) return false;
    // The call climbs to the root first; each level then adds its own step on the way back down.
    row->getPath(path, PtrT<Row>());
    return true;
}

bool ObjectTreeModel::getPath(const QModelIndex& index, Path& path) const {
    const RefT<Row> row = getRow(index);
    return getPath(PtrT<Row>(row.get()), path);
}

// Both members stay null for field rows, the root and stale indexes. The row may also be set while
// its object is already gone, so callers test both.
ObjectTreeModel::ObjRow ObjectTreeModel::getObjRow(const QModelIndex& index) const {
    ObjRow result;
    if (auto* row = dynamic_cast<ObjectRow*>(liveRow(index))) {
        result.row = row;
        result.obj = row->getObject();
    }
    return result;
}

// Drags and drops

QMimeData* ObjectTreeModel::mimeData(const QModelIndexList& indexes) const {
    // The lists keep their addresses: readers of the last drag's handles
    // must not find the new lists under them.
    withdrawObjs(dragObjs_);
    withdrawObjs(dragCopies_);
    dragObjs_.clear();
    dragCopies_.clear();
    for (const QModelIndex& index : indexes) {
        const ObjRow objRow = getObjRow(index);
        // Field rows and rows without an object add nothing to the drag.
        if (objRow.row && objRow.obj) dragObjs_.emplace_back(objRow.obj.get());
    }
    auto mime = std::make_unique<QMimeData>();
    // A can-change slot may refuse while the copies are linked, and the
    // exporter may raise: the drag then carries what could be written.
    tryCatch("Ko::Kest::GUI::V1::ObjectTreeModel::mimeData()", [&] { dragCopies_ = makeObjCopies(dragObjs_); });
    tryCatch("Ko::Kest::GUI::V1::ObjectTreeModel::mimeData()",
             [&] { addFormats(*mime, xmlExporter_, &dragObjs_, &dragCopies_); });
    // Ownership passes to the caller, as Qt expects of mimeData().
    return mime.release();
}

bool ObjectTreeModel::makeDropData(DropData& data, const QMimeData& mime, Qt::DropAction action, int row,
                                   const QModelIndex& parent) const {
    detail::ObjectDropData read;
    if (!detail::readDropObjs(read, mime, action, xmlImporter_)) return false;
    data.action = action;
    data.objs = std::move(read.objs);
    data.copyObjs = std::move(read.copyObjs);
    data.fromXml = read.xml;
    data.row = row;
    // Qt passes -1 for a drop on the item itself rather than between its children; the cast turns
    // that into the largest std::size_t, not a real position.
    data.index = std::size_t(std::ptrdiff_t(row));
    const RefT<Row> target = getRow(parent);
    if (!target) return false;
    // The same rows that set ItemIsDropEnabled in getFlags(): field rows, and object rows only
    // while fields are hidden. A drop on the root is refused.
    if (dynamic_cast<FieldRow*>(target.get()) || (fieldsHidden_ && dynamic_cast<ObjectRow*>(target.get())))
        return getPath(PtrT<Row>(target.get()), data.rowPath);
    return false;
}

bool ObjectTreeModel::canDrop(const DropData& data) const {
    // Connected slots replace the built-in rule altogether. The result starts as false, so a drop
    // that no slot accepts is refused.
    if (sigCanDrop.getNumSlots() != 0) {
        bool result = false;
        tryCatch("Ko::Kest::GUI::V1::ObjectTreeModel::canDrop()",
                 [&] { sigCanDrop.emit(SigCanDropData(data, result)); });
        return result;
    }
    if (data.fieldPath.getType() != Path::TypeField || data.fieldPath.getNum() == 0) return false;
    const RefT<Field> field(data.fieldPath.getLast().field);
    return GUI::canDrop(data.action, data.objs, field, data.index);
}

bool ObjectTreeModel::chooseDrop(DropData& data, const QMimeData* mime, Qt::DropAction action, int row,
                                 const QModelIndex& parent) const {
    if (!mime || !makeDropData(data, *mime, action, row, parent)) return false;
    const RefT<Row> target = getRow(parent);
    if (dynamic_cast<FieldRow*>(target.get())) {
        // A field row names its field itself, so the path of the row is already the field path and
        // the index needs no shift.
        data.fieldPath = data.rowPath;
        return canDrop(data);
    }
    auto* objRow = dynamic_cast<ObjectRow*>(target.get());
    const RefT<Object> obj = objRow ? RefT<Object>(objRow->getObject()) : RefT<Object>();
    if (!obj) return false;
    // The accepted fields lie end to end: a field of h values covers the
    // positions s to s + h, its last one meaning after its last value.
    std::size_t start = 0;
    for (const RefT<Field>& field : obj->getFields()) {
        if (!isAccepted(PtrT<Field>(field.get()))) continue;
        data.fieldPath = data.rowPath;
        data.fieldPath.pushField(*field);
        // For a drop on the object itself the accepted fields are asked in order, and the first
        // that takes the drop wins.
        if (row < 0) {
            if (canDrop(data)) return true;
            continue;
        }
        const bool multi = field->getType() == Field::TypePtrs || field->getType() == Field::TypeRefs;
        const std::size_t size = multi ? std::size_t(static_cast<const MField&>(*field).getNum()) : 1;
        // start only grows, so no later field can cover this position either.
        if (std::size_t(row) < start) return false;
        // Position within this field. With a list of two values followed by a single link, row 2
        // is first tried as index 2, the end of the list; if that is refused, start becomes 2 and
        // the single link is asked with index 0.
        data.index = std::size_t(row) - start;
        if (data.index <= size && canDrop(data)) return true;
        start += size;
    }
    return false;
}

bool ObjectTreeModel::canDropMimeData(const QMimeData* mime, Qt::DropAction action, int row, int,
                                      const QModelIndex& parent) const {
    DropData data;
    return chooseDrop(data, mime, action, row, parent);
}

bool ObjectTreeModel::dropMimeData(const QMimeData* mime, Qt::DropAction action, int row, int,
                                   const QModelIndex& parent) {
    DropData data;
    // The target is worked out again from the arguments; nothing is kept from canDropMimeData().
    if (!chooseDrop(data, mime, action, row, parent)) return false;
    // The model changes no link itself. That is left to the slots of sigDrop, and the rows follow
    // through the signals of the changed fields.
    return tryCatch("Ko::Kest::GUI::V1::ObjectTreeModel::dropMimeData()", [&] { sigDrop.emit(SigDropData(data)); });
}

} // namespace V1
} // namespace Ko::Kest::GUI
