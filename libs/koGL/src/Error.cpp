// The exceptions of OpenGL failures.
#include <koGL/Error.h>

#include <koGL/GL.h>

namespace Ko::GL {

Error::Error(const std::string& aText, std::uint32_t code) {
    const char* args[] = {aText.c_str(), getErrorText(code)};
    text = _compose("%1\n%2", 2, args);
}

ErrorInit::ErrorInit(const char* function) : Error(compose(getLocText(_ErrorInit_1), function)) {}

} // namespace Ko::GL
