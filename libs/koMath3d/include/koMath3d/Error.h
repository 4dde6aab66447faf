// The errors of the 3-D math templates and their message texts.
#pragma once

#include <koUtil/Error.h>

#include <string>

namespace Ko {

extern const char* const _ErrorBadNullVector;  //!< "Bad null vector!"
extern const char* const _ErrorBadNullQuat;    //!< "Bad null quaternion!"
extern const char* const _ErrorBadMatrix;      //!< "Bad matrix!"
extern const char* const _ErrorSingularMatrix; //!< "Singular matrix!"
extern const char* const _ErrorBadPoly;        //!< "Bad polygon!"
extern const char* const _ErrorBadCircle;      //!< "Bad circle!"
extern const char* const _ErrorBadParallelism; //!< "Bad parallelism!"
extern const char* const _ErrorTooLessPoints;  //!< "Too less points!"

/// Base of every math error; catch it to handle them all.
struct ErrorMath3D : Error {
    ErrorMath3D() = default;
    explicit ErrorMath3D(const std::string& aText) : Error(aText) {}
    ErrorMath3D(const ErrorMath3D&) = default;
};

/// A vector (or an axis of rotation) shorter than its threshold was normalised.
struct ErrorBadNullVector : ErrorMath3D {
    ErrorBadNullVector();
    ErrorBadNullVector(const ErrorBadNullVector&) = default;
};

/// A quaternion shorter than its threshold was normalised.
struct ErrorBadNullQuat : ErrorMath3D {
    ErrorBadNullQuat();
    ErrorBadNullQuat(const ErrorBadNullQuat&) = default;
};

/// A point was transformed to a homogeneous weight of zero.
struct ErrorBadMatrix : ErrorMath3D {
    ErrorBadMatrix();
    ErrorBadMatrix(const ErrorBadMatrix&) = default;
};

/// A matrix with a determinant of zero (within the threshold) was inverted.
struct ErrorSingularMatrix : ErrorMath3D {
    ErrorSingularMatrix();
    ErrorSingularMatrix(const ErrorSingularMatrix&) = default;
};

struct ErrorBadPoly : ErrorMath3D {
    ErrorBadPoly();
    ErrorBadPoly(const ErrorBadPoly&) = default;
};

struct ErrorBadCircle : ErrorMath3D {
    ErrorBadCircle();
    ErrorBadCircle(const ErrorBadCircle&) = default;
};

/// The closest points of two lines were asked for, but the lines are parallel.
struct ErrorBadParallelism : ErrorMath3D {
    ErrorBadParallelism();
    ErrorBadParallelism(const ErrorBadParallelism&) = default;
};

} // namespace Ko
