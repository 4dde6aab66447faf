// The mirror of a material buffer: a 2-D label (icon and item text in a
// framed box) painted over the rendered image at the buffer's resource,
// following it as it moves, in highlight colours when the buffer is selected
// or hovered, and picked by its rectangle as last painted. GUI thread only.
#pragma once

#include <koTesuKestGUI/Body.h>

#include <koKest/FieldT.h>

#include <QtCore/QString>
#include <QtGui/QIcon>

#include <array>

namespace Ko::Tesu::Kest {
class Buffer;
} // namespace Ko::Tesu::Kest

namespace Ko::Tesu::Kest::GUI {

class Buffer : public Class {
public:
    Buffer(View3d& view, ClassMap& map, Kest::Buffer& buffer);
    ~Buffer() override;

    PtrT<Kest::Buffer> get() const;
    bool isVisible() const noexcept { return visible_; }
    bool isHighlighted() const noexcept { return hlBits_ != 0; }
    bool isHighlighted(GL::HLMode mode) const noexcept { return hlBits_ & GL::getHLBit(mode); }
    /// The label's rectangle: its place as last painted, its size as last
    /// laid out.
    QRect getRect() const { return QRect(x_, y_, width_, height_); }
    int getYText() const noexcept { return yText_; }
    const QString& getText() const noexcept { return text_; }
    /// The mirror of the body the label is anchored at, and of the frame
    /// when the resource is one.
    const RefT<Body>& getBody() const noexcept { return body_; }
    const RefT<Frame>& getFrame() const noexcept { return frame_; }

    void setHighlight(GL::HLMode mode, bool on, bool recursive) override;
    /// In the palette's colours, unless highlighted, hidden or buffers are
    /// not drawn.
    void paint(Context& ctx) override;
    /// In the palette's colours mixed with the pass's highlight colour; a
    /// hovered buffer only in the hover pass.
    void paintHL(Context& ctx) override;
    void pick(int x, int y, Pick::Context& ctx, std::vector<RefT<DataClass>>& hits) const override;
    /// The anchor body's origin (also when the label hangs at a frame).
    BSphereT<double> getBSphere(Context& ctx, bool all, bool sel, bool hover) override;

private:
    enum Conn {
        ConnTypeName,
        ConnFieldName,
        ConnResourceSet,
        ConnResourceLost,
        ConnVisible,
        ConnName,
        ConnBody,
        ConnFrame
    };

    void layout(Context& ctx);
    void paint(Context& ctx, const QColor& fill, const QColor& frameColor, const QColor& textColor);
    void onKestBufferResourceSigSet();
    void unbind();
    void markDirty();
    void emitUpdate() { sigUpdate.emit(SigVoidData()); }

    RefT<Body> body_;
    RefT<Frame> frame_;
    std::uint32_t hlBits_ = 0;
    PtrT<Ko::Kest::FieldString> nameField_;
    bool visible_ = true;
    bool layoutDirty_ = true;
    int x_ = 0, y_ = 0, width_ = 0, height_ = 0;
    QIcon icon_;
    QString text_;
    int yText_ = 0;
    std::array<Signal::Connection, 8> connections_;
};

} // namespace Ko::Tesu::Kest::GUI
