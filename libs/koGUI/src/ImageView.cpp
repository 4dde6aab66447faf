// A label that shows a picture scaled to its size.
#include "koGUI/ImageView.h"

namespace Ko::GUI {

ImageView::ImageView(QWidget* parent) : QLabel(parent, Qt::WindowFlags()) {
    setAlignment(Qt::AlignCenter);
    // Otherwise the label's size hint would follow the picture, and a layout couldn't shrink it
    // below the picture last shown.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
}

void ImageView::setPixmap(const QPixmap& pixmap) {
    pixmap_ = pixmap;
    updatePixmap();
}

void ImageView::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    updatePixmap();
}

void ImageView::updatePixmap() {
    if (pixmap_.isNull()) {
        QLabel::clear();
        return;
    }
    // Scaled from the kept original each time, so repeated resizing adds no loss.
    QLabel::setPixmap(pixmap_.scaled(size(), Qt::KeepAspectRatio, Qt::FastTransformation));
}

} // namespace Ko::GUI
