// Errors of the simulation object model.
#pragma once

#include <koKest/Error.h>
#include <koUtil/Class.h>

#include <string>

namespace Ko::Tesu::Kest {

class Class;

/// "Access to %1 '%2' denied!": %1 the class record's name, %2 the object's
/// "name".
extern const char* const _ErrorClass_1_2_Locked;
/// "Not in a Tesu Project!"
extern const char* const _ErrorNotInProject;

/// Base of the model's errors.
struct Error : Ko::Kest::Error {
    explicit Error(const std::string& message);
};

/// A failure concerning one model object.
struct ErrorClass : Error {
    ErrorClass(Class& object, const std::string& message);

    /// The object concerned. Empty when it was a heap object that no
    /// reference held yet (the error never takes the first count of an
    /// object, so it cannot end the object's life).
    RefT<Class> obj;
};

/// A write reached an object that another party holds locked (an open
/// geometry manager, a graphics-state manager, an object tree that would
/// become a cycle).
struct ErrorClassLocked : ErrorClass {
    /// The text composed from _ErrorClass_1_2_Locked.
    explicit ErrorClassLocked(Class& object);
    ErrorClassLocked(Class& object, const std::string& message);
};

} // namespace Ko::Tesu::Kest
