// A box of the graph view: its field watches, label, size, painting and hit
// test.
#include <koKestGUI/ObjectGraphView.h>

#include <koKestGUI/ItemLabel.h>
#include <koKestGUI/ObjectIconDB.h>

#include <QtGui/QFontMetrics>
#include <QtGui/QPainter>
#include <QtWidgets/QStyle>
#include <QtWidgets/QStyleOption>

namespace Ko::Kest::GUI {

// A node with an object starts hidden, one without an object starts visible. `object` has to be
// set before updateIcon and updateLabel, which both read it.
ObjectGraphView::Node::Node(ObjectGraphView& aView, const RefT<Kest::Object>& obj) : view(&aView) {
    if (obj) object = PtrT<Kest::Object>(obj);
    visible = !obj;
    rank = 0;
    pos = 0;
    updateIcon();
    updateLabel();
    if (obj) {
        watches.objAddField =
            obj->sigAddField.connect([this](const Kest::Object::SigAddFieldData& data) { onObjSigAddField(data); });
        watches.objRemoveField = obj->sigRemoveField.connect(
            [this](const Kest::Object::SigRemoveFieldData& data) { onObjSigRemoveField(data); });
    }
}

// The signal handlers capture a plain `this`, so each connection must be cut before the node's
// memory goes. clearLinks does so for the link fields, and the rest follows here.
ObjectGraphView::Node::~Node() {
    clearLinks();
    watches.objAddField.disconnect();
    watches.objRemoveField.disconnect();
    watches.nameFieldSet.disconnect();
}

void ObjectGraphView::Node::updateIcon() {
    const RefT<Kest::Object> obj(object);
    icon = obj && view->objIconDB ? view->objIconDB->find(obj) : QIcon();
}

// Rebuilds the text and keeps the watch on the name field in step with the view's chosen field
// name. The new size is not computed here: labelChanged leaves that to updateGeometry, and a
// visible node also marks the view's geometry as stale.
void ObjectGraphView::Node::updateLabel() {
    const RefT<Kest::Object> obj(object);
    if (obj) {
        // While the watched field still bears the wanted name, it is used directly, without a
        // search and without a new connection.
        if (nameField && nameField->getName() == view->fieldName) {
            text = QString::fromStdString(getItemLabel(obj, RefT<Field>(nameField), view->typeName, false));
        } else {
            // The old watch is cut even if no new field is found; otherwise a field that is no
            // longer shown would go on changing the label.
            watches.nameFieldSet.disconnect();
            RefT<FieldString> found;
            text = QString::fromStdString(getItemLabel(obj, view->fieldName, view->typeName, false, found));
            nameField = PtrT<FieldString>(found);
            if (found)
                watches.nameFieldSet =
                    found->sigSet.connect([this](const FieldString::SigSetData& data) { onNameFieldSigSet(data); });
        }
    }
    labelChanged = true;
    if (visible) view->geometryStale = true;
}

// Computes the box and its parts as offsets from the centre (x, y). A band one icon high lies
// above and below the body for the arrow buttons. With icon 16, margin 4 and text 40 by 12, w is
// 40 + 16 + 12 = 68 and h is 16 + 2 * 20 = 56, of which the body takes 24.
void ObjectGraphView::Node::updateGeometry() {
    const int s = view->iconSize;
    const int p = view->margin;
    if (object) {
        // Text is measured just after a label change; the offsets below are recomputed on every
        // call because icon size and margin may have changed.
        if (labelChanged) {
            const QSize size = view->fontMetrics().size(0, text);
            textW = size.width();
            textH = size.height();
        }
        w = textW + s + 3 * p;
        h = std::max(s, textH) + 2 * (s + p);
        iconX = p - w / 2;
        iconY = -(s / 2);
        textX = p - w / 2 + s + p;
        textY = -(textH / 2);
        buttonX = -p - s / 2;
    } else {
        // A node without an object has no width and no label, but keeps the height of a box whose
        // text is no taller than the icon.
        w = 0;
        iconX = iconY = textX = textY = textW = textH = buttonX = 0;
        h = s + 2 * (s + p);
    }
    // Upper edges of the two button bands. For h = 56 and s = 16 they are -28 and 12, so the lower
    // band ends at 28.
    linkedInY = -(h / 2);
    linkedOutY = -(h / 2) - s + h;
    labelChanged = false;
}

namespace {

// A null key has no node to show and does not count as hidden.
bool anyHidden(const detail::GraphNode::LinkMap& links) {
    for (const auto& entry : links)
        if (entry.first && !entry.first->visible) return true;
    return false;
}

} // namespace

void ObjectGraphView::Node::paint(QPainter& painter, int scrollX, int scrollY, int width, int height) {
    const int s = view->iconSize;
    const int X = x - scrollX;
    const int Y = y - scrollY;
    const int left = X - w / 2;
    const int top = Y - h / 2;
    const NodePalette& palette = view->nodePalette;
    // Leaves before hiddenIn and hiddenOut are refreshed, so a node outside the viewport keeps the
    // flags of its last painting.
    if (left + w < 0 || top + h < 0 || left >= width || top >= height) return;
    // hitTest reads these two flags, so a button can be hit exactly when the last painting of the
    // node showed it.
    hiddenIn = anyHidden(inLinks);
    hiddenOut = anyHidden(outLinks);
    painter.setPen(palette.text);
    painter.fillRect(left, top + s, w, h - 2 * s, selected ? palette.sel : palette.base);
    const int ix = X + iconX;
    const int iy = Y + iconY;
    if (ix + s >= 0 && iy + s >= 0 && ix < width && iy < height) {
        if (!icon.isNull()) icon.paint(&painter, ix, iy, s, s, Qt::AlignCenter, QIcon::Normal, QIcon::Off);
        view->paintNodeIcon(object, painter, ix, iy, s, s);
    }
    const int tx = X + textX;
    const int ty = Y + textY;
    if (tx + textW >= 0 && ty + textH >= 0 && tx < width && ty < height)
        painter.drawText(tx, ty, textW, textH, 0, text);
    // Draws the style's right arrow turned upwards or downwards. The rotation is about the
    // translated origin, which therefore has to be the square's lower left corner for -90 degrees
    // and its upper right corner for 90.
    const auto arrow = [&](int dx, int dy, qreal angle) {
        painter.save();
        painter.translate(dx, dy);
        painter.rotate(angle);
        QStyleOption option;
        option.initFrom(view);
        option.rect = QRect(0, 0, s, s);
        // Replaces the state flags that initFrom took from the view, so its focus or hover does
        // not affect the arrow.
        option.state = QStyle::State_Children;
        view->style()->drawPrimitive(QStyle::PE_IndicatorArrowRight, &option, &painter, view);
        painter.restore();
    };
    if (hiddenIn) arrow(X + buttonX, Y + linkedInY + s, -90);
    if (hiddenOut) arrow(X + buttonX + s, Y + linkedOutY, 90);
    painter.setPen(selected ? palette.rectSel : palette.rect);
    painter.drawRect(left, top + s, w, h - 2 * s);
}

// Draws the outgoing links, each from the lower edge of this body to the upper edge of the
// target's body. Incoming links are left to the nodes they start from.
void ObjectGraphView::Node::paintLinks(QPainter& painter, int scrollX, int scrollY) {
    const int s = view->iconSize;
    const int p = view->margin;
    const int X = x - scrollX;
    const QPoint S(X, y + linkedOutY - scrollY);
    for (const auto& [key, link] : outLinks) {
        const detail::GraphNode* target = key.get();
        if (!target || !target->visible) continue;
        const auto& T = static_cast<const Node&>(*target);
        const QPoint E(T.x - scrollX, T.y + T.linkedInY + s - scrollY);
        // The target's upper edge lies above the start, so the line has to run upwards. It first
        // goes down into the lower button band, then left past the box by one margin and up beside
        // it, so as not to cross the body.
        const bool back = E.y() < S.y();
        QPoint cur = S;
        if (back) {
            const int L = X - w / 2 - p;
            const QPoint points[] = {S, QPoint(X - s / 2, S.y() + s / 2), QPoint(L, S.y() + s / 2),
                                     QPoint(L, y + linkedInY + s / 2 - scrollY)};
            painter.drawPolyline(points, 4);
            cur = points[3];
        }
        // Follows the chain of intermediate nodes of a split link: the next one hangs on the first
        // outgoing link of the current one. The walk ends at a node without outgoing links or
        // without a further chain.
        for (const detail::GraphNode* d = link.chain.get(); d;
             d = d->outLinks.empty() ? nullptr : d->outLinks.begin()->second.chain.get()) {
            const auto& D = static_cast<const Node&>(*d);
            const int dTop = D.y + D.linkedInY + s - scrollY;
            const int dBottom = D.y + D.linkedOutY - scrollY;
            const int DX = D.x - scrollX;
            // An upward link enters the intermediate node at its bottom and leaves at its top, a
            // downward one the other way round.
            const QPoint points[] = {cur, QPoint(DX, back ? dBottom : dTop), QPoint(DX, back ? dTop : dBottom)};
            painter.drawPolyline(points, 3);
            cur = points[2];
        }
        if (back) {
            const int R = T.x - scrollX + T.w / 2 + p;
            const QPoint points[] = {cur, QPoint(R, T.y + linkedOutY + s / 2 - scrollY),
                                     QPoint(R, T.y + linkedInY + s / 2 - scrollY),
                                     QPoint(T.x - scrollX + s / 2, T.y + linkedInY + s / 2 - scrollY)};
            painter.drawPolyline(points, 4);
            cur = points[3];
        }
        painter.drawLine(cur, E);
    }
}

// Takes the point in the coordinates of x and y, without the scroll offset that paint subtracts.
// Differences are formed in 64 bits, so that far-off coordinates cannot overflow.
ObjectGraphView::Hit ObjectGraphView::Node::hitTest(int px, int py) const {
    const int s = view->iconSize;
    const int64_t left = int64_t(x) - w / 2;
    const int64_t top = int64_t(y) - h / 2;
    if (!visible || px < left || px >= left + w || py < top || py >= top + h) return HitNone;
    const int64_t dx = int64_t(px) - x;
    const int64_t dy = int64_t(py) - y;
    const int bh = h - 2 * s;
    // Ranges include their lower end and exclude the upper one, so body and button bands do not
    // overlap. With h = 56 and s = 16 the body takes dy from -12 to 11 and the lower band starts
    // at 12.
    if (-(w / 2) <= dx && dx < -(w / 2) + w && -(bh / 2) <= dy && dy < -(bh / 2) + bh) return HitNode;
    if (hiddenIn && buttonX <= dx && dx < buttonX + s && linkedInY <= dy && dy < linkedInY + s) return HitLinkedIn;
    if (hiddenOut && buttonX <= dx && dx < buttonX + s && linkedOutY <= dy && dy < linkedOutY + s) return HitLinkedOut;
    return HitNone;
}

// `out` gives the direction: true makes this node the source, false the target. Null objects are
// skipped, so callers may pass unset field values.
void ObjectGraphView::Node::linkTo(bool out, const RefT<Kest::Object>& other) {
    if (!other) return;
    out ? view->link(*this, other) : view->link(other, *this);
}

void ObjectGraphView::Node::unlinkFrom(bool out, const RefT<Kest::Object>& other) {
    if (!other) return;
    out ? view->unlink(*this, other) : view->unlink(other, *this);
}

// Links the field's present value, then follows its changes: the old value comes from the signal,
// the new one is read from the field itself. The handler holds the field as a plain pointer, so
// the watch does not keep it alive.
template <class F>
void ObjectGraphView::Node::watchSingle(const RefT<F>& field, bool out) {
    if (!field) return;
    linkTo(out, RefT<Kest::Object>(field->get()));
    FieldWatch& entry = (out ? watches.outFields : watches.inFields)[PtrT<Field>(field)];
    // The map returns the existing entry if the field was watched before; its connections are cut
    // before they are overwritten.
    entry.disconnect();
    F* raw = field.get();
    entry.changed = field->sigSet.connect([this, raw, out](const typename F::SigSetData& data) {
        unlinkFrom(out, RefT<Kest::Object>(data.oldValue));
        linkTo(out, RefT<Kest::Object>(raw->get()));
    });
    // The link to a destroyed object goes with that object's node.
    entry.lost = field->sigLost.connect([](const SigVoidData&) {});
}

template <class F>
void ObjectGraphView::Node::watchMulti(const RefT<F>& field, bool out) {
    if (!field) return;
    // One guard spans the whole loop rather than a single link.
    RefreshGuard guard(*view);
    for (std::uint64_t i = 0; i < field->getNum(); ++i) linkTo(out, RefT<Kest::Object>(field->get(i)));
    FieldWatch& entry = (out ? watches.outFields : watches.inFields)[PtrT<Field>(field)];
    entry.disconnect();
    F* raw = field.get();
    entry.changed = field->sigReplace.connect([this, raw, out](const typename F::SigReplaceData& data) {
        RefreshGuard replaceGuard(*view);
        // Entries that were replaced are no longer in the field, so they come from the signal's
        // copy. Replacing one entry at index 2 by three unlinks oldValues[0] and links the entries
        // 2, 3 and 4.
        for (std::uint64_t i = 0; i < data.numOld; ++i) unlinkFrom(out, RefT<Kest::Object>(data.oldValues[i]));
        for (std::uint64_t i = data.index; i < data.index + data.numNew && i < raw->getNum(); ++i)
            linkTo(out, RefT<Kest::Object>(raw->get(i)));
    });
    entry.lost = field->sigLost.connect([](const typename F::SigLostData&) {});
}

void ObjectGraphView::Node::watchOutLinkField(const RefT<FieldPtr>& field) { watchSingle(field, true); }
void ObjectGraphView::Node::watchOutLinkField(const RefT<FieldRef>& field) { watchSingle(field, true); }
void ObjectGraphView::Node::watchOutLinkField(const RefT<MFieldPtrs>& field) { watchMulti(field, true); }
void ObjectGraphView::Node::watchOutLinkField(const RefT<MFieldRefs>& field) { watchMulti(field, true); }
void ObjectGraphView::Node::watchInLinkField(const RefT<FieldPtr>& field) { watchSingle(field, false); }
void ObjectGraphView::Node::watchInLinkField(const RefT<FieldRef>& field) { watchSingle(field, false); }
void ObjectGraphView::Node::watchInLinkField(const RefT<MFieldPtrs>& field) { watchMulti(field, false); }
void ObjectGraphView::Node::watchInLinkField(const RefT<MFieldRefs>& field) { watchMulti(field, false); }

void ObjectGraphView::Node::unwatchOutLinkField(const RefT<Field>& field) { unwatchLinkField(field, true); }
void ObjectGraphView::Node::unwatchInLinkField(const RefT<Field>& field) { unwatchLinkField(field, false); }

void ObjectGraphView::Node::unwatchLinkField(const RefT<Field>& field, bool out) {
    if (!field) return;
    FieldWatchMap& fields = out ? watches.outFields : watches.inFields;
    const auto it = fields.find(PtrT<Field>(field));
    // A field that was never watched made no links here, so none may be taken away. This lets
    // onObjSigRemoveField try both directions for any field.
    if (it == fields.end()) return;
    // The watch is cut first; after that the links are undone from the values the field holds now,
    // which the handlers have kept equal to the links.
    it->second.disconnect();
    fields.erase(it);
    switch (field->getType()) {
        case Field::TypePtr: unlinkFrom(out, RefT<Kest::Object>(static_cast<FieldPtr&>(*field).get())); break;
        case Field::TypeRef: unlinkFrom(out, static_cast<FieldRef&>(*field).get()); break;
        case Field::TypePtrs: {
            RefreshGuard guard(*view);
            for (const PtrT<Kest::Object>& v : static_cast<MFieldPtrs&>(*field).get())
                unlinkFrom(out, RefT<Kest::Object>(v));
            break;
        }
        case Field::TypeRefs: {
            RefreshGuard guard(*view);
            for (const RefT<Kest::Object>& v : static_cast<MFieldRefs&>(*field).get()) unlinkFrom(out, v);
            break;
        }
        default: break;
    }
}

void ObjectGraphView::Node::onObjSigAddField(const Kest::Object::SigAddFieldData& data) {
    const RefT<Kest::Object> obj(object);
    // The handler goes back to the object for the field, so the index must still be valid there.
    if (!obj || data.index >= obj->getNumFields()) return;
    const RefT<Field>& field = obj->getField(data.index);
    switch (field->getType()) {
        case Field::TypeString:
            if (field->getName() == view->fieldName) updateLabel();
            break;
        case Field::TypePtr:
            // The two tests are independent: a field may be a link in both directions and is then
            // watched in both maps.
            if (view->isInLinkField(field)) watchInLinkField(RefT<FieldPtr>(field));
            if (view->isOutLinkField(field)) watchOutLinkField(RefT<FieldPtr>(field));
            break;
        case Field::TypeRef:
            if (view->isInLinkField(field)) watchInLinkField(RefT<FieldRef>(field));
            if (view->isOutLinkField(field)) watchOutLinkField(RefT<FieldRef>(field));
            break;
        default: break;
    }
}

void ObjectGraphView::Node::onObjSigRemoveField(const Kest::Object::SigRemoveFieldData& data) {
    if (nameField && nameField.get() == data.field.get()) {
        // Forgotten before updateLabel runs, which would otherwise find the name still matching
        // and go on showing the removed field.
        nameField = PtrT<FieldString>();
        updateLabel();
    }
    unwatchOutLinkField(data.field);
    unwatchInLinkField(data.field);
}

void ObjectGraphView::Node::onNameFieldSigSet(const FieldString::SigSetData&) {
    updateLabel();
    // The label must be rebuilt first, because the refresh works with the new text and the stale
    // mark it leaves.
    view->refresh(false);
}

// Cuts the field watches first, so that no field change can add links while the two maps are being
// emptied.
void ObjectGraphView::Node::clearLinks() {
    for (auto& entry : watches.outFields) entry.second.disconnect();
    for (auto& entry : watches.inFields) entry.second.disconnect();
    watches.outFields.clear();
    watches.inFields.clear();
    // The first entry is fetched anew in each round because unlinking changes the map. The loop
    // ends only if unlinking the full count removes the entry, so view->unlink must keep to that.
    while (!inLinks.empty()) {
        const auto it = inLinks.begin();
        const uint32_t count = it->second.count;
        // With no node at the other end there is nothing to unlink there, so the entry is simply
        // erased.
        if (!it->first) {
            inLinks.erase(it);
            continue;
        }
        view->unlink(static_cast<Node&>(*it->first), *this, count);
    }
    while (!outLinks.empty()) {
        const auto it = outLinks.begin();
        const uint32_t count = it->second.count;
        if (!it->first) {
            outLinks.erase(it);
            continue;
        }
        view->unlink(*this, static_cast<Node&>(*it->first), count);
    }
}

void ObjectGraphView::Node::unsplitAll() { detail::unsplitAllOf(*this); }

} // namespace Ko::Kest::GUI
