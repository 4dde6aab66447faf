// What the self-painting views share of dragging and dropping.
#pragma once

#include <QtCore/Qt>
#include <QtGui/QRgba64>

class QDropEvent;
class QMimeData;
class QPixmap;
class QPoint;
class QWidget;

namespace Ko::GUI::detail {

/// The background of drag pictures: 192, 224, 255 at half opacity.
inline constexpr QRgba64 dragPictureBackground() { return QRgba64::fromRgba64(0xC0C0, 0xE0E0, 0xFFFF, 0x8080); }

/// The default drop action that setDropActions keeps: def when no action is
/// allowed or def is allowed, else the lowest allowed action.
Qt::DropAction defaultDropActionFor(Qt::DropActions actions, Qt::DropAction def);

/// The action a drag out of a view proposes: def when it is allowed and not
/// IgnoreAction, else copy when allowed, else IgnoreAction.
Qt::DropAction proposedDragAction(Qt::DropActions actions, Qt::DropAction def);

/// The drop action the modifiers ask for, compared exactly: Shift alone
/// move, Ctrl alone copy, Alt alone link, each only when allowed; anything
/// else the default.
Qt::DropAction dropActionFor(Qt::KeyboardModifiers modifiers, Qt::DropActions allowed, Qt::DropAction def);

/// Sets the event's proposed action (kept in a protected member of
/// QDropEvent) and its drop action.
void setDropActions(QDropEvent& event, Qt::DropAction proposed, Qt::DropAction drop);

/// Runs a drag of the data from the widget: with the application's own loop
/// (Ko::GUI::Drag, default `action`) when intern, else with QDrag (default
/// `platformDefault`). Supported actions: copy, move and link. Takes the
/// data; the result is not reported.
void runDrag(QWidget& source, bool intern, QMimeData* data, const QPixmap& pixmap, const QPoint& hotSpot,
             Qt::DropAction action, Qt::DropAction platformDefault);

/// Runs a drag as runDrag does, offering `actions` with the default `def`
/// in both loops.
void runDragWith(QWidget& source, bool intern, QMimeData* data, const QPixmap& pixmap, const QPoint& hotSpot,
                 Qt::DropActions actions, Qt::DropAction def);

} // namespace Ko::GUI::detail
