// The buffer mirror.
#include <koTesuKestGUI/Buffer.h>

#include <koKestGUI/ItemLabel.h>
#include <koKestGUI/ObjectIconDB.h>
#include <koTesuKest/automation/Buffer.h>
#include <koTesuKest/kinematics/Body.h>
#include <koTesuKest/kinematics/Frame.h>
#include <koTesuKestGUI/View3d.h>

#include <QtGui/QFontMetrics>
#include <QtGui/QPainter>

#include <algorithm>
#include <cmath>

namespace Ko::Tesu::Kest::GUI {

// Draws a buffer's label, an icon and a text inside a border, at the projected position of the
// frame or body that the buffer refers to, and answers picks on it. Signals from the buffer, the
// view and the anchor either mark the layout dirty or only ask for a repaint; the next paint then
// measures the text again if needed and places the box. Normal and highlighted painting share one
// drawing routine, which stores the box in pixels, and picking tests against that stored box.
// Without a body the label is neither drawn nor counted in the bounding sphere.
Buffer::Buffer(View3d& view, ClassMap& map, Kest::Buffer& buffer) : Class(view, map, buffer) {
    visible_ = buffer.visible.get();
    onKestBufferResourceSigSet();
    connections_[ConnTypeName] = view.typeName.sigSet.connect([this](const auto&) { markDirty(); });
    connections_[ConnFieldName] = view.fieldName.sigSet.connect([this](const auto&) { markDirty(); });
    connections_[ConnResourceSet] =
        buffer.resource.sigSet.connect([this](const auto&) { onKestBufferResourceSigSet(); });
    connections_[ConnResourceLost] = buffer.resource.sigLost.connect([this](const SigVoidData&) {
        unbind();
        emitUpdate();
    });
    connections_[ConnVisible] = buffer.visible.sigSet.connect([this](const auto&) {
        // Painting and picking read this copy, not the buffer; if get() yields nothing, the last
        // value stays.
        if (const RefT<Kest::Buffer> b = get()) visible_ = b->visible.get();
        emitUpdate();
    });
}

// The handlers capture this, so they must be cut off before the members they use are gone.
Buffer::~Buffer() {
    for (Signal::Connection& c : connections_) c.disconnect();
}

PtrT<Kest::Buffer> Buffer::get() const { return PtrT<Kest::Buffer>(DataClass::get()); }

void Buffer::markDirty() {
    // Several changes before one repaint ask for one update.
    if (layoutDirty_) return;
    // Stays set until layout() has run, which is what makes repeated calls return early.
    layoutDirty_ = true;
    emitUpdate();
}

// Drops the anchor only; the connections to the buffer and the view stay, so a resource set later
// can bind again.
void Buffer::unbind() {
    connections_[ConnBody].disconnect();
    connections_[ConnFrame].disconnect();
    body_.reset();
    frame_.reset();
}

// Unbinds first so that no signal of the former anchor stays connected, and emits the update even
// without a resource, so that a label that lost its anchor disappears.
void Buffer::onKestBufferResourceSigSet() {
    unbind();
    const RefT<Kest::Buffer> buffer = get();
    const RefT<Kest::Class> resource = buffer ? RefT<Kest::Class>(buffer->resource.get()) : RefT<Kest::Class>();
    if (resource) {
        RefT<Kest::Body> anchor;
        if (const RefT<Kest::Frame> frame = RefT<Kest::Frame>(resource)) {
            frame_ = RefT<Frame>(getMap().get(RefT<Kest::DataClass>(frame)));
            // Read once: the label does not follow a later change of the
            // frame's body.
            anchor = RefT<Kest::Body>(frame->refCS.get());
        } else {
            anchor = RefT<Kest::Body>(resource);
        }
        if (frame_) connections_[ConnFrame] = frame_->sigUpdate.connect([this](const SigVoidData&) { emitUpdate(); });
        // A resource that is neither a frame nor a body leaves anchor null; the map then returns
        // null and the label stays unbound.
        body_ = RefT<Body>(getMap().get(RefT<Kest::DataClass>(anchor)));
        if (body_) connections_[ConnBody] = body_->sigUpdate.connect([this](const SigVoidData&) { emitUpdate(); });
    }
    emitUpdate();
}

void Buffer::layout(Context& ctx) {
    View3d& view = getView();
    const RefT<Ko::Kest::Object> object(get());
    const RefT<Ko::Kest::GUI::ObjectIconDB>& db = view.getObjIconDB();
    icon_ = db ? db->find(object) : QIcon();
    RefT<Ko::Kest::FieldString> field;
    text_ = QString::fromStdString(
        Ko::Kest::GUI::getItemLabel(object, view.fieldName.get(), view.typeName.get(), false, field));
    // The label text may come from another field than last time, so the name connection moves only
    // when the field itself has changed.
    if (field.get() != nameField_.get()) {
        connections_[ConnName].disconnect();
        nameField_ = PtrT<Ko::Kest::FieldString>(field);
        if (field)
            connections_[ConnName] = field->sigSet.connect([this](const auto&) {
                // A name change is not noted while the label has no anchor.
                if (body_) markDirty();
            });
    }
    const int b = view.labelBorder.get();
    const int mx = view.labelMarginX.get();
    const int my = view.labelMarginY.get();
    const int icon = view.labelIconSize.get();
    const QRect r = QFontMetrics(ctx.painter.font()).boundingRect(text_);
    // QRect::bottom() is top + height - 1, hence the + 1: top = -12 and bottom = 3 give h = 16.
    const int h = r.bottom() - r.top() + 1;
    const int w = r.right() - r.left() + 1;
    width_ = w - r.left() + 3 * mx + 2 * b + icon;
    // The taller of icon and text counts: icon = 16, h = 16, my = 2 and b = 1 give 16 + 4 + 2 =
    // 22.
    height_ = std::max(icon, h) + 2 * my + 2 * b;
    yText_ = (height_ - h) / 2 - r.top() + my + b;
    layoutDirty_ = false;
}

void Buffer::paint(Context& ctx, const QColor& fill, const QColor& frameColor, const QColor& textColor) {
    if (!body_) return;
    if (layoutDirty_) layout(ctx);
    // The frame's matrix wins while the frame mirror still has its object; otherwise the label
    // falls back to the body. Elements 3, 7 and 11 hold the translation.
    const Matrix4x4T<float> anchor = frame_ && frame_->get() ? frame_->getMat() : body_->getMat();
    const Matrix4x4T<float>& s = ctx.screenMat;
    const float px = anchor.m[3], py = anchor.m[7], pz = anchor.m[11];
    const float wc = s.m[12] * px + s.m[13] * py + s.m[14] * pz + s.m[15];
    // A point with wc of zero or less is not in front of the camera, and the division below would
    // mirror it or fail.
    if (wc <= 0.0f) return;
    // The viewport is already part of screenMat, so these are pixels. With sx = 100.4 and height_
    // = 22, x_ becomes trunc(100.9) - 11 = 89.
    const float sx = (s.m[0] * px + s.m[1] * py + s.m[2] * pz + s.m[3]) / wc;
    const float sy = (s.m[4] * px + s.m[5] * py + s.m[6] * pz + s.m[7]) / wc;
    // Half the height on both axes: the icon square at the left end sits on
    // the anchor and the text runs to the right.
    x_ = static_cast<int>(std::trunc(sx + 0.5f)) - height_ / 2;
    y_ = static_cast<int>(std::trunc(sy + 0.5f)) - height_ / 2;
    const View3d& view = getView();
    const int b = view.labelBorder.get();
    const int mx = view.labelMarginX.get();
    const int icon = view.labelIconSize.get();
    QPainter& painter = ctx.painter;
    painter.fillRect(QRect(x_, y_, width_, height_), fill);
    icon_.paint(&painter, QRect(x_ + b + mx, y_ + (height_ - icon) / 2, icon, icon), Qt::AlignCenter, QIcon::Normal,
                QIcon::Off);
    painter.setPen(QPen(textColor));
    painter.drawText(QPoint(x_ + b + mx + icon + mx, y_ + yText_), text_);
    QPen pen(frameColor);
    pen.setWidth(b);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRect(x_, y_, width_, height_));
}

