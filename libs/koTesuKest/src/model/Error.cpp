// The message texts of the model's errors, each headed by its translation
// key in brackets.
#include <koTesuKest/model/Error.h>

#include <koTesuKest/model/Class.h>
#include <koUtil/LocText.h>

namespace Ko::Tesu::Kest {

const char* const _ErrorClass_1_2_Locked = "[Ko::Tesu::Kest::ErrorClass_1_2_Locked]Access to %1 '%2' denied!";
const char* const _ErrorNotInProject = "[Ko::Tesu::Kest::ErrorNotInProject]Not in a Tesu Project!";

Error::Error(const std::string& message) : Ko::Kest::Error(message) {}

// Promoting a weak pointer refuses a heap object that nothing holds yet, so
// the error never owns an object under construction.
ErrorClass::ErrorClass(Class& object, const std::string& message) : Error(message), obj(PtrT<Class>(&object)) {}

ErrorClassLocked::ErrorClassLocked(Class& object)
    : ErrorClass(object,
                 Ko::compose(Ko::getLocText(_ErrorClass_1_2_Locked), object.getClassInfo().name, object.name.get())) {}

ErrorClassLocked::ErrorClassLocked(Class& object, const std::string& message) : ErrorClass(object, message) {}

} // namespace Ko::Tesu::Kest
