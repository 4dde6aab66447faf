// The wrapper object of the XML clipboard form.
#include <koKestGUI/ClipboardObject.h>

namespace Ko::Kest {

const ClassInfo Clipboard::classInfo = {&Object::classInfo, "Clipboard"};
const char* const Clipboard::FieldObjects = "objects";

Clipboard::Clipboard(const std::vector<RefT<Object>>& objs) : objects(*this, FieldObjects, 0, objs) {}

Clipboard::Clipboard(const Clipboard& src) : Object(src), objects(*this, src.objects) {}

Clipboard::~Clipboard() = default;

const ClassInfo& Clipboard::getClassInfo() const { return classInfo; }

} // namespace Ko::Kest
