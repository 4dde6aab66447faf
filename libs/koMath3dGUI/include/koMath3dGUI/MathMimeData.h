// 3-D vectors, quaternions and 4x4 matrices on the clipboard or in a drag.
// A writer adds the value's raw bytes under a format named after its type,
// the generic number-array forms and a plain text; a reader tries the forms
// from the most specific to the most generic, in either precision.
#pragma once

#include <koMath3d/Matrix4x4.h>
#include <koMath3d/Quaternion.h>
#include <koMath3d/Vector.h>

class QMimeData;

namespace Ko::GUI {

/// Raw forms: the value's memory image, little-endian IEEE numbers; a
/// quaternion is w, x, y, z, a matrix its 16 elements row by row.
extern const char* const TargetVector3F;    //!< "Ko::Vector3F", 12 bytes
extern const char* const TargetVector3D;    //!< "Ko::Vector3D", 24 bytes
extern const char* const TargetQuaternionF; //!< "Ko::QuaternionF", 16 bytes
extern const char* const TargetQuaternionD; //!< "Ko::QuaternionD", 32 bytes
extern const char* const TargetMatrix4x4F;  //!< "Ko::Matrix4x4F", 64 bytes
extern const char* const TargetMatrix4x4D;  //!< "Ko::Matrix4x4D", 128 bytes

/// The raw form, the 3-number array forms and the text: each component
/// followed by a line feed.
void addFormats(QMimeData& mimeData, const Vector3T<float>& v);
void addFormats(QMimeData& mimeData, const Vector3T<double>& v);
/// The raw form and the 4-number array forms with their tab-separated text.
void addFormats(QMimeData& mimeData, const QuaternionT<float>& q);
void addFormats(QMimeData& mimeData, const QuaternionT<double>& q);
/// The raw form; for a rigid motion within `tolerance` also the forms of its
/// translation and rotation; the 16-number array forms; the text: four rows,
/// numbers separated by tabs, each row ended by a line feed.
void addFormats(QMimeData& mimeData, const Matrix4x4T<float>& m, float tolerance);
void addFormats(QMimeData& mimeData, const Matrix4x4T<double>& m, double tolerance);

/// Readers: true when a value was read; `out` is unchanged otherwise. Raw
/// forms shorter than their size count as absent.
/// A vector: the raw forms (own precision first), else 3 numbers.
bool getFromMimeData(const QMimeData& mimeData, Vector3T<float>& out);
bool getFromMimeData(const QMimeData& mimeData, Vector3T<double>& out);
/// A quaternion (not normalised): the raw forms, else 4 numbers unless the
/// data names a four-component vector ("Ko::Vector4F", "Ko::Vector4D").
bool getFromMimeData(const QMimeData& mimeData, QuaternionT<float>& out);
bool getFromMimeData(const QMimeData& mimeData, QuaternionT<double>& out);
/// A matrix: the raw forms, else 16 numbers, else a vector that replaces
/// only the translation, else a quaternion whose length is within
/// `tolerance` of 1 that replaces only the upper-left 3x3.
bool getFromMimeData(const QMimeData& mimeData, Matrix4x4T<float>& out, float tolerance);
bool getFromMimeData(const QMimeData& mimeData, Matrix4x4T<double>& out, double tolerance);

} // namespace Ko::GUI
