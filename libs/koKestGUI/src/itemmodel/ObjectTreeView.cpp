// The widget of the first object tree model.
#include <koKestGUI/itemmodel/ObjectTreeView.h>

#include <koUtil/Prop.h>

#include <QtCore/QItemSelectionModel>
#include <QtCore/QTimer>
#include <QtGui/QMouseEvent>

#include <utility>

namespace Ko::Kest::GUI::V1 {

// Shows an object tree through Qt's model and view classes, with the model held as a member and
// its signals handed on by the view. A change in the model only schedules a repaint; paintEvent
// then brings the model up to date before painting, so many changes cost one update. Selection
// changes caused by that update are held back and reported once from the event loop. Selections
// are saved and restored as paths, expansion as a flat list of row numbers. Drag events get their
// action from the modifier keys before Qt's own handlers see them.
ObjectTreeView::ObjectTreeView(const RefT<Exporter>& xmlExporter, const RefT<Xml::Importer>& xmlImporter,
                               QWidget* parent)
    : Ko::GUI::V1::TreeView(parent),
      objTreeModel_(xmlExporter, xmlImporter),
      sigAddObjRows(objTreeModel_.sigAddObjRows),
      sigRemoveObjRows(objTreeModel_.sigRemoveObjRows),
      sigClear(objTreeModel_.sigClear),
      sigCanDrop(objTreeModel_.sigCanDrop),
      sigDrop(objTreeModel_.sigDrop) {
    // Qt makes a new selection model for the new model and leaves the old
    // one to its caller.
    QItemSelectionModel* old = selectionModel();
    QTreeView::setModel(&objTreeModel_);
    // Delete only what was really replaced; a null old pointer is harmless to delete.
    if (old != selectionModel()) delete old;
    // Row 0 of the model serves as the root, so it is not drawn itself and its children form the
    // top level.
    setRootIndex(objTreeModel_.index(0, 0, QModelIndex()));
    objTreeModelConnection_ =
        objTreeModel_.sigUpdate.connect([this](const SigVoidData& update) { onObjTreeModelSigUpdate(update); });
}

// Members are destroyed before the base class, so view and model are parted here while both are
// whole. The signal goes first: its callback captures this and would reach for the viewport during
// the teardown.
ObjectTreeView::~ObjectTreeView() {
    objTreeModelConnection_.disconnect();
    // The model goes before the Qt base: the base must not see it again.
    QItemSelectionModel* old = selectionModel();
    QTreeView::setModel(nullptr);
    if (old != selectionModel()) delete old;
}

void ObjectTreeView::setModel(QAbstractItemModel* model) { QTreeView::setModel(model); }

// QTreeView::setModel comes through here too, as Qt installs its new selection model by this
// virtual method.
void ObjectTreeView::setSelectionModel(QItemSelectionModel* selectionModel) {
    QTreeView::setSelectionModel(selectionModel);
}

void ObjectTreeView::update(ObjectTreeModel::ObjectRow* row) {
    if (row) QAbstractItemView::update(objTreeModel_.getIndex(row));
}

void ObjectTreeView::addSelectableClass(const std::string& className) {
    if (!className.empty()) selectableClasses_.insert(className);
}

void ObjectTreeView::clear() {
    objTreeModel_.clear();
    // An index taken before the clearing may no longer name a live row, so the root is fetched
    // anew.
    setRootIndex(objTreeModel_.index(0, 0, QModelIndex()));
}

void ObjectTreeView::requestUpdate() {
    // The pending flag is left unset here; repeated calls are merged by Qt.
    if (!(stateFlags_ & RepaintPending)) QWidget::update();
}

void ObjectTreeView::onObjTreeModelSigUpdate(const SigVoidData&) {
    if (stateFlags_ & RepaintPending) return;
    // Stays set until paintEvent ends, so a burst of 100 signals asks for one repaint.
    stateFlags_ |= RepaintPending;
    viewport()->update();
}

// Selection

void ObjectTreeView::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) {
    QTreeView::selectionChanged(selected, deselected);
    // True while paintEvent updates the model. Listeners must not run in the middle of that, so
    // the change is only noted.
    if (updating_) {
        stateFlags_ |= SelChanged;
        return;
    }
    stateFlags_ &= std::uint8_t(~SelChanged);
    sigSelChange.emit(SigVoidData());
}

void ObjectTreeView::paintEvent(QPaintEvent* event) {
    {
        // Covers the model update alone: meanwhile selectionChanged emits nothing and setSel
        // returns without effect.
        const LockBool lock(updating_);
        objTreeModel_.update();
    }
    if (stateFlags_ & SelChanged) {
        stateFlags_ &= std::uint8_t(~SelChanged);
        // The zero timer lets listeners run after this paint, from the event loop. With this as
        // context, Qt drops the call if the view dies first.
        QTimer::singleShot(0, Qt::PreciseTimer, this, [this] { sigSelChange.emit(SigVoidData()); });
    }
    QTreeView::paintEvent(event);
    stateFlags_ &= std::uint8_t(~RepaintPending);
}

void ObjectTreeView::getSel(std::vector<Path>& paths) const {
    const QItemSelectionModel* model = selectionModel();
    if (!model) return;
    for (const QItemSelectionRange& range : model->selection()) {
        // Asking for column 0 gives one path per row of a range, however many columns it spans.
        // Paths are appended; the caller's vector is not cleared.
        for (int row = range.top(); row <= range.bottom(); ++row) {
            Path path;
            if (objTreeModel_.getPath(objTreeModel_.index(row, 0, range.parent()), path))
                paths.push_back(std::move(path));
        }
    }
}

