// The buffer node: layout, the three-colour painting, the normal and the
// highlighted look, picking and the bounding sphere.
#include <koTesuSimGUI/Buffer.h>

#include <koKestGUI/ItemLabel.h>
#include <koKestGUI/ObjectIconDB.h>
#include <koTesuKest/automation/Buffer.h>
#include <koTesuKestGUI/View3d.h>
#include <koTesuSim/flow/Buffer.h>
#include <koTesuSim/kinematics/Body.h>
#include <koUtil/LocText.h>

#include <QtGui/QFontMetrics>
#include <QtGui/QPainter>
#include <QtGui/QPalette>

#include <algorithm>

namespace Ko::Tesu::Sim::GUI {

namespace {

/// Half the palette colour plus half of `c` (0 to 1) per channel.
QColor mixHL(const QColor& palette, const Vector4T<float>& c, int alpha) {
    // Averages the palette channel with the colour channel scaled to 255, cutting off the
    // fraction: p = 200 and f = 0.2 give 100 + 25.5, so 125.
    auto mix = [](int p, float f) { return static_cast<int>(static_cast<float>(p) * 0.5f + f * 127.5f); };
    // The clamp is needed because QColor becomes invalid when a channel lies outside 0 to 255,
    // which a component of `c` beyond 0 to 1 could cause.
    return QColor(std::clamp(mix(palette.red(), c.x), 0, 255), std::clamp(mix(palette.green(), c.y), 0, 255),
                  std::clamp(mix(palette.blue(), c.z), 0, 255), alpha);
}

} // namespace

Buffer::Buffer(Project& aScene, Sim::Buffer& buffer)
    : Node(aScene, buffer), stepProduct(buffer.getStateProduct().getStep()) {
    aScene.buffers.add(RefT<Buffer>(this));
}

Buffer::~Buffer() = default;

// The downcast is unchecked. It holds because the constructor accepts nothing but a Sim::Buffer
// for the base's node, and simNode must not be null here.
Sim::Buffer& Buffer::getSimBuffer() const noexcept { return static_cast<Sim::Buffer&>(*simNode); }

void Buffer::update() { Node::update(); }

// Sets the size half of `box`, the baseline and the text; the position half is left to paint(),
// which calls this first. Text and sizes are redone only while needsLayout is set.
void Buffer::layout(Context& ctx) {
    const SceneView& view = ctx.view;
    const RefT<Ko::Kest::GUI::ObjectIconDB>& db = view.getObjIconDB();
    // Looked up before the early return, so a different icon for the object shows without a new
    // layout.
    icon = db && getKestObject() ? db->find(getKestObject()) : QIcon();
    if (!needsLayout) return;
    needsLayout = false;

    const std::string& name = simNode->getStateName().getValue();
    const std::string label = view.typeName.get() ? compose(getLocText(Ko::Kest::GUI::_ObjectItemLabelType_1_Name_2),
                                                            Ko::Tesu::Kest::Buffer::classInfo.name, name)
                                                  : compose(getLocText(Ko::Kest::GUI::_ObjectItemLabelName_1), name);
    text = QString::fromUtf8(label.data(), static_cast<int>(label.size()));

    const QRect r = QFontMetrics(ctx.painter.font()).boundingRect(text);
    textSize[0] = r.width() - r.left();
    textSize[1] = r.height();
    const LabelBox measured = measureBox(r, view.labelMarginX.get(), view.labelMarginY.get(), view.labelIconSize.get(),
                                         view.labelBorder.get());
    box[2] = measured.width;
    box[3] = measured.height;
    baseline = measured.baseline;
}

Buffer::LabelBox Buffer::measureBox(const QRect& r, int mx, int my, int s, int f) {
    // The width counts three horizontal margins (before the icon, between icon and text, after the
    // text) and the border on both sides. With mx 4, text 60, f 1 and icon 16 that is 12 + 60 + 2
    // + 16 = 90, and paint() starts the text at 1 + 4 + 16 + 4 = 25.
    const int textWidth = r.width() - r.left();
    const int textHeight = r.height();
    const int height = std::max(s, textHeight) + 2 * (my + f);
    return {3 * mx + textWidth + 2 * f + s, height, (height - textHeight) / 2 - r.top() + f + my};
}

void Buffer::paint(Context& ctx, const QColor& fill, const QColor& frame, const QColor& textColor) {
    layout(ctx);
    const Sim::Buffer& buffer = getSimBuffer();
    if (!buffer.getStateResource().getValue()) return;
    const Matrix4x4T<double> mat = buffer.getMat();
    const WindowPoint p = projectToWindow(ctx.matFull, mat.getTranslation());
    // A point behind the camera has no meaningful window position, so the label is dropped.
    if (!p.isInFront()) return;
    // Kept for getBSphere(), which thus answers with the place of the last paint.
    position = Vector3T<float>(mat.getTranslation());

    const SceneView& view = ctx.view;
    const int mx = view.labelMarginX.get();
    const int s = view.labelIconSize.get();
    const int f = view.labelBorder.get();
    // Half the height is used in both directions, so the label hangs to the right of the buffer's
    // point: a box 22 high at pixel (100, 50) starts at (89, 39).
    const int half = box[3] / 2;
    box[0] = p.pixelX() - half;
    box[1] = p.pixelY() - half;
    const QRect rect(box[0], box[1], box[2], box[3]);
    QPainter& painter = ctx.painter;
    painter.fillRect(rect, fill);
    icon.paint(&painter, QRect(box[0] + f + mx, box[1] + f + mx, s, s), Qt::AlignCenter, QIcon::Normal, QIcon::Off);
    QPen pen;
    pen.setColor(textColor);
    painter.setPen(pen);
    painter.drawText(QPoint(box[0] + f + mx + s + mx, box[1] + baseline), text);
    // QPainter holds a copy of the pen, so the changed width and colour take effect only through
    // the second setPen().
    pen.setWidth(f);
    pen.setColor(frame);
    painter.setPen(pen);
    painter.drawRect(rect);
}

void Buffer::paint(Context& ctx) {
    // Highlighted nodes are left to paintHL(); drawing them here too would lay two
    // half-transparent fills over each other.
    if (!ctx.drawBuffers || isHighlighted()) return;
    const QPalette& palette = ctx.view.palette();
    QColor fill = palette.color(QPalette::Base);
    fill.setAlpha(128);
    paint(ctx, fill, palette.color(QPalette::Dark), palette.color(QPalette::Text));
}

void Buffer::paintHL(Context& ctx) {
    const bool hovered = isHighlighted(HLMode::HLModeHover);
    // Mode 0 passes over hovered nodes, so a node both selected and hovered is drawn in the hover
    // colour by a pass with another mode.
    if (ctx.hlMode == 0 && hovered) return;
    const Vector4T<float> c = hovered ? ctx.view.colorHL1.get() : ctx.view.colorHL2.get();
    const QPalette& palette = ctx.view.palette();
    paint(ctx, mixHL(palette.color(QPalette::Base), c, 128), mixHL(palette.color(QPalette::Dark), c, 255),
          mixHL(palette.color(QPalette::Text), c, 255));
}

void Buffer::pick(int x, int y, Pick::Context& ctx, NodeHits& hits) const {
    // Mode -1 finds only nodes without any highlight, and only while buffers are pickable. Another
    // mode finds just the nodes highlighted in it, whatever pickBuffers says.
    if (ctx.hlMode == -1) {
        if (hlModes != 0 || !ctx.pickBuffers) return;
    } else if (!isHighlighted(ctx.hlMode)) {
        return;
    }
    // Tests the box of the last paint, with right and bottom edges excluded: x 89 and width 90
    // cover pixels 89 to 178.
    if (x >= box[0] && x < box[0] + box[2] && y >= box[1] && y < box[1] + box[3]) ctx.hit(*this, hits);
}

BSphereT<double> Buffer::getBSphere(Context& ctx, bool all, bool sel, bool hover) {
    // drawBuffers limits only the `all` request; a selected or hovered buffer counts even when
    // buffers are not drawn. The sphere has radius 0, as a buffer contributes just its point.
    if ((all && ctx.drawBuffers) || (sel && isHighlighted(HLMode::HLModeSel)) ||
        (hover && isHighlighted(HLMode::HLModeHover)))
        return BSphereT<double>(Vector3T<double>(position), 0.0);
    return BSphereT<double>();
}

} // namespace Ko::Tesu::Sim::GUI
