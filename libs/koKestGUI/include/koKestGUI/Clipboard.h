// The application clipboard for model objects and field values.
//
// Inside Ko::Kest::GUI an unqualified Clipboard is this namespace (other
// libraries add functions of their own value types to it, koKest3dGUI the
// matrix pastes); the wrapper object of the XML form is Ko::Kest::Clipboard
// (ClipboardObject.h). GUI thread only.
#pragma once

#include <koKest/Object.h>
#include <koUtil/Bool.h>

#include <cstddef>
#include <string>
#include <vector>

namespace Ko {
template <class T>
struct Matrix4x4T;
}

namespace Ko::Kest {
class Exporter;
}

namespace Ko::Kest::Xml {
class Importer;
}

namespace Ko::Kest::GUI {

namespace Clipboard {

// ---- objects (formats in ObjectMimeData.h) ----

/// Puts the objects on the clipboard: "Ref" of a process-wide list that
/// keeps them alive while the clipboard offers them, and "XML" with an
/// exporter. When the clipboard takes other data, or goes with the
/// application, the list is emptied and the objects released.
void copyObjs(const RefT<Exporter>& exporter, const std::vector<RefT<Object>>& objs);
/// The objects of the clipboard's "Ref" (getFromMimeData).
bool pasteObjs(std::vector<RefT<Object>>& objs);
/// New objects read from the clipboard's "XML" by the importer.
bool pasteObjs(std::vector<RefT<Object>>& objs, Xml::Importer& importer);

// ---- field values (formats in ValueMimeData.h) ----

void copy(Bool value);
void copy(int value);
void copy(const double& value);
/// A string has no private format: its text alone.
void copy(const std::string& value);
void copy(std::size_t n, const Bool* values);
void copy(std::size_t n, const int* values);
void copy(std::size_t n, const double* values);
void copy(std::size_t n, const std::string* values);
void copyMat(const Matrix4x4T<double>& mat);

/// Each reads the clipboard's data; false, with the value unchanged,
/// when it holds no readable form of the type.
bool paste(Bool& value);
bool paste(int& value);
bool paste(double& value);
/// From the text, up to a first zero character.
bool paste(std::string& value);
bool paste(std::vector<Bool>& values);
bool paste(std::vector<int>& values);
bool paste(std::vector<double>& values);
/// From "Ko::Kest::string[]" only (no text form).
bool paste(std::vector<std::string>& values);
} // namespace Clipboard

} // namespace Ko::Kest::GUI
