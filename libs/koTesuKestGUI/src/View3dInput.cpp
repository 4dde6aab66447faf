// The 3-D editor view: events to the input manager and the camera, hover
// highlight, tooltips and the context-menu request.
#include <koTesuKestGUI/View3d.h>

#include <koKest/FieldT.h>
#include <koTesuKest/model/DataClass.h>
#include <koUtil/TryCatch.h>

#include <QtGui/QDragEnterEvent>
#include <QtGui/QDropEvent>
#include <QtGui/QMouseEvent>

namespace Ko::Tesu::Kest::GUI {

// Passes mouse, key and drag events to the input manager or the base view and reports whether they
// were consumed. Left and middle presses belong to the tools, a right press to the camera; keys
// are offered to the tools first. Moves without the left button also drive hover highlight and
// tooltip through pickGL(). Picking narrows the mouse context it is given, so each pick and each
// call to the manager gets a fresh one.
bool View3d::onMouseButtonPress(QMouseEvent* e) {
    const Qt::MouseButton button = e->button();
    if (button == Qt::LeftButton || button == Qt::MiddleButton) {
        if (!inputManager_) return false;
        MouseContext ctx = makeMouseContext(e->pos());
        return inputManager_->emitMouseButtonPress(*this, *e, ctx);
    }
    if (button == Qt::RightButton) {
        MouseContext ctx = makeMouseContext(e->pos());
        const PickResult picked = pickGL(ctx);
        // The orbit centre is set before the base view sees the press. A press on empty space
        // keeps the old centre.
        if (picked.second && orbitOnRMB.get()) centerOrbit.set(picked.first.pos);
    }
    return Ko::GL::GUI::View3d::onMouseButtonPress(e);
}

bool View3d::onMouseButtonRelease(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) {
        if (!inputManager_) return false;
        MouseContext ctx = makeMouseContext(e->pos());
        return inputManager_->emitMouseButtonRelease(*this, *e, ctx);
    }
    return Ko::GL::GUI::View3d::onMouseButtonRelease(e);
}

// With both buttons down, the base view and the tools each get the move, and it counts as consumed
// if either took it. Without the left button the hover part runs and the result is true.
bool View3d::onMouseMove(QMouseEvent* e) {
    const Qt::MouseButtons buttons = getMouseButtons();
    bool consumed = false;
    if (buttons & Qt::RightButton) consumed = Ko::GL::GUI::View3d::onMouseMove(e);
    if (buttons & Qt::LeftButton) {
        if (!inputManager_) return consumed;
        MouseContext ctx = makeMouseContext(e->pos());
        // The manager's call stands first in the condition, so that it also runs when the base
        // view has consumed the move.
        return inputManager_->emitMouseMove(*this, *e, ctx) || consumed;
    }
    if (tooltip.get() || hoverHighlight.get()) {
        MouseContext pickCtx = makeMouseContext(e->pos());
        const RefT<Kest::DataClass> hit = pickGL(pickCtx).second;
        // The old highlight goes first, so the one under the pointer replaces it instead of
        // joining it.
        clearHL();
        if (hoverHighlight.get() && hit) addHL(hit);
        repaint();
        if (inputManager_) {
            MouseContext ctx = makeMouseContext(e->pos());
            inputManager_->emitMouseMove(*this, *e, ctx);
        }
        if (tooltip.get()) {
            RefT<Ko::Kest::FieldString> field;
            if (hit && !fieldTooltip_.empty()) field = RefT<Ko::Kest::FieldString>(hit->findField(fieldTooltip_));
            // No hit, no field name or no such field gives an empty string, which removes the text
            // of the object the pointer has left.
            setToolTip(field ? QString::fromStdString(field->get()) : QString());
        }
        return true;
    }
    // With both options off nothing is picked, but a highlight set earlier still has to go.
    clearHL();
    repaint();
    if (inputManager_) {
        MouseContext ctx = makeMouseContext(e->pos());
        inputManager_->emitMouseMove(*this, *e, ctx);
    }
    return true;
}

