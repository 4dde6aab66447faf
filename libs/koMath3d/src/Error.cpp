/*
 * Defines the message texts of the library and the constructors of its exceptions. A literal holds
 * a key in square brackets followed by the English text; a constructor passes its literal through
 * getLocText() and hands the result to the base class ErrorMath3D. The text is therefore looked up
 * when the exception is created, not when the program starts.
 */
#include <koMath3d/Error.h>
#include <koMath3d/Texts.h>
#include <koMath3d/Vector.h>

#include <koUtil/LocText.h>

namespace Ko {

const char* const _ErrorBadNullVector = "[Ko::ErrorBadNullVector]Bad null vector!";
const char* const _ErrorBadNullQuat = "[Ko::ErrorBadNullQuat]Bad null quaternion!";
const char* const _ErrorBadMatrix = "[Ko::ErrorBadMatrix]Bad matrix!";
const char* const _ErrorSingularMatrix = "[Ko::ErrorSingularMatrix]Singular matrix!";
const char* const _ErrorBadPoly = "[Ko::ErrorBadPoly]Bad polygon!";
const char* const _ErrorBadCircle = "[Ko::ErrorBadCircle]Bad circle!";
const char* const _ErrorBadParallelism = "[Ko::ErrorBadParallelism]Bad parallelism!";
const char* const _ErrorTooLessPoints = "[Ko::ErrorTooLessPoints]Too less points!";

// Texts.h, included above, declares these constants extern; without that, a constant at namespace
// scope is local to its file and users elsewhere would not link. The Vec2 and Vec2T forms show the
// same text under different keys, so they can be translated separately.
const char* const _Vec2_1_2 = "[Ko::Vec2_1_2](%1, %2)";
const char* const _Vec3_1_2_3 = "[Ko::Vec3_1_2_3](%1, %2, %3)";
const char* const _Vec4_1_2_3_4 = "[Ko::Vec4_1_2_3_4](%1, %2, %3, %4)";
const char* const _Vec2T_1_2 = "[Ko::Vec2T_1_2](%1, %2)";
const char* const _Vec3T_1_2_3 = "[Ko::Vec3T_1_2_3](%1, %2, %3)";
const char* const _Vec4T_1_2_3_4 = "[Ko::Vec4T_1_2_3_4](%1, %2, %3, %4)";
const char* const _CoordT_1_2_3_4_5_6 = "[Ko::CoordT_1_2_3_4_5_6]((%1, %2, %3), %4, %5, %6)";

const char* const _AxisX = "[Ko::AxisX]X";
const char* const _AxisY = "[Ko::AxisY]Y";
const char* const _AxisZ = "[Ko::AxisZ]Z";

const char* const _RotXYX = "[Ko::RotXYX]XYX";
const char* const _RotXYZ = "[Ko::RotXYZ]XYZ";
const char* const _RotXZX = "[Ko::RotXZX]XZX";
const char* const _RotXZY = "[Ko::RotXZY]XZY";
const char* const _RotYXY = "[Ko::RotYXY]YXY";
const char* const _RotYXZ = "[Ko::RotYXZ]YXZ";
const char* const _RotYZX = "[Ko::RotYZX]YZX";
const char* const _RotYZY = "[Ko::RotYZY]YZY";
const char* const _RotZXY = "[Ko::RotZXY]ZXY (HPR)";
const char* const _RotZXZ = "[Ko::RotZXZ]ZXZ";
const char* const _RotZYX = "[Ko::RotZYX]ZYX (ABC)";
const char* const _RotZYZ = "[Ko::RotZYZ]ZYZ";

ErrorBadNullVector::ErrorBadNullVector() : ErrorMath3D(getLocText(_ErrorBadNullVector)) {}
ErrorBadNullQuat::ErrorBadNullQuat() : ErrorMath3D(getLocText(_ErrorBadNullQuat)) {}
ErrorBadMatrix::ErrorBadMatrix() : ErrorMath3D(getLocText(_ErrorBadMatrix)) {}
ErrorSingularMatrix::ErrorSingularMatrix() : ErrorMath3D(getLocText(_ErrorSingularMatrix)) {}
ErrorBadPoly::ErrorBadPoly() : ErrorMath3D(getLocText(_ErrorBadPoly)) {}
ErrorBadCircle::ErrorBadCircle() : ErrorMath3D(getLocText(_ErrorBadCircle)) {}
ErrorBadParallelism::ErrorBadParallelism() : ErrorMath3D(getLocText(_ErrorBadParallelism)) {}

// Must not return, as it is declared [[noreturn]]; the normalize() methods of the vectors end here
// when tryNormalize() answers false.
void detail::throwBadNullVector() { throw ErrorBadNullVector(); }

} // namespace Ko
