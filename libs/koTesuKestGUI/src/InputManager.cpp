// The tool interface and its dispatcher.
#include <koTesuKestGUI/InputHandler.h>

#include <koTesuKestGUI/View3d.h>

#include <QtGui/QMouseEvent>

#include <algorithm>

namespace Ko::Tesu::Kest::GUI {

// Gives input handlers defaults that leave events unhandled, and routes a view's events to the one
// handler that holds the focus. handlers_ keeps raw pointers in order of focus, the latest at the
// back, and deleteConnections_ runs parallel to it, so the two must change together. Focusing a
// handler moves it to the back; when the focused one is removed or deleted, the entry then at the
// back takes over. The emit calls go through dispatch, while drawHUD looks up the focus itself so
// that it can return the handler.
InputHandler::InputHandler() = default;
InputHandler::~InputHandler() = default;

void InputHandler::releaseGL(View3d&) {}

bool InputHandler::hasFocus() const {
    const RefT<InputManager> manager(inputManager_);
    return manager && manager->getFocus().get() == this;
}

void InputHandler::onFocus() {}
void InputHandler::onUnfocus() {}
bool InputHandler::onMouseButtonPress(View3d&, QMouseEvent&, MouseContext&) { return false; }
bool InputHandler::onMouseButtonRelease(View3d&, QMouseEvent&, MouseContext&) { return false; }
bool InputHandler::onMouseMove(View3d&, QMouseEvent&, MouseContext&) { return false; }
bool InputHandler::onKeyPress(View3d&, QKeyEvent&) { return false; }
bool InputHandler::onKeyRelease(View3d&, QKeyEvent&) { return false; }
bool InputHandler::onDragEnter(View3d&, QDragEnterEvent&, MouseContext&) { return false; }
bool InputHandler::onDragMove(View3d&, QDragMoveEvent&, MouseContext&) { return false; }
bool InputHandler::onDragLeave(View3d&, QDragLeaveEvent&) { return false; }
bool InputHandler::onDrop(View3d&, QDropEvent&, MouseContext&) { return false; }
bool InputHandler::onDrawHUD(View3d&, GL::Context&) { return false; }
void InputHandler::onPaintHUD(View3d&, Context&) {}

GL::ClassMap& InputHandler::getKestGLMap(View3d& view) { return view.getKestGLMap(); }

Qt::KeyboardModifiers InputHandler::getKeyboardModifiers(const View3d& view) { return view.getKeyboardModifiers(); }

InputManager::InputManager() = default;

InputManager::~InputManager() {
    // Each connection's lambda captures this manager, so a handler that outlives it must no longer
    // be able to call back.
    for (Signal::Connection& c : deleteConnections_) c.disconnect();
}

// Returns handlers_.size() for a handler that is not listed, so callers test the result before
// indexing. Only addresses are compared, which lets onInputSigDelete pass an object that is
// already being destroyed.
std::size_t InputManager::findIndex(const InputHandler& handler) const {
    const auto it = std::find(handlers_.begin(), handlers_.end(), &handler);
    return static_cast<std::size_t>(it - handlers_.begin());
}

void InputManager::focus(InputHandler& handler) {
    if (focusHandler_.get() == &handler) return;
    // The old handler is told while focusHandler_ still names it. The list is searched only
    // afterwards, so changes that onUnfocus makes to it are seen.
    if (const RefT<InputHandler> old(focusHandler_); old) old->onUnfocus();
    const std::size_t i = findIndex(handler);
    if (i < handlers_.size()) {
        // Moves the entry to the back and keeps the order of the others: with A, B, C listed,
        // focusing A gives B, C, A. The connections get the same rotation to stay paired.
        std::rotate(handlers_.begin() + static_cast<std::ptrdiff_t>(i),
                    handlers_.begin() + static_cast<std::ptrdiff_t>(i) + 1, handlers_.end());
        std::rotate(deleteConnections_.begin() + static_cast<std::ptrdiff_t>(i),
                    deleteConnections_.begin() + static_cast<std::ptrdiff_t>(i) + 1, deleteConnections_.end());
    } else {
        handlers_.push_back(&handler);
        // The handler's address is the key: by the time the delete signal
        // runs, the object is no longer a handler to read.
        InputHandler* key = &handler;
        deleteConnections_.push_back(
            handler.sigDelete.connect([this, key](const SigVoidData&) { onInputSigDelete(key); }));
    }
    // Set before onFocus runs, so that the handler already counts as focused inside its own
    // callback.
    focusHandler_ = PtrT<InputHandler>(&handler);
    handler.onFocus();
    sigFocus.emit(SigVoidData());
}

void InputManager::remove(InputHandler& handler) {
    const std::size_t i = findIndex(handler);
    if (i < handlers_.size()) {
        deleteConnections_[i].disconnect();
        deleteConnections_.erase(deleteConnections_.begin() + static_cast<std::ptrdiff_t>(i));
        handlers_.erase(handlers_.begin() + static_cast<std::ptrdiff_t>(i));
    }
    // A handler without the focus leaves the list with no callback and no focus signal.
    if (focusHandler_.get() != &handler) return;
    handler.onUnfocus();
    refocusLast();
}

// Expects the departing handler to be off the list already; otherwise it would get the focus back.
// With A, B, C listed and C gone, B is next. The signal is emitted for an empty list too, so
// listeners learn that nothing has the focus.
void InputManager::refocusLast() {
    if (handlers_.empty()) {
        focusHandler_ = PtrT<InputHandler>();
    } else {
        focusHandler_ = PtrT<InputHandler>(handlers_.back());
        handlers_.back()->onFocus();
    }
    sigFocus.emit(SigVoidData());
}

void InputManager::onInputSigDelete(const InputHandler* handler) {
    const std::size_t i = findIndex(*handler);
    if (i >= handlers_.size()) return;
    deleteConnections_[i].disconnect();
    deleteConnections_.erase(deleteConnections_.begin() + static_cast<std::ptrdiff_t>(i));
    handlers_.erase(handlers_.begin() + static_cast<std::ptrdiff_t>(i));
    // The focus, when listed, is the last handler; the weak pointer may read
    // null already, so the position decides.
    if (i == handlers_.size()) refocusLast();
}

template <class F>
bool InputManager::dispatch(F&& call) {
    // The strong reference keeps the handler alive through the call, even if the call changes the
    // focus or drops the handler.
    const RefT<InputHandler> handler(focusHandler_);
    return handler ? call(*handler) : false;
}

namespace {
// Press and release events for other buttons return false without reaching a handler. Mouse moves
// skip this test, because Qt reports NoButton as their button().
bool isLeftOrMiddle(const QMouseEvent& e) { return e.button() == Qt::LeftButton || e.button() == Qt::MiddleButton; }
} // namespace

bool InputManager::emitMouseButtonPress(View3d& view, QMouseEvent& e, MouseContext& ctx) {
    if (!isLeftOrMiddle(e)) return false;
    return dispatch([&](InputHandler& h) { return h.onMouseButtonPress(view, e, ctx); });
}

bool InputManager::emitMouseButtonRelease(View3d& view, QMouseEvent& e, MouseContext& ctx) {
    if (!isLeftOrMiddle(e)) return false;
    return dispatch([&](InputHandler& h) { return h.onMouseButtonRelease(view, e, ctx); });
}

bool InputManager::emitMouseMove(View3d& view, QMouseEvent& e, MouseContext& ctx) {
    return dispatch([&](InputHandler& h) { return h.onMouseMove(view, e, ctx); });
}

bool InputManager::emitKeyPress(View3d& view, QKeyEvent& e) {
    return dispatch([&](InputHandler& h) { return h.onKeyPress(view, e); });
}

bool InputManager::emitKeyRelease(View3d& view, QKeyEvent& e) {
    return dispatch([&](InputHandler& h) { return h.onKeyRelease(view, e); });
}

bool InputManager::emitDragEnter(View3d& view, QDragEnterEvent& e, MouseContext& ctx) {
    return dispatch([&](InputHandler& h) { return h.onDragEnter(view, e, ctx); });
}

bool InputManager::emitDragMove(View3d& view, QDragMoveEvent& e, MouseContext& ctx) {
    return dispatch([&](InputHandler& h) { return h.onDragMove(view, e, ctx); });
}

bool InputManager::emitDragLeave(View3d& view, QDragLeaveEvent& e) {
    return dispatch([&](InputHandler& h) { return h.onDragLeave(view, e); });
}

bool InputManager::emitDrop(View3d& view, QDropEvent& e, MouseContext& ctx) {
    return dispatch([&](InputHandler& h) { return h.onDrop(view, e, ctx); });
}

PtrT<InputHandler> InputManager::drawHUD(View3d& view, GL::Context& ctx) {
    const RefT<InputHandler> handler(focusHandler_);
    // Null means that nothing has the focus or that the focused handler returned false from
    // onDrawHUD.
    if (handler && handler->onDrawHUD(view, ctx)) return PtrT<InputHandler>(handler);
    return {};
}

void InputManager::paintHUD(View3d& view, Context& ctx) {
    dispatch([&](InputHandler& h) {
        h.onPaintHUD(view, ctx);
        // dispatch needs a bool from the call; the value is ignored here.
        return false;
    });
}

} // namespace Ko::Tesu::Kest::GUI
