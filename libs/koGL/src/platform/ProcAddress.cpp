// The default loader of the OpenGL entry points: EGL or GLX. Debian's GL
// libraries are GLVND's dispatch libraries, whose addresses stay valid in
// every later context of the process, so one load per process is enough.
#include "platform/ProcAddress.h"

// Without X11 types: Xlib's macros (None, Bool, Status) would leak into the
// other sources of the batch.
#define EGL_NO_X11 1
#include <EGL/egl.h>
#include <GL/gl.h>

// libGLX's loader, declared here because <GL/glx.h> brings in Xlib.
extern "C" void (*glXGetProcAddressARB(const GLubyte* name))();

namespace Ko::GL::detail {

void* getDefaultProcAddress(const char* name) {
    if (eglGetCurrentContext() != EGL_NO_CONTEXT) return reinterpret_cast<void*>(eglGetProcAddress(name));
    return reinterpret_cast<void*>(glXGetProcAddressARB(reinterpret_cast<const GLubyte*>(name)));
}

} // namespace Ko::GL::detail