void Buffer::paint(Context& ctx) {
    // A highlighted label is left to paintHL(), so that the half-transparent fill is not laid down
    // twice.
    if (isHighlighted() || !visible_ || !(ctx.drawFlags & Context::drawBuffers)) return;
    const QPalette& palette = getView().palette();
    QColor fill = palette.color(QPalette::Base);
    fill.setAlpha(128);
    paint(ctx, fill, palette.color(QPalette::Dark), palette.color(QPalette::Text));
}

namespace {
/// Half the palette colour and half the highlight colour; components past
/// 255 (highlight colours outside 0 to 1) are cut to what a QColor holds.
QColor mix(const QColor& q, const Vector4T<float>& c, int alpha) {
    // For qc = 200, a highlight part of 1 gives trunc(100 + 127.5) = 227, and a part of 2 gives
    // 355, cut to 255.
    const auto part = [](int qc, float hc) {
        return std::clamp(static_cast<int>(std::trunc(static_cast<float>(qc) * 0.5f + hc * 127.5f)), 0, 255);
    };
    return QColor(part(q.red(), c.x), part(q.green(), c.y), part(q.blue(), c.z), alpha);
}
} // namespace

void Buffer::paintHL(Context& ctx) {
    const GL::HLMode mode = ctx.getHLMode();
    // Drawn once, on top, in the hover pass.
    if (mode == GL::HLModeSel && isHighlighted(GL::HLModeHover)) return;
    // The flag may already be set by the caller, in which case the label is drawn highlighted
    // without its own bit. It is put back at the end so that what is painted next does not inherit
    // this label's state.
    const bool highlight = ctx.highlight;
    if (mode != GL::HLModeNone && isHighlighted(mode)) ctx.highlight = true;
    if (ctx.highlight) {
        const View3d& view = getView();
        const Vector4T<float> c = mode == GL::HLModeHover ? view.colorHL1.get() : view.colorHL2.get();
        const QPalette& palette = view.palette();
        paint(ctx, mix(palette.color(QPalette::Base), c, 128), mix(palette.color(QPalette::Dark), c, 255),
              mix(palette.color(QPalette::Text), c, 255));
    }
    ctx.highlight = highlight;
}

