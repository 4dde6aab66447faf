// Ko::Image::PNG::save: writes a Ko::Image::Object as an 8-bit,
// non-interlaced PNG file, with its resolution when it has one.
//
// The PNG exporter plug-in and the USD export's texture files both write
// through it.
#pragma once

#include <ostream>
#include <string>

namespace Ko {
class ErrorManager;
class Progress;
} // namespace Ko

namespace Ko::Image {
class Object;
}

namespace Ko::Image::PNG {

extern const char* const _ErrorInvalidImageType_1; //!< "Invalid image type %1!"

/// Writes `img` as PNG data into `out`; `filePath` names the file in
/// messages. The progress goes from 0 to 1 with the rows written. Nothing is
/// thrown: every failure is added to `errors` (an image type other than
/// Grey, GreyAlpha, RGB or RGBA, libpng's errors and stream failures as
/// Ko::ErrorSaveFile), and a cancel through the progress (Ko::Abort) ends
/// the save silently. libpng's warnings go to the log of `errors`.
void save(const Object& img, std::ostream& out, const std::string& filePath, ErrorManager& errors, Progress& progress);

/// Writes `img` as the PNG file `filePath`, as above. The file is written
/// through a temporary file beside it that replaces the old file only once
/// every byte is on the disk: a failed or cancelled save leaves the old file
/// as it was. The progress reaches 1 only after the file is in place.
void save(const Object& img, const std::string& filePath, ErrorManager& errors, Progress& progress);

} // namespace Ko::Image::PNG
