/*
 * Picks drop actions for drags and drop events, and runs the drags themselves. The first three
 * functions only choose from a set of allowed actions; setDropActions writes two actions into an
 * event. runDrag and runDragWith both go through runDragFor, which builds either the application's
 * own Drag or a QDrag, gives it the same picture, data and hot spot, and starts it last.
 */
#include "DragDrop.h"

#include <koGUI/Drag.h>

#include <QtCore/QMimeData>
#include <QtCore/QPointer>
#include <QtGui/QDrag>
#include <QtGui/QDropEvent>
#include <QtGui/QPixmap>

namespace Ko::GUI::detail {

Qt::DropAction defaultDropActionFor(Qt::DropActions actions, Qt::DropAction def) {
    if (!actions || (actions & def)) return def;
    // The order decides: with move and link allowed and def copy, move is returned.
    for (Qt::DropAction a : {Qt::CopyAction, Qt::MoveAction, Qt::LinkAction, Qt::TargetMoveAction})
        if (actions & a) return a;
    return def;
}

Qt::DropAction proposedDragAction(Qt::DropActions actions, Qt::DropAction def) {
    if (def != Qt::IgnoreAction && (actions & def)) return def;
    return actions & Qt::CopyAction ? Qt::CopyAction : Qt::IgnoreAction;
}

Qt::DropAction dropActionFor(Qt::KeyboardModifiers modifiers, Qt::DropActions allowed, Qt::DropAction def) {
    // Other modifiers, such as the keypad's, are dropped first, so Ctrl with a keypad key still
    // means copy; Ctrl+Shift equals none of the three cases and ends in def.
    const Qt::KeyboardModifiers mods = modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    Qt::DropAction chosen = Qt::IgnoreAction;
    if (mods == Qt::ShiftModifier)
        chosen = Qt::MoveAction;
    else if (mods == Qt::ControlModifier)
        chosen = Qt::CopyAction;
    else if (mods == Qt::AltModifier)
        chosen = Qt::LinkAction;
    return chosen != Qt::IgnoreAction && (allowed & chosen) ? chosen : def;
}

void setDropActions(QDropEvent& event, Qt::DropAction proposed, Qt::DropAction drop) {
    // Written on a copy of a class of our own, then assigned back: a cast of
    // the event itself to that class would not name its real type.
    struct Writer : QDropEvent {
        explicit Writer(const QDropEvent& e) : QDropEvent(e) {}
        void setProposed(Qt::DropAction a) { default_action = a; }
    };
    Writer copy(event);
    copy.setProposed(proposed);
    static_cast<QDropEvent&>(event) = copy;
    // Has to come last: the assignment brings the old drop action back, and Qt swaps an action
    // outside the event's possible ones for the proposed one, which must be set by then.
    event.setDropAction(drop);
}

namespace {
void runDragFor(QWidget& source, bool intern, QMimeData* data, const QPixmap& pixmap, const QPoint& hotSpot,
                Qt::DropActions actions, Qt::DropAction internDefault, Qt::DropAction platformDefault) {
    if (intern) {
        Drag drag(&source);
        drag.setPixmap(pixmap);
        drag.setMimeData(data);
        drag.setHotSpot(hotSpot);
        drag.exec(actions, internDefault);
        return;
    }
    // Qt may clean the drag up itself once it ends; its parent owns it
    // until then.
    QPointer<QDrag> drag = new QDrag(&source);
    drag->setPixmap(pixmap);
    drag->setMimeData(data);
    drag->setHotSpot(hotSpot);
    drag->exec(actions, platformDefault);
    // Null here when Qt has already deleted the drag.
    if (drag) drag->deleteLater();
}
} // namespace

void runDrag(QWidget& source, bool intern, QMimeData* data, const QPixmap& pixmap, const QPoint& hotSpot,
             Qt::DropAction action, Qt::DropAction platformDefault) {
    runDragFor(source, intern, data, pixmap, hotSpot, Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, action,
               platformDefault);
}

void runDragWith(QWidget& source, bool intern, QMimeData* data, const QPixmap& pixmap, const QPoint& hotSpot,
                 Qt::DropActions actions, Qt::DropAction def) {
    runDragFor(source, intern, data, pixmap, hotSpot, actions, def, def);
}

} // namespace Ko::GUI::detail
