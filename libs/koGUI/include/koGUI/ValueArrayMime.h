// Arrays of floats and doubles on the clipboard or in a drag: raw bytes
// under the system's own format names and a plain-text form.
#pragma once

#include <cstddef>

class QMimeData;

namespace Ko::GUI {

/// Format names of the system's values; "%1" stands for the count. Only the
/// float and double arrays are written and read here.
extern const char* const TargetInt8;      //!< "Ko::int8"
extern const char* const TargetMInt8;     //!< "Ko::int8[]"
extern const char* const TargetMInt8_1;   //!< "Ko::int8[%1]"
extern const char* const TargetUInt8;     //!< "Ko::uint8"
extern const char* const TargetMUInt8;    //!< "Ko::uint8[]"
extern const char* const TargetMUInt8_1;  //!< "Ko::uint8[%1]"
extern const char* const TargetInt16;     //!< "Ko::int16"
extern const char* const TargetMInt16;    //!< "Ko::int16[]"
extern const char* const TargetMInt16_1;  //!< "Ko::int16[%1]"
extern const char* const TargetUInt16;    //!< "Ko::uint16"
extern const char* const TargetMUInt16;   //!< "Ko::uint16[]"
extern const char* const TargetMUInt16_1; //!< "Ko::uint16[%1]"
extern const char* const TargetInt32;     //!< "Ko::int32"
extern const char* const TargetMInt32;    //!< "Ko::int32[]"
extern const char* const TargetMInt32_1;  //!< "Ko::int32[%1]"
extern const char* const TargetUInt32;    //!< "Ko::uint32"
extern const char* const TargetMUInt32;   //!< "Ko::uint32[]"
extern const char* const TargetMUInt32_1; //!< "Ko::uint32[%1]"
extern const char* const TargetInt64;     //!< "Ko::int64"
extern const char* const TargetMInt64;    //!< "Ko::int64[]"
extern const char* const TargetMInt64_1;  //!< "Ko::int64[%1]"
extern const char* const TargetUInt64;    //!< "Ko::uint64"
extern const char* const TargetMUInt64;   //!< "Ko::uint64[]"
extern const char* const TargetMUInt64_1; //!< "Ko::uint64[%1]"
extern const char* const TargetFloat;     //!< "Ko::float"
extern const char* const TargetMFloat;    //!< "Ko::float[]"
extern const char* const TargetMFloat_1;  //!< "Ko::float[%1]"
extern const char* const TargetDouble;    //!< "Ko::double"
extern const char* const TargetMDouble;   //!< "Ko::double[]"
extern const char* const TargetMDouble_1; //!< "Ko::double[%1]"

/// Puts the n values on the data: their bytes (little-endian) under
/// "Ko::float[]" and "Ko::float[n]", replacing earlier data of those
/// formats, and as text, the values' 17-digit forms joined by tabs.
void addFormats(QMimeData& mimeData, std::size_t n, const float* values);
/// The same with 8 bytes per value under "Ko::double[]" and "Ko::double[n]".
void addFormats(QMimeData& mimeData, std::size_t n, const double* values);

/// Reads n values: the bytes of "Ko::float[n]" when it holds exactly n * 4,
/// else the text, n numbers between separators (space, tab, CR, LF, comma,
/// semicolon) and nothing else. True when n values were read; `values` is
/// written only then. The reader must be given the writer's n.
bool getFromMimeData(const QMimeData& mimeData, std::size_t n, float* values);
bool getFromMimeData(const QMimeData& mimeData, std::size_t n, double* values);

} // namespace Ko::GUI
