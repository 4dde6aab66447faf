// Copy and paste of the object a pointer field names, as a reference that
// only this process can paste: pasting links the very object copied.
#pragma once

#include <koKest/Object.h>
#include <koUtil/Ptr.h>

namespace Ko::Tesu::Trace::Kest::GUI {

/// Puts a list of one reference to the object (a null reference for a null
/// pointer) on the clipboard, in the reference form alone.
void copyObj(const Ko::PtrT<Ko::Kest::Object>& obj);
/// Points `obj` to the clipboard's object when the clipboard holds exactly
/// one reference of this process (null for a null reference) and returns
/// true; otherwise returns false and leaves `obj` as it is.
bool pasteObj(Ko::PtrT<Ko::Kest::Object>& obj);

} // namespace Ko::Tesu::Trace::Kest::GUI