bool View3d::onKeyPress(QKeyEvent* e) {
    if (inputManager_ && inputManager_->emitKeyPress(*this, *e)) return true;
    return Ko::GL::GUI::View3d::onKeyPress(e);
}

bool View3d::onKeyRelease(QKeyEvent* e) {
    if (inputManager_ && inputManager_->emitKeyRelease(*this, *e)) return true;
    return Ko::GL::GUI::View3d::onKeyRelease(e);
}

void View3d::onOpenMenu(QMouseEvent* e) {
    // An existing selection is kept, so the menu applies to it wherever the click lands. Only an
    // empty one is filled from the object under the pointer, and that before the signal, so that
    // receivers already find it selected.
    if (selection_.empty()) {
        MouseContext ctx = makeMouseContext(e->pos());
        if (const RefT<Kest::DataClass> hit = pickGL(ctx).second; hit) setSelection(hit);
    }
    SigOpenMenuData menu(e->pos());
    sigOpenMenu.emit(menu);
}

// The drag events are Qt's own handlers, outside the base view's guard, while
// the mouse context and the tools' drop handlers throw: each runs in a guard
// of its own, and an exception counts as not consumed.

void View3d::dragEnterEvent(QDragEnterEvent* e) {
    bool consumed = false;
    // There are three outcomes: consumed accepts the event, an exception ignores it, and anything
    // else, including a missing manager, goes to Qt's own handler. An exception in the manager
    // skips the assignment, so consumed stays false.
    const bool ok = tryCatch("Ko::Tesu::Kest::GUI::View3d::dragEnterEvent()", [&] {
        if (!inputManager_) return;
        MouseContext ctx = makeMouseContext(e->pos());
        consumed = inputManager_->emitDragEnter(*this, *e, ctx);
    });
    if (consumed) {
        e->accept();
    } else if (!ok) {
        e->ignore();
    } else {
        QOpenGLWidget::dragEnterEvent(e);
    }
}

void View3d::dragMoveEvent(QDragMoveEvent* e) {
    bool consumed = false;
    const bool ok = tryCatch("Ko::Tesu::Kest::GUI::View3d::dragMoveEvent()", [&] {
        if (!inputManager_) return;
        MouseContext ctx = makeMouseContext(e->pos());
        consumed = inputManager_->emitDragMove(*this, *e, ctx);
    });
    if (consumed) {
        e->accept();
    } else if (!ok) {
        e->ignore();
    } else {
        QOpenGLWidget::dragMoveEvent(e);
    }
}

void View3d::dragLeaveEvent(QDragLeaveEvent* e) {
    bool consumed = false;
    const bool ok = tryCatch("Ko::Tesu::Kest::GUI::View3d::dragLeaveEvent()", [&] {
        // A leave event carries no position, so no mouse context is made for it.
        if (inputManager_) consumed = inputManager_->emitDragLeave(*this, *e);
    });
    if (consumed) {
        e->accept();
    } else if (!ok) {
        e->ignore();
    } else {
        QOpenGLWidget::dragLeaveEvent(e);
    }
}

void View3d::dropEvent(QDropEvent* e) {
    bool consumed = false;
    const bool ok = tryCatch("Ko::Tesu::Kest::GUI::View3d::dropEvent()", [&] {
        if (!inputManager_) return;
        MouseContext ctx = makeMouseContext(e->pos());
        consumed = inputManager_->emitDrop(*this, *e, ctx);
    });
    // Returns at once, so that Qt's default handler does not see a drop that a tool has already
    // taken.
    if (consumed) {
        e->accept();
        return;
    }
    if (!ok) {
        // The source must not delete what a failed drop did not take.
        e->setDropAction(Qt::IgnoreAction);
        e->ignore();
        return;
    }
    QOpenGLWidget::dropEvent(e);
}

} // namespace Ko::Tesu::Kest::GUI
