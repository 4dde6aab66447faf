// The object tree on the tree view with owned rows: settings, top-level
// entries, paths, drags, drops and in-place renaming.
#include <koKestGUI/ownedrows/ObjectTreeView.h>

#include "../ObjectTreeCommon.h"

#include <koKestGUI/ObjectIconDB.h>
#include <koKestGUI/ObjectMimeData.h>

#include <koKest/FieldT.h>
#include <koKest/XmlExporter.h>
#include <koKest/XmlImporter.h>
#include <koUtil/LocText.h>
#include <koUtil/TryCatch.h>

#include <QtCore/QMimeData>
#include <QtGui/QDropEvent>
#include <QtGui/QMouseEvent>

#include <cstdint>
#include <iostream>
#include <string>
#include <utility>

namespace Ko::Kest::GUI::V2 {

namespace {
using V2Row = ObjectTreeView::Row;

/// Keeps the root alive while the base constructor takes it over.
std::unique_ptr<V2Row>& heldRoot(std::unique_ptr<V2Row>&& root) { return root; }

/// A drop aimed at the root goes onto the top-level row at the index; one
/// after the last row stays on the root, which takes no drop.
void moveOffV2Root(const Ko::GUI::V2::TreeView& view, V2Row*& row, std::size_t& index) {
    if (!row || row != view.getRoot()) return;
    const auto& top = row->getChildRows();
    // With three top-level rows, index 1 becomes a drop onto row 1 itself, while index 3 stays on
    // the root. An index of std::size_t(-1), which names no place between rows, also ends here.
    if (index >= top.size()) return;
    row = top[index].get();
    index = std::size_t(-1);
}
} // namespace

ObjectTreeView::ObjectTreeView(QWidget* parent) : ObjectTreeView(RefT<Exporter>(), RefT<Xml::Importer>(), parent) {}

// Root receives a reference to a view whose base is not built yet, so its constructor may keep
// that reference but must not call into the view.
ObjectTreeView::ObjectTreeView(const RefT<Exporter>& exporter, const RefT<Xml::Importer>& importer, QWidget* parent)
    : TreeView(heldRoot(std::unique_ptr<Row>(new Root(*this))), parent), ObjectTreeSettings(exporter, importer) {
    setDropActions(Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, Qt::CopyAction);
    getDropFormats().insert({TargetObjRef, TargetObjCopyRef, TargetObjXml});
    // Hover tooltips need moves without a button held.
    viewport()->setMouseTracking(true);
}

ObjectTreeView::~ObjectTreeView() {
    // The icon database is shared and may outlive the view, so its signal is cut before the rows
    // go.
    objIconDBConnection_.disconnect();
    // The rows go while the view is whole: releasing the dragged objects
    // below may delete model objects whose rows would otherwise react.
    getRoot().clear();
    getRoot().onUpdate(true);
    withdrawObjs(dragObjs_);
    withdrawObjs(dragCopies_);
}

// The static cast rests on the constructor having handed the base a Root. The base must keep that
// row as its root for the view's whole life.
ObjectTreeView::Root& ObjectTreeView::getRoot() { return static_cast<Root&>(*TreeView::getRoot()); }

const ObjectTreeView::Root& ObjectTreeView::getRoot() const { return static_cast<const Root&>(*TreeView::getRoot()); }

// Settings

void ObjectTreeView::walkRows(void (VoidRow::*notify)()) {
    // The helper visits rows as the base view's type, so each one is cast back before the call.
    // Any row put into this tree must therefore derive from VoidRow.
    detail::walkRows(
        *this, *TreeView::getRoot(), [](Row& row) -> const Row::ChildRows& { return row.getChildRows(); },
        [notify](Row& row) { (static_cast<VoidRow&>(row).*notify)(); });
}

void ObjectTreeView::setObjIconDB(const RefT<ObjectIconDB>& iconDB) {
    detail::RowViews<ObjectTreeView>::setObjIconDB(*this, iconDB);
}

// Goes through the ordinary setter with an empty reference, so losing the database is handled like
// any other change of it.
void ObjectTreeView::onRefObjIconDBSigDelete(const SigVoidData&) { setObjIconDB(RefT<ObjectIconDB>()); }

bool ObjectTreeView::isAccepted(const Field& field) const { return detail::isAcceptedLink(acceptedFields_, field); }

// Top-level entries

std::size_t ObjectTreeView::addRow(const RefT<Object>& obj, std::size_t index) {
    return getRoot().addRow(obj.get(), index);
}

std::size_t ObjectTreeView::addRow(MFieldT<FieldTypeRefs>& field, std::size_t index) {
    return getRoot().addRow(&field, index);
}

void ObjectTreeView::addRows(const std::vector<PtrT<Object>>& objs, std::size_t index) {
    // Each object is placed one behind the index addRow returned for the one before, which keeps
    // their order: after a return of 2, the next is asked for at 3.
    for (const PtrT<Object>& obj : objs) index = getRoot().addRow(obj.get(), index) + 1;
}

void ObjectTreeView::removeRow(std::size_t index) { getRoot().removeRow(index); }

void ObjectTreeView::clear() {
    // Updates are switched back on only if they were on at entry, so a caller that has turned them
    // off keeps them off. Listeners of sigClear run while they are still off and can refill the
    // tree without a paint in between.
    const bool updates = updatesEnabled();
    if (updates) setUpdatesEnabled(false);
    getRoot().clear();
    sigClear.emit(SigVoidData());
    if (updates) setUpdatesEnabled(true);
}

// Rows and paths

ObjectTreeView::RowPtr ObjectTreeView::makeRow(VoidRow& parent, Object& obj) {
    RowPtr row(new ObjectRow(*this, &parent, obj));
    // The row is built but not yet returned to the caller that will place it. Listeners get a
    // plain pointer; ownership stays with the RowPtr.
    sigMakeRow.emit(SigRowData(row.get()));
    return row;
}

ObjectTreeView::RowPtr ObjectTreeView::makeRow(VoidRow& parent, Field& field) {
    RowPtr row;
    // The type tag decides the static casts below, so each case must name the class that belongs
    // to its tag.
    switch (field.getType()) {
        case Field::TypePtr: row.reset(new FieldPtrRow(*this, &parent, static_cast<FieldPtr&>(field))); break;
        case Field::TypeRef: row.reset(new FieldRefRow(*this, &parent, static_cast<FieldRef&>(field))); break;
        case Field::TypePtrs: row.reset(new MFieldPtrRow(*this, &parent, static_cast<MFieldPtrs&>(field))); break;
        case Field::TypeRefs: row.reset(new MFieldRefRow(*this, &parent, static_cast<MFieldRefs&>(field))); break;
        // Other kinds of field get no row: the result is null and no signal is sent, so callers
        // must check it.
        default: return row;
    }
    sigMakeRow.emit(SigRowData(row.get()));
    return row;
}

ObjectTreeView::RowPtr ObjectTreeView::makeRow(VoidRow& parent) {
    RowPtr row(new VoidRow(*this, &parent));
    // Set before the signal, so a listener can still replace the text.
    setRowText(*row, getLocText(_ObjectTreeViewVoidRowLabel));
    sigMakeRow.emit(SigRowData(row.get()));
    return row;
}

ObjectTreeView::Row* ObjectTreeView::makeRow(const Path& path, bool open) { return getRoot().makeRow(path, open); }

// Null in gives null out, as dynamic_cast passes a null pointer through. Callers can thus hand on
// the result of findRow unchecked; rows that stand for no object give null as well.
Object* ObjectTreeView::getRowObj(const Row* row) const {
    auto* objRow = dynamic_cast<const ObjectRow*>(row);
    return objRow ? objRow->getObj() : nullptr;
}

// The counterpart of getRowObj for field rows, with the same answer for null. makeDropData asks
// both to learn what kind of row it was given.
Field* ObjectTreeView::getRowField(const Row* row) const {
    auto* fieldRow = dynamic_cast<const FieldRow*>(row);
    return fieldRow ? fieldRow->getField() : nullptr;
}

Path ObjectTreeView::getRowPath(const Row* row) const {
    // No row gives an empty path, which is also what getCurrent returns when there is no current
    // row.
    return row ? static_cast<const VoidRow&>(*row).getPath() : Path();
}

Path ObjectTreeView::getCurrent() const { return getRowPath(getCurrentRow()); }

void ObjectTreeView::getSel(std::vector<Path>& paths) {
    // Appends to the caller's vector without clearing it.
    for (Row* row : TreeView::getSel()) paths.push_back(getRowPath(row));
}

void ObjectTreeView::setSel(const std::vector<Path>& paths) {
    // Paths for which makeRow finds no row are left out, and the rest are selected in one call.
    Rows rows;
    for (const Path& path : paths)
        if (Row* row = makeRow(path, false)) rows.push_back(row);
    TreeView::setSel(rows);
}

// Pointer, drags, menus, editing

void ObjectTreeView::mouseMoveEvent(QMouseEvent* event) {
    // The tip is worked out anew on each move without a button, as the pointer may have reached
    // another row. During a press or drag it stays as it was. With no tooltip field set, the empty
    // string removes it.
    if (event->buttons() == Qt::NoButton)
        setToolTip(tooltipField_.empty() ? QString()
                                         : detail::tooltipOf(getRowObj(findRow(event->pos())), tooltipField_));
    TreeView::mouseMoveEvent(event);
}

QMimeData* ObjectTreeView::makeMimeData(const Rows& rows) {
    // Only rows that stand for an object are dragged; field rows and placeholders in the selection
    // are passed over.
    std::vector<Object*> objs;
    for (Row* row : rows)
        if (Object* obj = getRowObj(row)) objs.push_back(obj);
    // The two lists are members because the dragged objects must outlast this call; the destructor
    // withdraws what they still hold.
    return detail::makeDragData(objs, dragObjs_, dragCopies_, xmlExporter_,
                                "Ko::Kest::GUI::V2::ObjectTreeView::makeMimeData()");
}

void ObjectTreeView::onRequestContextMenu(Row* row, const QPoint& pos) { sigRowMenu.emit(SigRowMenuData(row, pos)); }

void ObjectTreeView::onEditRow(Row* row) {
    std::string name;
    // The editor opens only if nameOf succeeds, and starts with the name it has filled in.
    if (detail::nameOf(getRowObj(row), nameField_, name)) editRow(row, name);
}

void ObjectTreeView::onEditRowConfirm(Row* row, const std::string& text) {
    // An error passed to the callback goes out as sigEditRowError with the row and the typed text,
    // so a listener can tell which input failed.
    detail::rename(getRowObj(row), nameField_, text,
                   [&](const Ko::Error& error) { sigEditRowError.emit(SigEditRowErrorData(*row, text, error)); });
}

// Drops

bool ObjectTreeView::makeDropData(DropData& drop, const QMimeData& mime, Qt::DropAction action, Row* row,
                                  std::size_t index) {
    // Without readable objects the answer is no, whatever the row.
    if (!detail::readDropObjs(drop, mime, action, xmlImporter_)) return false;
    // The trace of every drop question, refused ones included.
    if (row)
        std::cout << "  Row '" << row->getText().toLatin1().toStdString() << "'[" << std::int32_t(index) << "]\n";
    else
        std::cout << "  No row.\n";
    // Both stay null if there is no row, or if the row stands for neither a field nor an object.
    Field* field = getRowField(row);
    Object* obj = getRowObj(row);
    if (field)
        std::cout << "  FieldRow\n";
    else if (obj)
        std::cout << "  ObjectRow\n";
    // The path, the link filter and canDrop go in as callbacks, leaving it to aimDrop when to ask
    // for them. They capture locals by reference and serve for this call only.
    return detail::aimDrop(
        drop, index, field, obj, hideFields_, [&] { return getRowPath(row); },
        [this](const Field& f) { return isAccepted(f); }, [this](const DropData& d) { return canDrop(d); });
}

bool ObjectTreeView::canDrop(const DropData& drop) {
    return detail::RowViews<ObjectTreeView>::canDrop(*this, drop, "Ko::Kest::GUI::V2::ObjectTreeView::canDrop()");
}

bool ObjectTreeView::onCanDrop(QDropEvent& event, Row* row, std::size_t index) {
    // The callback changes the target and index in place and returns true, so it redirects a drop
    // but does not refuse one by itself.
    return detail::RowViews<ObjectTreeView>::onCanDrop(*this, event, row, index, [this](Row*& target, std::size_t& at) {
        moveOffV2Root(*this, target, at);
        return true;
    });
}

void ObjectTreeView::onDrop(QDropEvent& event, Row* row, std::size_t index) {
    detail::RowViews<ObjectTreeView>::onDrop(
        *this, event, row, index,
        [this](Row*& target, std::size_t& at) {
            // Must be the same redirection as in onCanDrop, or the drop would land on another row
            // than the one the question was about.
            moveOffV2Root(*this, target, at);
            return true;
        },
        "Ko::Kest::GUI::V2::ObjectTreeView::onDrop()");
}

} // namespace Ko::Kest::GUI::V2
