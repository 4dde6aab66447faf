// Pick menu entries that unfold the objects related to theirs while they are
// active: a body shows its scene object, prototype and joints; a prototype
// its graphics states; a graphics state its materials and texture; a buffer
// its resource; a frame its body; a joint its two bodies; a scene object its
// parent chain and its children.
//
//     RefT<PickMenuItemDataClass> item(new PickMenuBody(view, body, true));
//     RefT<PickMenu> menu(new PickMenuDataClasses(view, {item}, mousePos));
//
// Sub-entries and sub-menus are made once, from the model as it is at
// construction; a null one means the model had nothing to show there. Every
// sub-part is laid out with its entry, shown or hidden, so showing it later
// needs no new layout. Only entries on the way from the menu to the active
// entry have their sub-parts shown. GUI thread only.
#pragma once

#include <koTesuKestGUI/PickMenu.h>

namespace Ko::Tesu::Kest {
class Body;
class BodyProto;
class Buffer;
class Frame;
class GState;
class Joint;
class Object;
} // namespace Ko::Tesu::Kest

namespace Ko::Tesu::Kest::GUI {

class PickMenuObject;
class PickMenuBodyProto;

/// A body or a track: its scene object to the left, its prototype to the
/// right, its joints below.
class PickMenuBody : public PickMenuItemClass {
public:
    PickMenuBody(View3d& view, const PtrT<Kest::Body>& body, bool visible);
    ~PickMenuBody() override;

    const RefT<PickMenuObject>& itemObject() const noexcept { return itemObject_; }
    const RefT<PickMenuBodyProto>& itemBodyProto() const noexcept { return itemBodyProto_; }
    const RefT<PickMenuDataClasses>& menuJoints() const noexcept { return menuJoints_; }

    void moveTo(const QPoint& pos) override;
    void layout(const QRect& rect) override;
    /// The own size with its height raised to the taller side entry and its
    /// width to the joints menu.
    QSize layout(QPainter& painter) override;
    void paint(QPainter& painter) override;
    /// Over a side entry the other side and the joints are hidden; over the
    /// joints the object entry stays shown.
    PtrT<PickMenuItem> setActive(const QPoint& pos) override;
    void setInactive() override;

private:
    RefT<PickMenuObject> itemObject_;
    RefT<PickMenuBodyProto> itemBodyProto_;
    RefT<PickMenuDataClasses> menuJoints_;
};

/// An entry with one sub-menu to its right, top-aligned.
class PickMenuItemSideMenu : public PickMenuItemClass {
public:
    ~PickMenuItemSideMenu() override;

    void moveTo(const QPoint& pos) override;
    void layout(const QRect& rect) override;
    /// The own size only; the sub-menu stores its own.
    QSize layout(QPainter& painter) override;
    void paint(QPainter& painter) override;
    PtrT<PickMenuItem> setActive(const QPoint& pos) override;
    void setInactive() override;

protected:
    PickMenuItemSideMenu(View3d& view, const RefT<Kest::Class>& object, bool visible);

    RefT<PickMenuDataClasses> menu_;
};

/// A body prototype: the graphics states of its index buffers, each once,
/// ordered by address.
class PickMenuBodyProto : public PickMenuItemSideMenu {
public:
    PickMenuBodyProto(View3d& view, const PtrT<Kest::BodyProto>& proto, bool visible);
    ~PickMenuBodyProto() override;

    const RefT<PickMenuDataClasses>& menuGStates() const noexcept { return menu_; }
};

/// A graphics state: its front and back materials and its texture.
class PickMenuGState : public PickMenuItemSideMenu {
public:
    PickMenuGState(View3d& view, const PtrT<Kest::GState>& gState, bool visible);
    ~PickMenuGState() override;

    const RefT<PickMenuDataClasses>& menuMaterials() const noexcept { return menu_; }
};

/// An entry with one sub-entry below it, as wide as the entry. Starts
/// active, so the sub-entry is shown from construction.
class PickMenuItemBelow : public PickMenuItemClass {
public:
    ~PickMenuItemBelow() override;

    void moveTo(const QPoint& pos) override;
    void layout(const QRect& rect) override;
    /// The own height; the width raised to the sub-entry's.
    QSize layout(QPainter& painter) override;
    void paint(QPainter& painter) override;
    PtrT<PickMenuItem> setActive(const QPoint& pos) override;
    void setInactive() override;

protected:
    PickMenuItemBelow(View3d& view, const RefT<Kest::Class>& object, bool visible);

    RefT<PickMenuItemClass> item_;
};

/// A material buffer: the body or frame that carries it.
class PickMenuBuffer : public PickMenuItemBelow {
public:
    PickMenuBuffer(View3d& view, const PtrT<Kest::Buffer>& buffer);
    ~PickMenuBuffer() override;

    const RefT<PickMenuItemClass>& itemResource() const noexcept { return item_; }
};

/// A frame: the body it hangs on.
class PickMenuFrame : public PickMenuItemBelow {
public:
    PickMenuFrame(View3d& view, const PtrT<Kest::Frame>& frame, bool visible);
    ~PickMenuFrame() override;

    const RefT<PickMenuItemClass>& itemBody() const noexcept { return item_; }
};

/// A joint: its first body to the left, its second to the right. Reached
/// from a body, its path names it as an element of that body's joints.
class PickMenuJoint : public PickMenuItemClass {
public:
    PickMenuJoint(View3d& view, const PtrT<Kest::Joint>& joint, bool visible, const PtrT<Kest::Body>& body);
    ~PickMenuJoint() override;

    const PtrT<Kest::Body>& body() const noexcept { return body_; }
    const RefT<PickMenuItemClass>& itemBody1() const noexcept { return itemBody1_; }
    const RefT<PickMenuItemClass>& itemBody2() const noexcept { return itemBody2_; }

    void moveTo(const QPoint& pos) override;
    void layout(const QRect& rect) override;
    /// The own width; the height raised to the taller body entry.
    QSize layout(QPainter& painter) override;
    void paint(QPainter& painter) override;
    PtrT<PickMenuItem> setActive(const QPoint& pos) override;
    void setInactive() override;
    /// Rooted at the body it was reached from, while that lives; rooted at
    /// the joint otherwise.
    void get(Ko::Kest::Path& path) const override;
    using PickMenuItemClass::get;

private:
    PtrT<Kest::Body> body_;
    RefT<PickMenuItemClass> itemBody1_;
    RefT<PickMenuItemClass> itemBody2_;
};

/// A scene object: its parent above, one icon width to the left (and so on
/// up the chain, the project excluded); its children below, one icon width
/// to the right.
class PickMenuObject : public PickMenuItemClass {
public:
    PickMenuObject(View3d& view, const PtrT<Kest::Object>& object, bool visible, bool withParent, bool withChildren);
    ~PickMenuObject() override;

    const RefT<PickMenuObject>& itemParent() const noexcept { return itemParent_; }
    const RefT<PickMenuDataClasses>& menuChildren() const noexcept { return menuChildren_; }

    void moveTo(const QPoint& pos) override;
    void layout(const QRect& rect) override;
    /// The own width; the height raised to the parent entry's.
    QSize layout(QPainter& painter) override;
    void paint(QPainter& painter) override;
    PtrT<PickMenuItem> setActive(const QPoint& pos) override;
    void setInactive() override;

private:
    RefT<PickMenuObject> itemParent_;
    RefT<PickMenuDataClasses> menuChildren_;
};

} // namespace Ko::Tesu::Kest::GUI