void Buffer::setHighlight(GL::HLMode mode, bool on, bool) {
    // Each mode has its own bit, so clearing hover leaves a selection in place.
    hlBits_ = on ? (hlBits_ | GL::getHLBit(mode)) : (hlBits_ & ~GL::getHLBit(mode));
}

void Buffer::pick(int x, int y, Pick::Context& ctx, std::vector<RefT<DataClass>>& hits) const {
    // With a highlight mode set, only labels highlighted in that mode can be hit, whatever the
    // flags and visible_ say.
    if (ctx.hlMode != GL::HLModeNone ? !isHighlighted(ctx.hlMode)
                                     : !((ctx.flags & Pick::Context::pickBuffers) && visible_))
        return;
    // Half-open on both axes: x_ = 89 and width_ = 60 accept 89 to 148.
    if (!(x_ <= x && x < x_ + width_ && y_ <= y && y < y_ + height_)) return;
    RefT<DataClass> self(const_cast<Buffer*>(this));
    if (ctx.addPicked(self)) hits.push_back(self);
}

BSphereT<double> Buffer::getBSphere(Context& ctx, bool all, bool sel, bool hover) {
    if (!body_) return {};
    // One of the three reasons is enough; a hidden label still counts while it is selected or
    // hovered and the caller asks for that.
    const bool counts = (all && (ctx.drawFlags & Context::drawBuffers) && visible_) ||
                        (sel && isHighlighted(GL::HLModeSel)) || (hover && isHighlighted(GL::HLModeHover));
    if (!counts) return {};
    const Matrix4x4T<float>& m = body_->getMat();
    // The radius is 0 because the label has a size in pixels, not in the scene; only its position
    // counts.
    return BSphereT<double>(Vector3T<double>(m.m[3], m.m[7], m.m[11]), 0.0);
}

} // namespace Ko::Tesu::Kest::GUI
