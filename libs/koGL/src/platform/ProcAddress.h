// The default loader of the OpenGL entry points.
#pragma once

namespace Ko::GL::detail {

/// The address that EGL (while an EGL context is current) or GLX gives for
/// the OpenGL function `name`.
void* getDefaultProcAddress(const char* name);

} // namespace Ko::GL::detail
