/*
 * Texts for image errors, each led by a bracketed key; the wrong-format text takes its detail at
 * %1.
 */
#include <koImage/Error.h>

namespace Ko::Image {

const char* const _ErrorNoImporter = "[Ko::Image::ErrorNoImporter]No matching importer available!";
const char* const _ErrorNoExporter = "[Ko::Image::ErrorNoExporter]No matching exporter available!";
const char* const _ErrorWrongFormat_1 = "[Ko::Image::ErrorWrongFormat_1]Wrong or non-supported format!\n%1";

} // namespace Ko::Image
