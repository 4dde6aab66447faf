// Pick menu entries that unfold related objects.
#include <koTesuKestGUI/PickMenuKinds.h>

#include <koTesuKest/automation/Buffer.h>
#include <koTesuKest/geometry/BodyProto.h>
#include <koTesuKest/geometry/GState.h>
#include <koTesuKest/geometry/Material.h>
#include <koTesuKest/geometry/Texture.h>
#include <koTesuKest/kinematics/Body.h>
#include <koTesuKest/kinematics/Frame.h>
#include <koTesuKest/kinematics/Joint.h>
#include <koTesuKest/model/Object.h>
#include <koTesuKestGUI/View3d.h>

#include <algorithm>
#include <set>

namespace Ko::Tesu::Kest::GUI {

namespace {

// Sub-parts are entries or menus; both answer the same calls, and every
// call skips a null one.
template <class P>
void moveBy(const RefT<P>& part, const QPoint& offset) {
    // Parts that hold sub-parts pass the shift on through their own moveTo, so a whole unfolded
    // tree moves together.
    if (part) part->moveTo(part->getPos() + offset);
}

template <class P>
void hidePart(const RefT<P>& part) {
    // This works on sub-parts because they are built without a position and so lack FlagCentered,
    // which would keep them visible.
    if (part) part->setVisible(false);
}

template <class P>
void makeInactive(const RefT<P>& part) {
    // Shows the part as well as clearing its highlight, since setInactive sets the visible flag.
    // The part's own override hides its sub-parts, so a tree unfolds one level at a time.
    if (part) part->setInactive();
}

template <class P>
PtrT<PickMenuItem> activate(const RefT<P>& part, const QPoint& pos) {
    // A hidden part answers null, so only what is on screen can be hit.
    return part ? part->setActive(pos) : PtrT<PickMenuItem>();
}

template <class P>
void paintShown(const RefT<P>& part, QPainter& painter) {
    if (part && part->isVisible()) part->paint(painter);
}

template <class P>
QSize measure(const RefT<P>& part, QPainter& painter) {
    // Called for its side effect too: the part stores its size, which the later layout with a
    // rectangle reads back.
    return part ? part->layout(painter) : QSize(0, 0);
}

template <class P>
QSize storedSize(const RefT<P>& part) {
    return part ? part->getSize() : QSize(0, 0);
}

/// The rectangle from `topLeft` of `size`.
QRect at(int left, int top, const QSize& size) { return QRect(QPoint(left, top), size); }

/// Beside the entry on its left or right, spanning its top to bottom.
QRect leftOf(const QRect& r, int w) { return QRect(QPoint(r.left() - w, r.top()), QPoint(r.left() - 1, r.bottom())); }
QRect rightOf(const QRect& r, int w) {
    // Edges are inclusive, so the width comes out as exactly w: next to an entry that ends at x =
    // 163, w = 30 covers 164 to 193.
    return QRect(QPoint(r.right() + 1, r.top()), QPoint(r.right() + w, r.bottom()));
}
/// Below the entry, spanning its left to right.
QRect below(const QRect& r, int h) {
    // For an entry with rows 50 to 69 and h = 40 this covers rows 70 to 109.
    return QRect(QPoint(r.left(), r.bottom() + 1), QPoint(r.right(), r.bottom() + h));
}

/// An entry painted before any menu laid it out places itself and its
/// sub-parts where it stands. Its own layout with a painter returns more than
/// its own size, so the base's lay-out-on-paint cannot be used.
void layoutOnce(PickMenuItem& item, QPainter& painter) {
    if (item.getSize().width() >= 1 && item.getSize().height() >= 1) return;
    // Measuring comes first because it fills in the sizes of the entry and its sub-parts. The next
    // call then places the sub-parts around the entry's own stored size, not around the larger
    // size returned here.
    item.layout(painter);
    item.layout(QRect(item.getPos(), item.getSize()));
}

/// The entry moves to `pos`; its sub-parts keep their places around it.
template <class... P>
void moveWith(PickMenuItem& self, const QPoint& pos, const RefT<P>&... parts) {
    // Taken before the move, because getPos() changes with it.
    const QPoint offset = pos - self.getPos();
    // The qualified call reaches the base version; a plain one would enter the override that
    // called this function and never end.
    self.PickMenuItem::moveTo(pos);
    (moveBy(parts, offset), ...);
}

template <class... P>
void paintWith(PickMenuItem& self, QPainter& painter, const RefT<P>&... parts) {
    if (!self.isVisible()) return;
    // Must come before the base paint, which would otherwise find no size and lay the entry out
    // with the size that includes its sub-parts.
    layoutOnce(self, painter);
    self.PickMenuItem::paint(painter);
    (paintShown(parts, painter), ...);
}

/// The entry's own hit test; on a hit its sub-parts appear with nothing
/// active in them.
template <class... P>
PtrT<PickMenuItem> activateOwn(PickMenuItem& self, const QPoint& pos, const RefT<P>&... parts) {
    // On a miss the base clears the active flag, so the entry loses its highlight once the pointer
    // moves on to one of its sub-parts.
    PtrT<PickMenuItem> found = self.PickMenuItem::setActive(pos);
    if (found) (makeInactive(parts), ...);
    return found;
}

template <class... P>
void setInactiveWith(PickMenuItem& self, const RefT<P>&... parts) {
    // The entry itself stays on screen while everything unfolded from it disappears.
    self.PickMenuItem::setInactive();
    (hidePart(parts), ...);
}

/// The first of two sub-parts hit hides the other; none hit hides both.
template <class A, class B>
PtrT<PickMenuItem> activateOneOf(const QPoint& pos, const RefT<A>& a, const RefT<B>& b) {
    // When the two parts overlap, a wins because it is tested first. A null part is never hit, so
    // callers with a single sub-part pass a null second one.
    if (PtrT<PickMenuItem> found = activate(a, pos)) {
        hidePart(b);
        return found;
    }
    if (PtrT<PickMenuItem> found = activate(b, pos)) {
        hidePart(a);
        return found;
    }
    hidePart(a);
    hidePart(b);
    return {};
}

RefT<PickMenuDataClasses> makeSubMenu(View3d& view, const std::vector<RefT<PickMenuItemDataClass>>& items,
                                      bool visible) {
    // An empty list yields a null menu, which the helpers above skip, so callers need no case for
    // it.
    return items.empty() ? RefT<PickMenuDataClasses>()
                         : RefT<PickMenuDataClasses>(new PickMenuDataClasses(view, items, visible));
}

template <class T>
PtrT<Kest::Class> asClass(const PtrT<T>& object) {
    return PtrT<Kest::Class>(object);
}

} // namespace

// ---- PickMenuBody ----------------------------------------------------------

PickMenuBody::PickMenuBody(View3d& view, const PtrT<Kest::Body>& body, bool visible)
    : PickMenuItemClass(view, RefT<Kest::Class>(asClass(body)), visible, false) {
    // A null body leaves an entry without sub-parts; PickMenuBuffer relies on this for a resource
    // that is neither a frame nor a body.
    if (!body) return;
    // The base is built with active false, so this is false and the sub-parts start hidden. They
    // appear when the entry is hit.
    const bool sub = isActive();
    if (PtrT<Kest::Object> object = body->object.get())
        itemObject_ = RefT<PickMenuObject>(new PickMenuObject(view, object, sub, true, true));
    if (PtrT<Kest::BodyProto> proto = body->bodyProto.get())
        itemBodyProto_ = RefT<PickMenuBodyProto>(new PickMenuBodyProto(view, proto, sub));
    std::vector<RefT<PickMenuItemDataClass>> joints;
    for (std::uint64_t i = 0; i < body->joints.getNum(); ++i)
        if (PtrT<Kest::Joint> joint = body->joints.get(i))
            joints.emplace_back(new PickMenuJoint(view, joint, sub, body));
    menuJoints_ = makeSubMenu(view, joints, sub);
}

PickMenuBody::~PickMenuBody() = default;

void PickMenuBody::moveTo(const QPoint& pos) { moveWith(*this, pos, itemObject_, itemBodyProto_, menuJoints_); }

void PickMenuBody::layout(const QRect& rect) {
    // The entry's own rectangle has to be stored first, since getRect() below reads it. The object
    // then goes to the left, the prototype to the right and the joints underneath.
    PickMenuItemClass::layout(rect);
    const QRect r = getRect();
    if (itemObject_) itemObject_->layout(leftOf(r, itemObject_->getSize().width()));
    if (itemBodyProto_) itemBodyProto_->layout(rightOf(r, itemBodyProto_->getSize().width()));
    if (menuJoints_) menuJoints_->layout(below(r, menuJoints_->getSize().height()));
}

// The returned size makes room for the sub-parts, while the stored size remains the entry's own.
// An entry of 64 by 20 with an object of 80 by 24, a prototype of 50 by 20 and joints of 120 by 40
// returns 120 by 24.
QSize PickMenuBody::layout(QPainter& painter) {
    QSize size = PickMenuItemClass::layout(painter);
    const QSize object = measure(itemObject_, painter);
    const QSize proto = measure(itemBodyProto_, painter);
    const QSize joints = measure(menuJoints_, painter);
    size.setHeight(std::max({size.height(), object.height(), proto.height()}));
    size.setWidth(std::max(size.width(), joints.width()));
    return size;
}

void PickMenuBody::paint(QPainter& painter) { paintWith(*this, painter, itemObject_, itemBodyProto_, menuJoints_); }

PtrT<PickMenuItem> PickMenuBody::setActive(const QPoint& pos) {
    if (!isVisible()) return {};
    // The entry goes first and, when hit, shows all three sub-parts. Otherwise they are tested in
    // turn, and a hit in the object or the prototype leaves only that part unfolded.
    if (PtrT<PickMenuItem> found = activateOwn(*this, pos, itemObject_, itemBodyProto_, menuJoints_)) return found;
    if (PtrT<PickMenuItem> found = activate(itemObject_, pos)) {
        hidePart(itemBodyProto_);
        hidePart(menuJoints_);
        return found;
    }
    if (PtrT<PickMenuItem> found = activate(itemBodyProto_, pos)) {
        hidePart(itemObject_);
        hidePart(menuJoints_);
        return found;
    }
    if (PtrT<PickMenuItem> found = activate(menuJoints_, pos)) {
        // The scene object stays in sight while a joint is chosen.
        makeInactive(itemObject_);
        hidePart(itemBodyProto_);
        return found;
    }
    // The position is outside the whole group, so it folds up; the entry itself stays visible but
    // inactive.
    hidePart(itemObject_);
    hidePart(itemBodyProto_);
    hidePart(menuJoints_);
    return {};
}

void PickMenuBody::setInactive() { setInactiveWith(*this, itemObject_, itemBodyProto_, menuJoints_); }

// ---- PickMenuItemSideMenu, PickMenuBodyProto, PickMenuGState ---------------

PickMenuItemSideMenu::PickMenuItemSideMenu(View3d& view, const RefT<Kest::Class>& object, bool visible)
    : PickMenuItemClass(view, object, visible, false) {}

PickMenuItemSideMenu::~PickMenuItemSideMenu() = default;

void PickMenuItemSideMenu::moveTo(const QPoint& pos) { moveWith(*this, pos, menu_); }

void PickMenuItemSideMenu::layout(const QRect& rect) {
    PickMenuItemClass::layout(rect);
    const QRect r = getRect();
    // The menu keeps its measured size and may reach below the entry, unlike the parts beside a
    // body entry, which are fitted to its height.
    if (menu_) menu_->layout(at(r.right() + 1, r.top(), menu_->getSize()));
}

QSize PickMenuItemSideMenu::layout(QPainter& painter) {
    const QSize size = PickMenuItemClass::layout(painter);
    // Only the stored size matters here: layout(rect) needs it, and the returned size leaves the
    // menu out.
    measure(menu_, painter);
    return size;
}

void PickMenuItemSideMenu::paint(QPainter& painter) { paintWith(*this, painter, menu_); }

PtrT<PickMenuItem> PickMenuItemSideMenu::setActive(const QPoint& pos) {
    if (!isVisible()) return {};
    if (PtrT<PickMenuItem> found = activateOwn(*this, pos, menu_)) return found;
    // One sub-part only, so the second slot is null: the menu is either hit or hidden.
    return activateOneOf(pos, menu_, RefT<PickMenuItem>());
}

void PickMenuItemSideMenu::setInactive() { setInactiveWith(*this, menu_); }

PickMenuBodyProto::PickMenuBodyProto(View3d& view, const PtrT<Kest::BodyProto>& proto, bool visible)
    : PickMenuItemSideMenu(view, RefT<Kest::Class>(asClass(proto)), visible) {
    if (!proto) return;
    // Points, lines and triangles may share a graphics state; each is listed
    // once.
    std::set<RefT<Kest::GState>> gStates;
    // Goes through all index buffers of the three primitive types and keeps each non-null state in
    // the set. A state used by both points and triangles gives one entry, and the entries follow
    // the set's order, not that of the buffers.
    for (unsigned primType = 0; primType < 3; ++primType)
        for (const auto& [type, buffers] : proto->getIndexBuffers(primType))
            for (const auto& entry : buffers)
                if (entry.first) gStates.insert(entry.first);
    std::vector<RefT<PickMenuItemDataClass>> items;
    for (const RefT<Kest::GState>& gState : gStates)
        items.emplace_back(new PickMenuGState(view, PtrT<Kest::GState>(gState), isActive()));
    // A prototype without any graphics state gets no menu at all.
    menu_ = makeSubMenu(view, items, isActive());
}

PickMenuBodyProto::~PickMenuBodyProto() = default;

PickMenuGState::PickMenuGState(View3d& view, const PtrT<Kest::GState>& gState, bool visible)
    : PickMenuItemSideMenu(view, RefT<Kest::Class>(asClass(gState)), visible) {
    if (!gState) return;
    std::vector<RefT<PickMenuItemDataClass>> items;
    const auto add = [&](const RefT<Kest::DataClass>& object) {
        // Unset fields are left out, so the menu has between zero and three entries in the order
        // front material, back material, texture. Repeats are kept: one material used for both
        // sides is listed twice.
        if (object) items.emplace_back(new PickMenuItemDataClass(view, object, true, false));
    };
    add(RefT<Kest::DataClass>(gState->frontMaterial.get()));
    add(RefT<Kest::DataClass>(gState->backMaterial.get()));
    add(RefT<Kest::DataClass>(gState->texture.get()));
    menu_ = makeSubMenu(view, items, isActive());
}

PickMenuGState::~PickMenuGState() = default;

// ---- PickMenuItemBelow, PickMenuBuffer, PickMenuFrame ----------------------

PickMenuItemBelow::PickMenuItemBelow(View3d& view, const RefT<Kest::Class>& object, bool visible)
    : PickMenuItemClass(view, object, visible, true) {}

PickMenuItemBelow::~PickMenuItemBelow() = default;

void PickMenuItemBelow::moveTo(const QPoint& pos) { moveWith(*this, pos, item_); }

void PickMenuItemBelow::layout(const QRect& rect) {
    PickMenuItemClass::layout(rect);
    // The sub-item takes the entry's left and right edges and keeps only its own height.
    if (item_) item_->layout(below(getRect(), item_->getSize().height()));
}

QSize PickMenuItemBelow::layout(QPainter& painter) {
    QSize size = PickMenuItemClass::layout(painter);
    // Only the width grows, so that a parent giving this entry the returned width fits both: 64
    // for the entry and 90 for the item return 90.
    size.setWidth(std::max(size.width(), measure(item_, painter).width()));
    return size;
}

void PickMenuItemBelow::paint(QPainter& painter) { paintWith(*this, painter, item_); }

PtrT<PickMenuItem> PickMenuItemBelow::setActive(const QPoint& pos) {
    if (!isVisible()) return {};
    if (PtrT<PickMenuItem> found = activateOwn(*this, pos, item_)) return found;
    // Leaving both the entry and its sub-item folds the item away, even though it was shown from
    // the start.
    return activateOneOf(pos, item_, RefT<PickMenuItem>());
}

void PickMenuItemBelow::setInactive() { setInactiveWith(*this, item_); }

// PickMenuItemBelow builds its base with active true, so isActive() holds here and the sub-item is
// visible at once. For a frame this goes one step further: buffer, frame and the frame's body show
// as a chain.
PickMenuBuffer::PickMenuBuffer(View3d& view, const PtrT<Kest::Buffer>& buffer)
    : PickMenuItemBelow(view, RefT<Kest::Class>(asClass(buffer)), true) {
    if (!buffer) return;
    const PtrT<Kest::Class> resource = buffer->resource.get();
    // A buffer without a resource stays a single entry.
    if (!resource) return;
    // A resource of another class still gets a body entry, one that stands
    // for nothing.
    if (PtrT<Kest::Frame> frame = PtrT<Kest::Frame>(resource))
        item_ = RefT<PickMenuItemClass>(new PickMenuFrame(view, frame, isActive()));
    else
        item_ = RefT<PickMenuItemClass>(new PickMenuBody(view, PtrT<Kest::Body>(resource), isActive()));
}

PickMenuBuffer::~PickMenuBuffer() = default;

PickMenuFrame::PickMenuFrame(View3d& view, const PtrT<Kest::Frame>& frame, bool visible)
    : PickMenuItemBelow(view, RefT<Kest::Class>(asClass(frame)), visible) {
    if (!frame) return;
    // A frame without a reference body has nothing below it. When there is one, the body entry is
    // visible but keeps its own sub-parts hidden until it is hit.
    if (PtrT<Kest::Body> body = frame->refCS.get())
        item_ = RefT<PickMenuItemClass>(new PickMenuBody(view, body, isActive()));
}

PickMenuFrame::~PickMenuFrame() = default;

// ---- PickMenuJoint ---------------------------------------------------------

PickMenuJoint::PickMenuJoint(View3d& view, const PtrT<Kest::Joint>& joint, bool visible, const PtrT<Kest::Body>& body)
    : PickMenuItemClass(view, RefT<Kest::Class>(asClass(joint)), visible, false), body_(body) {
    // The two bodies below are plain entries on purpose of ending the tree: a PickMenuBody builds
    // an entry for each of its joints in its constructor, so using it here could recurse without
    // end.
    if (!joint) return;
    if (PtrT<Kest::Body> body1 = joint->body1.get())
        itemBody1_ =
            RefT<PickMenuItemClass>(new PickMenuItemClass(view, RefT<Kest::Class>(asClass(body1)), isActive(), false));
    if (PtrT<Kest::Body> body2 = joint->body2.get())
        itemBody2_ =
            RefT<PickMenuItemClass>(new PickMenuItemClass(view, RefT<Kest::Class>(asClass(body2)), isActive(), false));
}

PickMenuJoint::~PickMenuJoint() = default;

void PickMenuJoint::moveTo(const QPoint& pos) { moveWith(*this, pos, itemBody1_, itemBody2_); }

void PickMenuJoint::layout(const QRect& rect) {
    PickMenuItemClass::layout(rect);
    const QRect r = getRect();
    // The first body goes to the left and the second to the right, both stretched to the joint
    // entry's height.
    if (itemBody1_) itemBody1_->layout(leftOf(r, itemBody1_->getSize().width()));
    if (itemBody2_) itemBody2_->layout(rightOf(r, itemBody2_->getSize().width()));
}

QSize PickMenuJoint::layout(QPainter& painter) {
    QSize size = PickMenuItemClass::layout(painter);
    const QSize body1 = measure(itemBody1_, painter);
    const QSize body2 = measure(itemBody2_, painter);
    // The row must be as tall as its tallest part, but the bodies stand outside the entry and add
    // nothing to the width. Heights of 20, 24 and 20 return 24.
    size.setHeight(std::max({size.height(), body1.height(), body2.height()}));
    return size;
}

void PickMenuJoint::paint(QPainter& painter) { paintWith(*this, painter, itemBody1_, itemBody2_); }

PtrT<PickMenuItem> PickMenuJoint::setActive(const QPoint& pos) {
    if (!isVisible()) return {};
    if (PtrT<PickMenuItem> found = activateOwn(*this, pos, itemBody1_, itemBody2_)) return found;
    // Moving onto one body hides the other, so the chosen side alone stays beside the joint.
    return activateOneOf(pos, itemBody1_, itemBody2_);
}

void PickMenuJoint::setInactive() { setInactiveWith(*this, itemBody1_, itemBody2_); }

// Gives the path from the body through its joints field to this joint, so that a pick tells by way
// of which body the joint was reached. For the third joint in the list the path is body, joints,
// 2.
void PickMenuJoint::get(Ko::Kest::Path& path) const {
    // The strong reference keeps the body alive while its list is searched and the path is built.
    const RefT<Kest::Body> body(body_);
    const PtrT<Kest::DataClass> joint = get();
    // A joint taken off its body while the menu was open has no place in the
    // body's list any more: it stands for itself, as when the body is gone.
    const std::uint64_t index = body ? body->joints.findIndex(joint.get()) : 0;
    // The null test has to come first: without a body the index is only a placeholder 0 and there
    // is no list to compare it with.
    if (!body || index >= body->joints.getNum()) {
        PickMenuItemClass::get(path);
        return;
    }
    path = Ko::Kest::Path(PtrT<Ko::Kest::Object>(body));
    path.pushValue(body->joints, index);
}

// ---- PickMenuObject --------------------------------------------------------

PickMenuObject::PickMenuObject(View3d& view, const PtrT<Kest::Object>& object, bool visible, bool withParent,
                               bool withChildren)
    : PickMenuItemClass(view, RefT<Kest::Class>(asClass(object)), visible, false) {
    // The two flags bound the recursion. Ancestors are built with a parent but no children, and
    // children with neither, so the chain runs up to the top while only the first object lists its
    // children, one level deep.
    if (!object) return;
    // The chain of ancestors ends below the project, which is no scene object.
    if (withParent)
        if (PtrT<Kest::Object> parent = PtrT<Kest::Object>(object->parent.get()))
            itemParent_ = RefT<PickMenuObject>(new PickMenuObject(view, parent, isActive(), true, false));
    if (withChildren) {
        std::vector<RefT<PickMenuItemDataClass>> children;
        // Null children are skipped. The entries are built visible, but the menu around them
        // starts hidden and is shown when this object is hit.
        for (std::uint64_t i = 0; i < object->children.getNum(); ++i)
            if (PtrT<Kest::Object> child = object->children.get(i))
                children.emplace_back(new PickMenuObject(view, child, true, false, false));
        menuChildren_ = makeSubMenu(view, children, isActive());
    }
}

PickMenuObject::~PickMenuObject() = default;

void PickMenuObject::moveTo(const QPoint& pos) { moveWith(*this, pos, itemParent_, menuChildren_); }

void PickMenuObject::layout(const QRect& rect) {
    PickMenuItemClass::layout(rect);
    const QRect r = getRect();
    // The icon size serves as the indent, so the group reads like a tree with ancestors up and to
    // the left and children down and to the right. For an entry at (100, 50) with icon size 16, a
    // parent of height 20 starts at (84, 30) and the children at x = 116.
    const int icon = getView().labelIconSize.get();
    if (itemParent_) {
        const QSize size = itemParent_->getSize();
        itemParent_->layout(at(r.left() - icon, r.top() - size.height(), size));
    }
    if (menuChildren_) menuChildren_->layout(at(r.left() + icon, r.bottom() + 1, menuChildren_->getSize()));
}

QSize PickMenuObject::layout(QPainter& painter) {
    QSize size = PickMenuItemClass::layout(painter);
    // Only the tallest single entry of the ancestor chain counts, not the sum of their heights.
    size.setHeight(std::max(size.height(), measure(itemParent_, painter).height()));
    // The result is dropped, but the call must stay: it gives the children's menu the size that
    // layout(rect) uses.
    measure(menuChildren_, painter);
    return size;
}

void PickMenuObject::paint(QPainter& painter) { paintWith(*this, painter, itemParent_, menuChildren_); }

PtrT<PickMenuItem> PickMenuObject::setActive(const QPoint& pos) {
    if (!isVisible()) return {};
    // A hit on the object shows its direct parent and its children. Further ancestors stay folded
    // until the pointer reaches the parent, which then unfolds its own.
    if (PtrT<PickMenuItem> found = activateOwn(*this, pos, itemParent_, menuChildren_)) return found;
    return activateOneOf(pos, itemParent_, menuChildren_);
}

void PickMenuObject::setInactive() { setInactiveWith(*this, itemParent_, menuChildren_); }

} // namespace Ko::Tesu::Kest::GUI
