// A label that shows a picture scaled to its size, keeping the aspect ratio.
#pragma once

#include <QtGui/QPixmap>
#include <QtWidgets/QLabel>

namespace Ko::GUI {

class ImageView : public QLabel {
public:
    /// Centred; layouts ignore its size hint.
    explicit ImageView(QWidget* parent = nullptr);

    /// The picture at its own size; the label shows a scaled copy. Hides
    /// QLabel::setPixmap and QLabel::pixmap.
    void setPixmap(const QPixmap& pixmap);
    const QPixmap& pixmap() const { return pixmap_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    /// Shows the picture scaled into the label's size (fast, aspect kept), or
    /// clears the label for a null picture.
    void updatePixmap();

    QPixmap pixmap_;
};

} // namespace Ko::GUI
