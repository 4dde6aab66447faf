// In-place editing of a row's text.
#include <koGUI/TreeView.h>

#include "TreeGestures.h"

#include <koUtil/TryCatch.h>

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollBar>

#include <algorithm>
#include <utility>

namespace Ko::GUI {

bool TreeView::EditorEventFilter::eventFilter(QObject* obj, QEvent* event) { return view_.onQEditEvent(obj, event); }

void TreeView::onEditRowConfirm(TreeViewRow&, const std::string&) {}

void TreeView::editRow(const RowPtr& row, const std::string& text) {
    // A running edit is committed first, because editedRow_ is overwritten next and closeEdit()
    // takes its row from there.
    if (guiEditRow_.isVisible()) closeEdit(true);
    editedRow_ = row;
    // A null row just ends the previous edit: the editor stays closed and no filter is installed.
    if (!row) return;
    detail::TreeGestures<TreeView>::showEditor(*this, row, text);
    // On qApp the filter sees the events of the whole application, so onQEditEvent() has to pick
    // out those of the editor.
    qApp->installEventFilter(&editorEventFilter_);
}

// Both argument values commit the text. A second call finds editedRow_ empty and merely hides the
// editor again.
void TreeView::closeEdit(bool) {
    // The edit ends before the hook runs: hiding the focused editor (here or
    // in the hook) sends a focus-out that closes again, and must find nothing
    // left to commit.
    if (RowPtr row = std::exchange(editedRow_, {}).lock()) {
        const std::string text = guiEditRow_.text().toStdString();
        try {
            onEditRowConfirm(*row, text);
        } catch (...) {
            // The editor closes whatever the hook says.
        }
    }
    qApp->removeEventFilter(&editorEventFilter_);
    guiEditRow_.hide();
    editedRow_.reset();
}

bool TreeView::onQEditEvent(QObject* obj, QEvent* event) {
    // The row died during the edit, so there is nothing to commit to and the filter takes itself
    // off.
    if (editedRow_.expired()) {
        qApp->removeEventFilter(&editorEventFilter_);
        return false;
    }
    // An application-wide filter also gets events of objects that are no widgets; the cast below
    // relies on this test.
    if (!obj->isWidgetType()) return false;
    auto* widget = static_cast<QWidget*>(obj);
    if (widget != &guiEditRow_ && !guiEditRow_.isAncestorOf(widget)) return false;
    if (event->type() == QEvent::KeyPress) {
        switch (static_cast<QKeyEvent*>(event)->key()) {
            case Qt::Key_Tab:
            case Qt::Key_Backtab:
            case Qt::Key_Return:
            case Qt::Key_Enter:
                // Returning true consumes the key, so Tab does not move the focus on from the tree
                // and Return does not reach the editor as well.
                closeEdit(true);
                setFocus();
                return true;
            default: return false;
        }
    }
    if (event->type() == QEvent::FocusOut) {
        // Focus that moves between the editor and its own children stays inside the edit.
        QWidget* focus = QApplication::focusWidget();
        if (focus && (focus == &guiEditRow_ || guiEditRow_.isAncestorOf(focus))) return false;
        // Closing waits for the event loop, so the editor is not hidden while its focus-out is
        // still being delivered. The view may be gone by then, hence the guarded pointer.
        QPointer<TreeView> self(this);
        QTimer::singleShot(0, this, [self] {
            if (self) self->closeEdit(true);
        });
    }
    return false;
}

void TreeView::onGUIEditRowSigFocusOutEvent(const GUIEditRow::SigFocusEventData&) { closeEdit(false); }
void TreeView::onGUIEditRowSigConfirm(const Ko::SigVoidData&) { closeEdit(true); }

} // namespace Ko::GUI
