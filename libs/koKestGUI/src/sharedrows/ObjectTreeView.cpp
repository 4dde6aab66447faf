// The object tree view: settings, top-level entries, paths, drags, drops and
// in-place renaming.
#include <koKestGUI/ObjectTreeView.h>

#include "ObjectTreeCommon.h"

#include <koKestGUI/ObjectIconDB.h>
#include <koKestGUI/ObjectMimeData.h>

#include <koGUI/MakeShared.h>
#include <koKest/FieldT.h>
#include <koKest/XmlExporter.h>
#include <koKest/XmlImporter.h>
#include <koUtil/LocText.h>
#include <koUtil/TryCatch.h>

#include <QtCore/QMimeData>
#include <QtGui/QDropEvent>
#include <QtGui/QMouseEvent>

#include <utility>

namespace Ko::Kest::GUI {

// Goes through getLocText() each time a void row is made, so the text is not fixed at start-up.
const char* const _ObjectTreeViewVoidRowLabel = "[Ko::Kest::GUI::ObjectTreeViewVoidRowLabel]void";

namespace {
using RowPtr = ObjectTreeView::RowPtr;
using Rows = ObjectTreeView::Rows;

/// A drop aimed at the root goes onto the top-level row at the index;
/// false for one after the last row.
bool moveOffRoot(const Ko::GUI::TreeView& view, RowPtr& row, std::size_t& index) {
    // A null row or one below the root is already a proper target and passes unchanged. With three
    // top-level rows, a root drop at index 1 moves to the second row, while index 3 gives false.
    // The index is then reset, since a position among the top-level rows means nothing inside the
    // new target.
    if (!row || row != view.getRoot()) return true;
    const Rows& top = row->getChildRows();
    if (index >= top.size()) return false;
    row = top[index];
    index = std::size_t(-1);
    return true;
}
} // namespace

ObjectTreeView::ObjectTreeView(QWidget* parent) : ObjectTreeView(RefT<Exporter>(), RefT<Xml::Importer>(), parent) {}

ObjectTreeView::ObjectTreeView(const RefT<Exporter>& exporter, const RefT<Xml::Importer>& importer, QWidget* parent)
    : TreeView(parent), ObjectTreeSettings(exporter, importer) {
    // The root has to be a Root, because getRoot() casts to that class without a check.
    TreeView::setRoot(std::make_shared<Ko::MakeShared::ClassT<Root>>(*this));
    setDropActions(Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, Qt::CopyAction);
    getDropFormats().insert({TargetObjRef, TargetObjCopyRef, TargetObjXml});
    // Hover tooltips need moves without a button held.
    viewport()->setMouseTracking(true);
}

ObjectTreeView::~ObjectTreeView() {
    objIconDBConnection_.disconnect();
    // The rows go while the view is whole: releasing the dragged objects
    // below may delete model objects whose rows would otherwise react.
    getRoot()->clear();
    // clear() only empties the entry list; the rows go when onUpdate() rebuilds them. It is called
    // by hand because no later paint will do it.
    getRoot()->onUpdate(true);
    withdrawObjs(dragObjs_);
    withdrawObjs(dragCopies_);
}

std::shared_ptr<ObjectTreeView::Root> ObjectTreeView::getRoot() const {
    // Unchecked cast, valid as long as nobody puts another kind of root into the base class.
    return std::static_pointer_cast<Root>(TreeView::getRoot());
}

// Settings

void ObjectTreeView::walkRows(void (VoidRow::*notify)()) {
    // Calls one notification method on the rows that exist, through a pointer to a VoidRow member,
    // so a derived row's override is the one that runs. Rows made later need no call, as they read
    // the settings from the view themselves. The cast requires every row to derive from VoidRow.
    detail::walkRows(
        *this, *TreeView::getRoot(), [](Ko::GUI::TreeViewRow& row) -> const Rows& { return row.getChildRows(); },
        [notify](Ko::GUI::TreeViewRow& row) { (static_cast<VoidRow&>(row).*notify)(); });
}

void ObjectTreeView::setObjIconDB(const RefT<ObjectIconDB>& iconDB) {
    detail::RowViews<ObjectTreeView>::setObjIconDB(*this, iconDB);
}

// The database is going away, so the view switches to a null reference. Object rows then use an
// empty QIcon instead of asking it.
void ObjectTreeView::onRefObjIconDBSigDelete(const SigVoidData&) { setObjIconDB(RefT<ObjectIconDB>()); }

void ObjectTreeView::setAddress(bool address) {
    // The rows are walked only if changeSetting() returns true; the address then enters the labels
    // through getItemLabel() at the next update of each object row.
    if (detail::changeSetting(address_, address)) walkRows(&VoidRow::onAddress);
}

// Rows and drops both use this test, so a drop is offered only for fields that can have a row.
bool ObjectTreeView::isAccepted(const Field& field) const { return detail::isAcceptedLink(acceptedFields_, field); }

// Top-level entries

std::size_t ObjectTreeView::addRow(const RefT<Object>& obj, std::size_t index) {
    return getRoot()->addRow(obj.get(), index);
}

std::size_t ObjectTreeView::addRow(MFieldT<FieldTypeRefs>& field, std::size_t index) {
    return getRoot()->addRow(&field, index);
}

void ObjectTreeView::addRows(const std::vector<PtrT<Object>>& objs, std::size_t index) {
    // The returned index plus one is the place for the next object, which keeps the objects in
    // their given order. If the first lands at 2, the second is asked for at 3 and the third at 4.
    for (const PtrT<Object>& obj : objs) index = getRoot()->addRow(obj.get(), index) + 1;
}

void ObjectTreeView::removeRow(std::size_t index) { getRoot()->removeRow(index); }

// Painting is held back until the entries are gone and the sigClear handlers have run, so what
// they do shows up in one repaint. Updates are switched on again only if they were on before,
// which respects a caller that has disabled them.
void ObjectTreeView::clear() {
    const bool updates = updatesEnabled();
    if (updates) setUpdatesEnabled(false);
    getRoot()->clear();
    sigClear.emit(SigVoidData());
    if (updates) setUpdatesEnabled(true);
}

// Rows and paths

RowPtr ObjectTreeView::makeRow(VoidRow& parent, Object& obj) {
    RowPtr row = std::make_shared<Ko::MakeShared::ClassT<ObjectRow>>(*this, parent.shared_from_this(), obj);
    // The row knows its parent here, but the parent takes it into its child list only after the
    // rebuild. Handlers should not rely on its index or path yet.
    sigMakeRow.emit(SigRowData(*row));
    return row;
}

RowPtr ObjectTreeView::makeRow(VoidRow& parent, Field& field) {
    RowPtr row;
    const RowPtr up = parent.shared_from_this();
    // The type decides the static_cast, so each case must pair it with the matching field class.
    // Fields that hold no objects fall to the default and return a null row, for which no signal
    // is sent.
    switch (field.getType()) {
        case Field::TypePtr:
            row = std::make_shared<Ko::MakeShared::ClassT<FieldPtrRow>>(*this, up, static_cast<FieldPtr&>(field));
            break;
        case Field::TypeRef:
            row = std::make_shared<Ko::MakeShared::ClassT<FieldRefRow>>(*this, up, static_cast<FieldRef&>(field));
            break;
        case Field::TypePtrs:
            row = std::make_shared<Ko::MakeShared::ClassT<MFieldPtrRow>>(*this, up, static_cast<MFieldPtrs&>(field));
            break;
        case Field::TypeRefs:
            row = std::make_shared<Ko::MakeShared::ClassT<MFieldRefRow>>(*this, up, static_cast<MFieldRefs&>(field));
            break;
        default: return row;
    }
    sigMakeRow.emit(SigRowData(*row));
    return row;
}

RowPtr ObjectTreeView::makeRow(VoidRow& parent) {
    RowPtr row = std::make_shared<Ko::MakeShared::ClassT<VoidRow>>(*this, parent.shared_from_this());
    // A plain VoidRow has no constructor argument for text, so the label is set from outside,
    // before the handlers see the row.
    setRowText(*row, getLocText(_ObjectTreeViewVoidRowLabel));
    sigMakeRow.emit(SigRowData(*row));
    return row;
}

// Searches for the row of a path, making rows on the way where needed. Null means that the path
// leads to no row in this tree.
RowPtr ObjectTreeView::makeRow(const Path& path, bool open) { return getRoot()->makeRow(path, open); }

Object* ObjectTreeView::getRowObj(const RowPtr& row) const {
    // dynamic_cast gives null for a null pointer as well as for a field or void row, so callers
    // need not test the row first.
    auto* objRow = dynamic_cast<ObjectRow*>(row.get());
    return objRow ? objRow->getObj() : nullptr;
}

Field* ObjectTreeView::getRowField(const RowPtr& row) const {
    auto* fieldRow = dynamic_cast<FieldRow*>(row.get());
    return fieldRow ? fieldRow->getField() : nullptr;
}

Path ObjectTreeView::getRowPath(const RowPtr& row) const {
    // Null rows, the root and lost rows all give an empty path.
    return row ? static_cast<const VoidRow&>(*row).getPath() : Path();
}

Path ObjectTreeView::getCurrent() const { return getRowPath(getCurrentRow()); }

void ObjectTreeView::getSel(std::vector<Path>& paths) {
    // Appends without clearing paths first. A lost row still adds an empty path, so there is one
    // path for each selected row.
    for (const RowPtr& row : TreeView::getSel()) paths.push_back(getRowPath(row));
}

void ObjectTreeView::setSel(const std::vector<Path>& paths) {
    Rows rows;
    // Paths without a row are left out. With open false the search restores the open state of the
    // rows it passes, so selecting does not unfold the tree.
    for (const Path& path : paths)
        if (RowPtr row = makeRow(path, false)) rows.push_back(std::move(row));
    TreeView::setSel(rows);
}

// Pointer, drags, menus, editing

void ObjectTreeView::mouseMoveEvent(QMouseEvent* event) {
    // The tooltip follows the pointer only while no button is held, which leaves it alone during a
    // drag. Over a field row or empty space there is no object, and tooltipOf() is given null.
    if (event->buttons() == Qt::NoButton)
        setToolTip(tooltipField_.empty() ? QString()
                                         : detail::tooltipOf(getRowObj(findRow(event->pos())), tooltipField_));
    TreeView::mouseMoveEvent(event);
}

QMimeData* ObjectTreeView::makeMimeData(const Rows& rows) {
    // Only object rows can be dragged; field and void rows in the selection are passed over.
    // dragObjs_ and dragCopies_ belong to the view and are withdrawn in its destructor.
    std::vector<Object*> objs;
    for (const RowPtr& row : rows)
        if (Object* obj = getRowObj(row)) objs.push_back(obj);
    return detail::makeDragData(objs, dragObjs_, dragCopies_, xmlExporter_,
                                "Ko::Kest::GUI::ObjectTreeView::makeMimeData()");
}

void ObjectTreeView::onRequestContextMenu(const RowPtr& row, const QPoint& pos) {
    sigRowMenu.emit(SigRowMenuData(row, pos));
}

void ObjectTreeView::onEditRow(Ko::GUI::TreeViewRow& row) {
    auto* objRow = dynamic_cast<ObjectRow*>(&row);
    std::string name;
    // The editor starts with the bare name, not with the row's text, which is also shaped by the
    // type name and address settings. Without an object or a usable name field no editor opens.
    if (objRow && detail::nameOf(objRow->getObj(), nameField_, name)) editRow(row.shared_from_this(), name);
}

void ObjectTreeView::onEditRowConfirm(Ko::GUI::TreeViewRow& row, const std::string& text) {
    auto* objRow = dynamic_cast<ObjectRow*>(&row);
    // An error does not leave this method: it is sent out with the row and the rejected text, so a
    // handler can report it.
    detail::rename(objRow ? objRow->getObj() : nullptr, nameField_, text,
                   [&](const Ko::Error& error) { sigEditRowError.emit(SigEditRowErrorData(row, text, error)); });
}

// Drops

bool ObjectTreeView::makeDropData(DropData& drop, const QMimeData& mime, Qt::DropAction action, const RowPtr& row,
                                  std::size_t index) {
    // The order matters: the objects must have been read into drop before a target can be chosen
    // for them, and a failed read skips the aiming. The row's path is passed as a callback, so it
    // is built only on demand.
    return detail::readDropObjs(drop, mime, action, xmlImporter_) &&
           detail::aimDrop(
               drop, index, getRowField(row), getRowObj(row), hideFields_, [&] { return getRowPath(row); },
               [this](const Field& field) { return isAccepted(field); },
               [this](const DropData& d) { return canDrop(d); });
}

// Called through the last callback of makeDropData(), once the target is known.
bool ObjectTreeView::canDrop(const DropData& drop) {
    return detail::RowViews<ObjectTreeView>::canDrop(*this, drop, "Ko::Kest::GUI::ObjectTreeView::canDrop()");
}

bool ObjectTreeView::onCanDrop(QDropEvent& event, const RowPtr& row, std::size_t index) {
    // Works on copies of row and index, since moveOffRoot() may change both. onDrop() aims in the
    // same way, so a drop lands where this check said it could.
    return detail::RowViews<ObjectTreeView>::onCanDrop(
        *this, event, RowPtr(row), index,
        [this](RowPtr& target, std::size_t& at) { return moveOffRoot(*this, target, at); });
}

void ObjectTreeView::onDrop(QDropEvent& event, const RowPtr& row, std::size_t index) {
    detail::RowViews<ObjectTreeView>::onDrop(
        *this, event, RowPtr(row), index,
        [this](RowPtr& target, std::size_t& at) { return moveOffRoot(*this, target, at); },
        "Ko::Kest::GUI::ObjectTreeView::onDrop()");
}

} // namespace Ko::Kest::GUI
