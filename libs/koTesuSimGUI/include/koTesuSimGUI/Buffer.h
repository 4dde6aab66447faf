// The buffer node of the simulation view's scene: a labelled box with the
// icon of the buffer's model object, painted over the window position of the
// buffer frame and picked there.
#pragma once

#include <koTesuSimGUI/Scene.h>

#include <QtCore/QRect>
#include <QtCore/QString>
#include <QtGui/QIcon>

namespace Ko::Tesu::Sim {
class Buffer;
}

namespace Ko::Tesu::Sim::GUI {

class Buffer : public Node {
public:
    /// The size of a label box and the offset of its text's base line from
    /// the box's top.
    struct LabelBox {
        int width;
        int height;
        int baseline;
    };
    /// The box around a text of bounding rectangle `textRect` with margins
    /// `mx` and `my`, an icon square of side `iconSize` and a frame of width
    /// `frame`.
    static LabelBox measureBox(const QRect& textRect, int mx, int my, int iconSize, int frame);

    /// Appends the node to the scene's buffer list; only the scene's update
    /// makes buffer nodes.
    Buffer(Project& scene, Sim::Buffer& buffer);
    ~Buffer() override;

    const RefT<Buffer>& getNext() const noexcept { return next_; }
    const PtrT<Buffer>& getPrev() const noexcept { return prev_; }
    /// The step of the buffer's "product" when the node was made.
    const Step& getStepProduct() const noexcept { return stepProduct; }
    Sim::Buffer& getSimBuffer() const noexcept;

    /// Box in window pixels: the size is fixed at the first painting, the
    /// place follows every painting that shows the box.
    int getBoxX() const noexcept { return box[0]; }
    int getBoxY() const noexcept { return box[1]; }
    int getBoxWidth() const noexcept { return box[2]; }
    int getBoxHeight() const noexcept { return box[3]; }
    int getBaseline() const noexcept { return baseline; }
    const QString& getText() const noexcept { return text; }

    void update();

    /// Only unhighlighted buffers, and only while the context draws buffers.
    void paint(Context& ctx) override;
    /// The colour of the context's mode mixed into the palette; a hovered
    /// buffer is left to the hover pass.
    void paintHL(Context& ctx) override;
    void pick(int x, int y, Pick::Context& ctx, NodeHits& hits) const override;
    BSphereT<double> getBSphere(Context& ctx, bool all, bool sel, bool hover) override;

private:
    template <class, class>
    friend class Sim::NodeListT;

    /// The label is measured once, at the first painting.
    void layout(Context& ctx);
    void paint(Context& ctx, const QColor& fill, const QColor& frame, const QColor& textColor);

    RefT<Buffer> next_;
    PtrT<Buffer> prev_;
    Step stepProduct;
    /// The world origin of the buffer frame at the last painting that showed
    /// it; the origin until then.
    Vector3T<float> position{0, 0, 0};
    bool needsLayout = true;
    int box[4] = {0, 0, 0, 0};
    int textSize[2] = {-1, -1};
    QIcon icon;
    QString text;
    int baseline = 0;
};

} // namespace Ko::Tesu::Sim::GUI
