// Field values on the clipboard: one private format of raw bytes per type
// (little-endian) and a readable text.
//
//     format                     payload                    text
//     Ko::Kest::bool             1 byte (0 or 1)            true / false
//     Ko::Kest::int              4 bytes                    -5
//     Ko::Kest::real             8 bytes (double)           17 digits
//     Ko::Kest::bool[], [n]      1 byte per value           values joined by ", "
//     Ko::Kest::int[], [n]       4 bytes per value          values joined by ", "
//     Ko::Kest::real[], [n]      8 bytes per value          values joined by ", "
//     Ko::Kest::string[], [n]    per string: its length as  each string and a line
//                                7-bit groups (bit 7: more   feed, when all are
//                                follows), then its bytes    valid UTF-8
//     Ko::Matrix4x4D             the 16 doubles             Mat4x4( a, b, ... )
//
// Arrays carry the uncounted and the counted name ("Ko::Kest::int[3]") with
// the same bytes; readers take the uncounted one. A single string has no
// private format. "Ko::Matrix4x4D" is the format of the 3-D math values of
// the same name, with its raw form.
#pragma once

#include <koUtil/Bool.h>

#include <cstddef>
#include <string>
#include <vector>

class QMimeData;

namespace Ko::Kest::GUI {

extern const char* const TargetBool;       //!< "Ko::Kest::bool"
extern const char* const TargetInt;        //!< "Ko::Kest::int"
extern const char* const TargetReal;       //!< "Ko::Kest::real"
extern const char* const TargetMBool;      //!< "Ko::Kest::bool[]"
extern const char* const TargetMBool_1;    //!< "Ko::Kest::bool[%1]"
extern const char* const TargetMInt;       //!< "Ko::Kest::int[]"
extern const char* const TargetMInt_1;     //!< "Ko::Kest::int[%1]"
extern const char* const TargetMReal;      //!< "Ko::Kest::real[]"
extern const char* const TargetMReal_1;    //!< "Ko::Kest::real[%1]"
extern const char* const TargetMString;    //!< "Ko::Kest::string[]"
extern const char* const TargetMString_1;  //!< "Ko::Kest::string[%1]"
extern const char* const TargetMatrix4x4D; //!< "Ko::Matrix4x4D"

/// New data with both array names and the text; the caller owns it.
QMimeData* createMimeData(std::size_t n, const int* values);
QMimeData* createMimeData(std::size_t n, const double* values);
QMimeData* createMimeData(std::size_t n, const std::string* values);

/// One value per whole 4 or 8 bytes of the uncounted array format (a short
/// tail is ignored); false, `values` unchanged, without that format.
bool getFromMimeData(const QMimeData& mimeData, std::vector<int>& values);
bool getFromMimeData(const QMimeData& mimeData, std::vector<double>& values);
/// From "Ko::Kest::string[]" or, failing that, from the text split at runs
/// of line feeds (a carriage return ending a piece is dropped). A payload
/// that breaks off gives false and keeps the strings read before it.
bool getFromMimeData(const QMimeData& mimeData, std::vector<std::string>& values);

} // namespace Ko::Kest::GUI
