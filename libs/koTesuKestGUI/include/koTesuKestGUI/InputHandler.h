// The tools of the 3-D editor view and their dispatcher.
//
// A tool is an InputHandler; an InputManager keeps the handlers that have
// been focused, least recently focused first, and gives the events and the
// HUD drawing that the view forwards to exactly one of them, the focus. The
// manager works as a stack: focusing a tool puts it on top, removing the top
// tool gives the focus back to the one below. Neither owns the other; a
// handler deleted without remove leaves the manager through its delete
// signal. GUI thread only.
//
//     auto manager = new Ko::Tesu::Kest::GUI::InputManager;
//     view.setInputManager(manager);
//     tool->setInputManager(manager);
//     manager->focus(*tool);
#pragma once

#include <koMath3d/Frustum.h>
#include <koMath3d/Segment.h>
#include <koMath3d/Vector.h>
#include <koUtil/Prop.h>
#include <koUtil/Ptr.h>
#include <koUtil/Signal.h>

#include <vector>

#include <QtCore/Qt>

class QDragEnterEvent;
class QDragLeaveEvent;
class QDragMoveEvent;
class QDropEvent;
class QKeyEvent;
class QMouseEvent;

namespace Ko::Tesu::Kest::GL {
class ClassMap;
class Context;
} // namespace Ko::Tesu::Kest::GL

namespace Ko::Tesu::Kest::GUI {

class View3d;
class Context;
class InputManager;

/// The pointer of one event: normalised position, world pick segment under
/// the pixel and pick frustum around it. Handlers may narrow it, so every
/// forwarded event gets a fresh one.
struct MouseContext {
    MouseContext(const Vector2T<double>& aPos, const Segment3T<double>& aSeg, const FrustumT<double>& aFrust)
        : pos(aPos), seg(aSeg), frust(aFrust) {}
    MouseContext(const MouseContext&) = default;
    MouseContext& operator=(const MouseContext&) = default;

    Vector2T<double> pos;
    Segment3T<double> seg;
    FrustumT<double> frust;
};

/// A tool of the view. Every hook returns true when it consumed the event.
class InputHandler : public Ko::Object {
public:
    InputHandler();
    /// Emits the delete signal first, so that managers and views forget the
    /// handler while it still is one.
    ~InputHandler() override;

    /// Frees what onDrawHUD made in the view's GL context; the view calls it
    /// with that context current when its GL resources go.
    virtual void releaseGL(View3d& view);

    /// Whether the manager set is alive and focuses this handler.
    bool hasFocus() const;
    const PtrT<InputManager>& getInputManager() const noexcept { return inputManager_; }
    void setInputManager(const PtrT<InputManager>& manager) { inputManager_ = manager; }

    /// The handler asks the view for a repaint.
    SignalT<SigVoidData> sigUpdate;

protected:
    friend class InputManager;

    virtual void onFocus();
    virtual void onUnfocus();
    virtual bool onMouseButtonPress(View3d& view, QMouseEvent& e, MouseContext& ctx);
    virtual bool onMouseButtonRelease(View3d& view, QMouseEvent& e, MouseContext& ctx);
    virtual bool onMouseMove(View3d& view, QMouseEvent& e, MouseContext& ctx);
    virtual bool onKeyPress(View3d& view, QKeyEvent& e);
    virtual bool onKeyRelease(View3d& view, QKeyEvent& e);
    virtual bool onDragEnter(View3d& view, QDragEnterEvent& e, MouseContext& ctx);
    virtual bool onDragMove(View3d& view, QDragMoveEvent& e, MouseContext& ctx);
    virtual bool onDragLeave(View3d& view, QDragLeaveEvent& e);
    virtual bool onDrop(View3d& view, QDropEvent& e, MouseContext& ctx);
    /// True when it drew with GL objects of its own in the view's context.
    virtual bool onDrawHUD(View3d& view, GL::Context& ctx);
    virtual void onPaintHUD(View3d& view, Context& ctx);

    /// The view's drawer registry, for tools that make drawers.
    static GL::ClassMap& getKestGLMap(View3d& view);
    /// The modifiers held now, as the view asks them of the application.
    static Qt::KeyboardModifiers getKeyboardModifiers(const View3d& view);

private:
    PtrT<InputManager> inputManager_;
};

/// Dispatches the view's events to the focused handler only.
class InputManager : public Ko::Class {
public:
    InputManager();
    /// Disconnects from the handlers; neither unfocuses nor deletes them.
    ~InputManager() override;
    InputManager(const InputManager&) = delete;
    InputManager& operator=(const InputManager&) = delete;

    /// Puts `handler` on top and focuses it (onUnfocus of the old focus,
    /// onFocus of the new, then sigFocus); nothing when it has the focus.
    void focus(InputHandler& handler);
    /// Takes `handler` off the list; when it had the focus, the most
    /// recently focused handler left gets it.
    void remove(InputHandler& handler);
    const PtrT<InputHandler>& getFocus() const noexcept { return focusHandler_; }
    /// The handlers, least recently focused first.
    const std::vector<InputHandler*>& getHandlers() const noexcept { return handlers_; }

    /// Only presses and releases of the left and the middle button pass.
    bool emitMouseButtonPress(View3d& view, QMouseEvent& e, MouseContext& ctx);
    bool emitMouseButtonRelease(View3d& view, QMouseEvent& e, MouseContext& ctx);
    bool emitMouseMove(View3d& view, QMouseEvent& e, MouseContext& ctx);
    bool emitKeyPress(View3d& view, QKeyEvent& e);
    bool emitKeyRelease(View3d& view, QKeyEvent& e);
    bool emitDragEnter(View3d& view, QDragEnterEvent& e, MouseContext& ctx);
    bool emitDragMove(View3d& view, QDragMoveEvent& e, MouseContext& ctx);
    bool emitDragLeave(View3d& view, QDragLeaveEvent& e);
    bool emitDrop(View3d& view, QDropEvent& e, MouseContext& ctx);
    /// The focus when its onDrawHUD drew, else empty.
    PtrT<InputHandler> drawHUD(View3d& view, GL::Context& ctx);
    void paintHUD(View3d& view, Context& ctx);

    /// The focus changed or a focused handler was removed.
    SignalT<SigVoidData> sigFocus;

private:
    std::size_t findIndex(const InputHandler& handler) const;
    void onInputSigDelete(const InputHandler* handler);
    /// After the focus left the list: the last handler gets it.
    void refocusLast();
    template <class F>
    bool dispatch(F&& call);

    PtrT<InputHandler> focusHandler_;
    std::vector<InputHandler*> handlers_;
    std::vector<Signal::Connection> deleteConnections_;
};

} // namespace Ko::Tesu::Kest::GUI
