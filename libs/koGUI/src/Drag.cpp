// A drag and drop inside the application, run by its own event loop.
#include "koGUI/Drag.h"

#include <koUtil/Prop.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QEventLoop>
#include <QtCore/QMimeData>
#include <QtGui/QCursor>
#include <QtGui/QDragEnterEvent>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QWindow>
#include <QtWidgets/QApplication>

namespace Ko::GUI {

namespace {

/// The widget under `pos` of the window that accepts drops: the child
/// there, or the first of its parents that does, stopping at the window.
QWidget* findDropTarget(QWidget* window, const QPoint& pos) {
    // childAt() returns null where no child lies under the position; the window itself is then the
    // candidate.
    QWidget* w = window->childAt(pos);
    if (!w) w = window;
    while (!w->isWindow() && !w->acceptDrops() && w->parentWidget()) w = w->parentWidget();
    return w->acceptDrops() ? w : nullptr;
}

/// Sends the event to the window's QWindow, which hands drag events to the
/// widget under the position as Qt's own drag service would. False when the
/// window has no QWindow.
bool sendToWindow(QWidget* window, QEvent* event) {
    QWindow* handle = window->windowHandle();
    if (!handle) return false;
    QCoreApplication::sendEvent(handle, event);
    return true;
}

// Replaces the cursor that exec() pushed and pushes none of its own, so the single restore at the
// end of the drag is enough.
void setForbiddenCursor() { QGuiApplication::changeOverrideCursor(QCursor(Qt::ForbiddenCursor)); }

/// Buttons from the lowest bit up.
template <class F>
void forEachButton(Qt::MouseButtons buttons, F f) {
    // The set is a copy, so the callback may change the member it came from during the loop. The
    // test for 0 ends the loop should the bit be shifted out at the top.
    for (unsigned bit = 1; bit != 0 && bit <= unsigned(Qt::MaxMouseButton); bit <<= 1)
        if (buttons & Qt::MouseButton(bit)) f(Qt::MouseButton(bit));
}

} // namespace

Drag::Drag(QObject* source)
    : QFrame(nullptr, Qt::WindowFlags()),
      source_(source),
      qLblIcon_(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowTransparentForInput |
                             Qt::WindowDoesNotAcceptFocus) {
    // The label has no parent and is a window of its own, so it can follow the mouse beyond the
    // application's windows. It takes neither input nor focus, since it lies close to the cursor
    // during the whole drag.
    qLblIcon_.setObjectName(QStringLiteral("Ko::GUI::Drag::_qLblIcon"));
    qLblIcon_.setAttribute(Qt::WA_NoSystemBackground);
    qLblIcon_.setAttribute(Qt::WA_TranslucentBackground);
    qLblIcon_.setAttribute(Qt::WA_TransparentForMouseEvents);
    qLblIcon_.setAttribute(Qt::WA_ShowWithoutActivating);
}

Drag::~Drag() {
    // The application object may already be gone when a Drag is destroyed late.
    if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(this);
    delete mimeData_;
}

void Drag::setMimeData(QMimeData* mimeData) {
    // The Drag owns its data and deletes the old on a change. Setting the same pointer again must
    // return early, or the data would be deleted while still in use.
    if (mimeData == mimeData_) return;
    delete mimeData_;
    mimeData_ = mimeData;
}

void Drag::setPixmap(const QPixmap& pixmap) { qLblIcon_.setPixmap(pixmap); }

QPixmap Drag::pixmap() const { return qLblIcon_.pixmap(Qt::ReturnByValue); }

Qt::DropAction Drag::exec(Qt::DropActions supportedActions, Qt::DropAction defaultAction) {
    supportedActions_ = supportedActions;
    defaultAction_ = defaultAction;
    result_ = Qt::IgnoreAction;
    // The buttons held now carry the drag, and releasing one of them ends it. Without a held
    // button no release could do so, hence the early return.
    dragButtons_ = QGuiApplication::mouseButtons();
    if (!dragButtons_) return Qt::IgnoreAction;
    // Collects the buttons pressed during the drag and passed on to the target, apart from those
    // that carry it.
    extraButtons_ = Qt::NoButton;
    curWindow_ = nullptr;
    target_ = nullptr;

    // Undone however the loop ends, also by an exception from a handler.
    struct Running {
        Drag& drag;
        explicit Running(Drag& d) : drag(d) {
            QCoreApplication::instance()->installEventFilter(&drag);
            // Pushes one override cursor, which the later cursor changes replace and the
            // destructor below takes off again.
            QGuiApplication::setOverrideCursor(QCursor(Qt::ForbiddenCursor));
            if (!drag.pixmap().isNull()) {
                drag.qLblIcon_.move(QCursor::pos() - drag.hotSpot_);
                drag.qLblIcon_.show();
            }
            drag.running_ = true;
        }
        ~Running() {
            drag.running_ = false;
            if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(&drag);
            drag.qLblIcon_.hide();
            QGuiApplication::restoreOverrideCursor();
        }
        Running(const Running&) = delete;
        Running& operator=(const Running&) = delete;
    } running(*this);
    while (running_) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    // The loop ends when a release or Escape clears running_. The result is still IgnoreAction
    // unless a window accepted the drop.
    return result_;
}

bool Drag::eventFilter(QObject* watched, QEvent* event) {
    // The events the Drag sends itself pass untouched.
    if (inFilter_) return false;
    switch (event->type()) {
        case QEvent::MouseMove:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::KeyPress:
        case QEvent::KeyRelease: break;
        default: return false;
    }
    // The handlers send events of their own, which come back through this same filter. The lock
    // lets them pass at the top; without it, a mouse move sent to the target would be handled as a
    // new move of the drag.
    Ko::LockBool inFilter(inFilter_);
    switch (event->type()) {
        case QEvent::MouseMove: return onMouseMove(watched, event);
        case QEvent::MouseButtonPress: return onMouseButtonPress(watched, event);
        case QEvent::MouseButtonRelease: return onMouseButtonRelease(watched, event);
        case QEvent::KeyPress: return onKeyPress(watched, event);
        case QEvent::KeyRelease: return onKeyRelease(watched, event);
        default: return false;
    }
}

bool Drag::onMouseMove(QObject*, QEvent* event) {
    const auto* mouse = static_cast<const QMouseEvent*>(event);
    const QPoint global = mouse->globalPos();
    QWidget* window = nullptr;
    if (qLblIcon_.isVisible()) {
        // Hidden while looking up the window, which would otherwise be the
        // label's own.
        qLblIcon_.move(global - hotSpot_);
        qLblIcon_.hide();
        window = QApplication::topLevelAt(global);
        qLblIcon_.show();
    } else {
        window = QApplication::topLevelAt(global);
    }
    // The window receives the drag events, while the target is the widget inside it that receives
    // the extra buttons. Both are compared with those of the last move to find out what has
    // changed.
    QWidget* newTarget = window ? findDropTarget(window, window->mapFromGlobal(global)) : nullptr;

    if (window == curWindow_) {
        if (window) {
            QDragMoveEvent move(window->mapFromGlobal(global), supportedActions_, mimeData_, mouse->buttons(),
                                mouse->modifiers());
            const bool sent = sendToWindow(window, &move);
            // Within one window the cursor is set only when the target changes, not at each move.
            if (newTarget != target_) {
                if (newTarget && sent && move.isAccepted())
                    makeCursor(move.dropAction());
                else
                    setForbiddenCursor();
            }
        } else {
            setForbiddenCursor();
        }
    } else {
        // The old window hears of the leave before the new one hears of the enter, so no two
        // windows hold the drag at once.
        if (curWindow_) {
            QDragLeaveEvent leave;
            sendToWindow(curWindow_, &leave);
        }
        if (window) {
            QDragEnterEvent enter(window->mapFromGlobal(global), supportedActions_, mimeData_, mouse->buttons(),
                                  mouse->modifiers());
            if (sendToWindow(window, &enter) && enter.isAccepted())
                makeCursor(enter.dropAction());
            else
                setForbiddenCursor();
        } else {
            setForbiddenCursor();
        }
    }

    if (extraButtons_) {
        if (newTarget != target_) {
            forEachButton(extraButtons_, [&](Qt::MouseButton button) {
                // The button leaves the set before the event is built, because a release reports
                // only the buttons still down. With right and middle held, the right release
                // reports middle, and the middle release reports none.
                extraButtons_ &= ~Qt::MouseButtons(button);
                if (!target_) return;
                QMouseEvent release(QEvent::MouseButtonRelease, target_->mapFromGlobal(global), global, button,
                                    extraButtons_, mouse->modifiers());
                QCoreApplication::sendEvent(target_, &release);
            });
            if (newTarget) {
                // The new target is told of the held buttons as if they had been pressed over it.
                // Here each button joins the set first, since a press counts its own button among
                // those down.
                forEachButton(mouse->buttons() & ~dragButtons_, [&](Qt::MouseButton button) {
                    extraButtons_ |= button;
                    QMouseEvent press(QEvent::MouseButtonPress, newTarget->mapFromGlobal(global), global, button,
                                      extraButtons_, mouse->modifiers());
                    QCoreApplication::sendEvent(newTarget, &press);
                });
            }
        } else if (target_) {
            // The target stayed the same and sees an ordinary move with the extra buttons down. No
            // button caused the event, hence NoButton.
            QMouseEvent move(QEvent::MouseMove, target_->mapFromGlobal(global), global, Qt::NoButton, extraButtons_,
                             mouse->modifiers());
            QCoreApplication::sendEvent(target_, &move);
        }
    }
    // Stored last, because the steps above still need the old window and target.
    curWindow_ = window;
    target_ = newTarget;
    return true;
}

bool Drag::onMouseButtonPress(QObject*, QEvent* event) {
    const auto* mouse = static_cast<const QMouseEvent*>(event);
    // Without a target the press is swallowed and not recorded, so its release will not be passed
    // on either.
    if (target_) {
        extraButtons_ |= mouse->button();
        QMouseEvent press(QEvent::MouseButtonPress, target_->mapFromGlobal(mouse->globalPos()), mouse->globalPos(),
                          mouse->button(), extraButtons_, mouse->modifiers());
        QCoreApplication::sendEvent(target_, &press);
    }
    // The press reaches no other widget.
    return true;
}

bool Drag::onMouseButtonRelease(QObject*, QEvent* event) {
    const auto* mouse = static_cast<const QMouseEvent*>(event);
    const Qt::MouseButton button = mouse->button();
    const QPoint global = mouse->globalPos();
    // One of the buttons that carry the drag is enough to end it, even if others are still held.
    if (dragButtons_ & button) {
        if (QWidget* window = curWindow_) {
            const QPoint pos = window->mapFromGlobal(global);
            QDropEvent drop(pos, supportedActions_, mimeData_, mouse->buttons(), mouse->modifiers());
            // Only an accepted drop changes the result that exec() returns.
            if (sendToWindow(window, &drop) && drop.isAccepted()) result_ = drop.dropAction();
            // After the drop the window gets a move with the button still down and then its
            // release, so that it sees the button go up. curWindow_ is tested anew before each,
            // since handlers have run in between.
            QMouseEvent move(QEvent::MouseMove, pos, global, Qt::NoButton, mouse->buttons() | button,
                             mouse->modifiers());
            if (curWindow_) sendToWindow(curWindow_, &move);
            QMouseEvent release(QEvent::MouseButtonRelease, pos, global, button, mouse->buttons(), mouse->modifiers());
            if (curWindow_) sendToWindow(curWindow_, &release);
        }
        // Also reached over no window at all; the drag then ends with IgnoreAction.
        running_ = false;
    }
    // Only a button whose press was passed to a target is released there.
    if (target_ && (extraButtons_ & button)) {
        extraButtons_ &= ~Qt::MouseButtons(button);
        QMouseEvent release(QEvent::MouseButtonRelease, target_->mapFromGlobal(global), global, button, extraButtons_,
                            mouse->modifiers());
        QCoreApplication::sendEvent(target_, &release);
    }
    return true;
}

void Drag::onModifierKey(QEvent* event) {
    const auto* key = static_cast<const QKeyEvent*>(event);
    if (!curWindow_) return;
    // A modifier can change the action the window chooses, so it is asked again without waiting
    // for the mouse to move. The key event carries no position, and the cursor's takes its place.
    QDragMoveEvent move(curWindow_->mapFromGlobal(QCursor::pos()), supportedActions_, mimeData_,
                        QGuiApplication::mouseButtons(), key->modifiers());
    sendToWindow(curWindow_, &move);
    makeCursor(move.dropAction());
}

bool Drag::onKeyPress(QObject*, QEvent* event) {
    switch (static_cast<const QKeyEvent*>(event)->key()) {
        case Qt::Key_Escape:
            if (curWindow_) {
                // The window is told that the drag has left it, so it can drop any marks it shows.
                // The result stays IgnoreAction.
                QDragLeaveEvent leave;
                sendToWindow(curWindow_, &leave);
            }
            running_ = false;
            event->accept();
            return true;
        case Qt::Key_Shift:
        case Qt::Key_Control:
        case Qt::Key_Alt: onModifierKey(event); return true;
        // Other keys go on to the application as usual during the drag.
        default: return false;
    }
}

bool Drag::onKeyRelease(QObject*, QEvent* event) {
    switch (static_cast<const QKeyEvent*>(event)->key()) {
        // Swallowed like its press, as long as the filter is still installed.
        case Qt::Key_Escape: return true;
        case Qt::Key_Shift:
        case Qt::Key_Control:
        case Qt::Key_Alt: onModifierKey(event); return true;
        default: return false;
    }
}

void Drag::makeCursor(Qt::DropAction action) {
    // An action without a cursor of its own, such as IgnoreAction, keeps the forbidden shape.
    Qt::CursorShape shape = Qt::ForbiddenCursor;
    switch (action) {
        case Qt::CopyAction: shape = Qt::DragCopyCursor; break;
        case Qt::MoveAction: shape = Qt::DragMoveCursor; break;
        case Qt::LinkAction: shape = Qt::DragLinkCursor; break;
        default: break;
    }
    QGuiApplication::changeOverrideCursor(QCursor(shape));
}

} // namespace Ko::GUI
