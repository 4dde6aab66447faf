// A drag and drop inside the application, run by the application's own
// event loop instead of the platform's drag service.
#pragma once

#include <QtCore/QPoint>
#include <QtCore/QPointer>
#include <QtWidgets/QFrame>
#include <QtWidgets/QLabel>

class QMimeData;

namespace Ko::GUI {

/// Used like QDrag: set the mime data and a pixmap, then exec. While exec
/// runs, the Drag watches the application's mouse and key events, shows the
/// pixmap in a small window that follows the cursor, and sends Qt's drag
/// events (enter, move, leave, drop) to the windows under the cursor, so
/// that the targets' ordinary drop handlers work unchanged. Shift, Ctrl and
/// Alt let the target choose the drop action anew. Mouse buttons other than
/// the dragging one are passed on to the drop target under the cursor.
/// The Drag itself is never shown; the caller destroys it after exec.
class Drag : public QFrame {
    Q_OBJECT
public:
    explicit Drag(QObject* source);
    ~Drag() override;

    /// Takes ownership of the data (null allowed), deleting the previous.
    void setMimeData(QMimeData* data);
    QMimeData* mimeData() const { return mimeData_; }
    QObject* source() const { return source_; }
    /// The drop target under the cursor, or null.
    QObject* target() const { return target_; }

    void setPixmap(const QPixmap& pixmap);
    /// A copy of the pixmap, null when none was set.
    QPixmap pixmap() const;
    /// The pixmap window is placed at the cursor minus the hot spot; by
    /// default (-10, -10), so 10 pixels right of and below the cursor.
    QPoint hotSpot() const { return hotSpot_; }
    void setHotSpot(const QPoint& hotSpot) { hotSpot_ = hotSpot; }
    /// The default action given to the last exec.
    Qt::DropAction defaultAction() const { return defaultAction_; }

    /// Runs the drag until the dragging button is released (the drop, sent
    /// to the window under the cursor) or Escape is pressed. Returns the drop
    /// action when the target accepted the drop, else Qt::IgnoreAction
    /// (Escape, no window under the cursor, a refused drop). Without a mouse
    /// button held nothing starts and the result is Qt::IgnoreAction.
    Qt::DropAction exec(Qt::DropActions supportedActions, Qt::DropAction defaultAction);
    Qt::DropAction exec(Qt::DropActions supportedActions) { return exec(supportedActions, Qt::IgnoreAction); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool onMouseMove(QObject* watched, QEvent* event);
    bool onMouseButtonPress(QObject* watched, QEvent* event);
    bool onMouseButtonRelease(QObject* watched, QEvent* event);
    bool onKeyPress(QObject* watched, QEvent* event);
    bool onKeyRelease(QObject* watched, QEvent* event);
    /// Re-sends a move for a changed modifier; the cursor follows the action.
    void onModifierKey(QEvent* event);
    void makeCursor(Qt::DropAction action);

    QObject* source_;
    Qt::DropActions supportedActions_;
    Qt::DropAction defaultAction_ = Qt::IgnoreAction;
    // Guarded: a window or target may go away while the drag runs.
    QPointer<QWidget> curWindow_;
    QPointer<QWidget> target_;
    QMimeData* mimeData_ = nullptr; //!< owned
    QLabel qLblIcon_;
    QPoint hotSpot_{-10, -10};
    Qt::MouseButtons dragButtons_;
    Qt::MouseButtons extraButtons_;
    Qt::DropAction result_ = Qt::IgnoreAction;
    bool running_ = false;
    bool inFilter_ = false;
};

} // namespace Ko::GUI