void ObjectTreeView::setSel(const std::vector<Path>& paths) {
    if (updating_ || !selectionModel()) return;
    QItemSelection selection;
    for (const Path& path : paths) {
        const QModelIndex index = objTreeModel_.makeIndex(path, true);
        // Merging keeps a path listed twice from being selected twice.
        if (index.isValid()) selection.merge(QItemSelection(index, index), QItemSelectionModel::Select);
    }
    // One call replaces the whole selection, so Qt reports one change; an empty list clears it.
    selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
}

void ObjectTreeView::showSel() {
    if (!selectionModel()) return;
    for (const QModelIndex& index : selectionModel()->selectedRows(0)) scrollTo(index, EnsureVisible);
}

// Expansion as row numbers

QModelIndex ObjectTreeView::startIndex() { return objTreeModel_.makeIndex(Path(), false); }

// Writes the expanded rows depth first: a row number enters a row, -1 leaves it. If rows 0 and 2
// are expanded, and row 1 inside row 0, the result is 0, 1, -1, -1, 2, -1.
void ObjectTreeView::getExpandedRows(std::vector<int>& rows) {
    // Explicit stack: an expanded object cycle may be deep.
    struct Frame {
        QModelIndex index;
        int next;
    };
    std::vector<Frame> stack{Frame{startIndex(), 0}};
    while (!stack.empty()) {
        // A copy, since push_back below may move the frames.
        const QModelIndex parent = stack.back().index;
        const int count = objTreeModel_.rowCount(parent);
        int next = stack.back().next;
        while (next < count && !isExpanded(objTreeModel_.index(next, 0, parent))) ++next;
        if (next < count) {
            // Saved before the push, so the scan resumes behind this child once its frame is
            // popped.
            stack.back().next = next + 1;
            rows.push_back(next);
            stack.push_back(Frame{objTreeModel_.index(next, 0, parent), 0});
        } else {
            stack.pop_back();
            // The start index has no number in the list and so gets no closing -1.
            if (!stack.empty()) rows.push_back(-1);
        }
    }
}

// Reads the list written by getExpandedRows. Rows are only opened, so those already expanded stay
// so.
void ObjectTreeView::expandRows(const std::vector<int>& rows) {
    std::vector<QModelIndex> stack;
    auto open = [&](const QModelIndex& index) {
        // Children must be fetched before the following entries can name them by row number.
        objTreeModel_.fetchMore(index);
        setExpanded(index, true);
        stack.push_back(index);
    };
    open(startIndex());
    std::size_t p = 0;
    while (!stack.empty() && p < rows.size()) {
        const int entry = rows[p++];
        if (entry < 0) {
            stack.pop_back();
            continue;
        }
        const QModelIndex child = objTreeModel_.index(entry, 0, stack.back());
        if (child.isValid()) {
            open(child);
            continue;
        }
        // The row is gone: skip its entries and the -1 that closes it.
        int nesting = 0;
        // If row 5 is missing in 5, 0, -1, -1, 2, the 0 raises nesting to 1, the first -1 lowers
        // it to 0 and the second ends the skip. Entry 2 is then read under the same parent.
        while (p < rows.size()) {
            const int skipped = rows[p++];
            if (skipped >= 0)
                ++nesting;
            else if (nesting-- == 0)
                break;
        }
    }
}

// Pointer and drops

void ObjectTreeView::mouseDoubleClickEvent(QMouseEvent* event) {
    // Never the base: a double click neither opens nor edits a row.
    if (event->button() == Qt::LeftButton) {
        const QPoint pos = event->pos();
        sigDoubleClick.emit(SigDoubleClickData(pos));
    }
}

void ObjectTreeView::dragEnterEvent(QDragEnterEvent* event) {
    QAbstractItemView::dragEnterEvent(event);
    // The model lists no formats: each move asks canDropMimeData.
    event->accept();
}

void ObjectTreeView::dragMoveEvent(QDragMoveEvent* event) {
    // Must precede the base call, which passes the event's action to the model.
    updateDropAction(event);
    QTreeView::dragMoveEvent(event);
}

void ObjectTreeView::dropEvent(QDropEvent* event) {
    updateDropAction(event);
    QAbstractItemView::dropEvent(event);
}

void ObjectTreeView::updateDropAction(QDropEvent* event) {
    if (!event || !event->mimeData()) return;
    const Qt::DropActions allowed = objTreeModel_.getDropActions();
    const Qt::DropAction fallback = defaultDropAction();
    Qt::DropActions chosen;
    const Qt::KeyboardModifiers modifiers = event->keyboardModifiers();
    // The comparison is exact: Ctrl and Shift together match no case, leave chosen at zero and
    // give the fallback. So does a key whose action the model does not allow.
    if (modifiers == Qt::ShiftModifier)
        chosen = allowed & Qt::MoveAction;
    else if (modifiers == Qt::ControlModifier)
        chosen = allowed & Qt::CopyAction;
    else if (modifiers == Qt::AltModifier)
        chosen = allowed & Qt::LinkAction;
    const Qt::DropAction action = chosen ? Qt::DropAction(int(chosen)) : fallback;
    CustomQDropEvent copy(*event);
    // QDropEvent has no public setter for the proposed action, hence the subclass. While moving,
    // the proposal follows the keys; on the drop it is the fallback, and only the drop action
    // carries the choice.
    copy.setProposedAction(event->type() == QEvent::DragMove ? action : fallback);
    copy.setDropAction(action);
    *event = copy;
}

} // namespace Ko::Kest::GUI::V1
