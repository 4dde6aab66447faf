// Image files of one colour for the sky-box tests, and the image importer
// plug-ins that read them.
#pragma once

#include <koImage/Importer.h>

#include <QtGui/QColor>
#include <QtGui/QImage>

#include <string>

namespace PlyTest {

/// A 4 x 4 image of `color`, a JPEG file when the name ends in ".jpg", else
/// a PNG file; true when it was written.
inline bool writeFace(const std::string& path, const QColor& color) {
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(color);
    return image.save(QString::fromStdString(path), path.ends_with(".jpg") ? "JPG" : "PNG", 100);
}

/// The importer plug-ins built beside the tests.
inline void initImageImporters() { Ko::Image::Importer::initPlugIns(KO_BIN_DIR); }

} // namespace PlyTest
