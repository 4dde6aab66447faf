// The OpenGL entry points of the system: every OpenGL function newer than
// 1.1 is called through one of the function-pointer variables below, which
// Ko::GL::init loads once per process from the driver. The OpenGL 1.1
// functions (glEnable, glDrawArrays, textures) are called directly.
//
// <GL/gl.h> declares some of the same names at global scope
// (glActiveTexture, glTexImage3D, glBlendColor): outside namespace Ko write
// Ko::glActiveTexture, and never `using namespace Ko`.
#pragma once

#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdint>

namespace Ko {

// The entry points, in loading order; null until Ko::GL::init, and null
// after it for a function that the driver does not offer.
extern PFNGLTEXIMAGE3DPROC glTexImage3D;
extern PFNGLACTIVETEXTUREPROC glActiveTexture;
extern PFNGLBLENDFUNCSEPARATEPROC glBlendFuncSeparate;
extern PFNGLBINDBUFFERPROC glBindBuffer;
extern PFNGLBUFFERDATAPROC glBufferData;
extern PFNGLDELETEBUFFERSPROC glDeleteBuffers;
extern PFNGLGENBUFFERSPROC glGenBuffers;
extern PFNGLMAPBUFFERPROC glMapBuffer;
extern PFNGLUNMAPBUFFERPROC glUnmapBuffer;
extern PFNGLATTACHSHADERPROC glAttachShader;
extern PFNGLBLENDCOLORPROC glBlendColor;
extern PFNGLCOMPILESHADERPROC glCompileShader;
extern PFNGLCREATEPROGRAMPROC glCreateProgram;
extern PFNGLCREATESHADERPROC glCreateShader;
extern PFNGLDELETEPROGRAMPROC glDeleteProgram;
extern PFNGLDELETESHADERPROC glDeleteShader;
extern PFNGLDETACHSHADERPROC glDetachShader;
extern PFNGLDISABLEVERTEXATTRIBARRAYPROC glDisableVertexAttribArray;
extern PFNGLENABLEVERTEXATTRIBARRAYPROC glEnableVertexAttribArray;
extern PFNGLGETPROGRAMINFOLOGPROC glGetProgramInfoLog;
extern PFNGLGETPROGRAMIVPROC glGetProgramiv;
extern PFNGLGETSHADERINFOLOGPROC glGetShaderInfoLog;
extern PFNGLGETSHADERIVPROC glGetShaderiv;
extern PFNGLGETUNIFORMLOCATIONPROC glGetUniformLocation;
extern PFNGLLINKPROGRAMPROC glLinkProgram;
extern PFNGLSHADERSOURCEPROC glShaderSource;
extern PFNGLUNIFORM1FPROC glUniform1f;
extern PFNGLUNIFORM2FPROC glUniform2f;
extern PFNGLUNIFORM3FPROC glUniform3f;
extern PFNGLUNIFORM4FPROC glUniform4f;
extern PFNGLUNIFORM1IPROC glUniform1i;
extern PFNGLUNIFORM2IPROC glUniform2i;
extern PFNGLUNIFORM3IPROC glUniform3i;
extern PFNGLUNIFORM4IPROC glUniform4i;
extern PFNGLUNIFORM1UIPROC glUniform1ui;
extern PFNGLUNIFORM2UIPROC glUniform2ui;
extern PFNGLUNIFORM3UIPROC glUniform3ui;
extern PFNGLUNIFORM4UIPROC glUniform4ui;
extern PFNGLUNIFORM1FVPROC glUniform1fv;
extern PFNGLUNIFORM2FVPROC glUniform2fv;
extern PFNGLUNIFORM3FVPROC glUniform3fv;
extern PFNGLUNIFORM4FVPROC glUniform4fv;
extern PFNGLUNIFORM1IVPROC glUniform1iv;
extern PFNGLUNIFORM2IVPROC glUniform2iv;
extern PFNGLUNIFORM3IVPROC glUniform3iv;
extern PFNGLUNIFORM4IVPROC glUniform4iv;
extern PFNGLUNIFORM1UIVPROC glUniform1uiv;
extern PFNGLUNIFORM2UIVPROC glUniform2uiv;
extern PFNGLUNIFORM3UIVPROC glUniform3uiv;
extern PFNGLUNIFORM4UIVPROC glUniform4uiv;
extern PFNGLUNIFORMMATRIX2FVPROC glUniformMatrix2fv;
extern PFNGLUNIFORMMATRIX3FVPROC glUniformMatrix3fv;
extern PFNGLUNIFORMMATRIX4FVPROC glUniformMatrix4fv;
extern PFNGLUNIFORMMATRIX2X3FVPROC glUniformMatrix2x3fv;
extern PFNGLUNIFORMMATRIX2X4FVPROC glUniformMatrix2x4fv;
extern PFNGLUNIFORMMATRIX3X2FVPROC glUniformMatrix3x2fv;
extern PFNGLUNIFORMMATRIX3X4FVPROC glUniformMatrix3x4fv;
extern PFNGLUNIFORMMATRIX4X2FVPROC glUniformMatrix4x2fv;
extern PFNGLUNIFORMMATRIX4X3FVPROC glUniformMatrix4x3fv;
extern PFNGLUSEPROGRAMPROC glUseProgram;
extern PFNGLVALIDATEPROGRAMPROC glValidateProgram;
extern PFNGLVERTEXATTRIBPOINTERPROC glVertexAttribPointer;
extern PFNGLDRAWBUFFERSPROC glDrawBuffers;
extern PFNGLBINDRENDERBUFFERPROC glBindRenderbuffer;
extern PFNGLDELETERENDERBUFFERSPROC glDeleteRenderbuffers;
extern PFNGLGENRENDERBUFFERSPROC glGenRenderbuffers;
extern PFNGLISRENDERBUFFERPROC glIsRenderbuffer;
extern PFNGLRENDERBUFFERSTORAGEPROC glRenderbufferStorage;
extern PFNGLGETRENDERBUFFERPARAMETERIVPROC glGetRenderbufferParameteriv;
extern PFNGLISFRAMEBUFFERPROC glIsFramebuffer;
extern PFNGLBINDFRAMEBUFFERPROC glBindFramebuffer;
extern PFNGLCHECKFRAMEBUFFERSTATUSPROC glCheckFramebufferStatus;
extern PFNGLDELETEFRAMEBUFFERSPROC glDeleteFramebuffers;
extern PFNGLFRAMEBUFFERTEXTURE1DPROC glFramebufferTexture1D;
extern PFNGLFRAMEBUFFERTEXTURE2DPROC glFramebufferTexture2D;
extern PFNGLFRAMEBUFFERTEXTURE3DPROC glFramebufferTexture3D;
extern PFNGLFRAMEBUFFERRENDERBUFFERPROC glFramebufferRenderbuffer;
extern PFNGLGENFRAMEBUFFERSPROC glGenFramebuffers;
extern PFNGLGETFRAMEBUFFERATTACHMENTPARAMETERIVPROC glGetFramebufferAttachmentParameteriv;
extern PFNGLBINDVERTEXARRAYPROC glBindVertexArray;
extern PFNGLDELETEVERTEXARRAYSPROC glDeleteVertexArrays;
extern PFNGLGENVERTEXARRAYSPROC glGenVertexArrays;
extern PFNGLISVERTEXARRAYPROC glIsVertexArray;
extern PFNGLGENERATEMIPMAPPROC glGenerateMipmap;
/// glFramebufferTextureMultiviewOVR of GL_OVR_multiview (target, attachment,
/// texture, level, base view index, number of views); null without the
/// extension.
extern PFNGLFRAMEBUFFERTEXTUREMULTIVIEWOVRPROC glFrameBufferTextureMultiViewOVR;
extern PFNGLBEGINCONDITIONALRENDERPROC glBeginConditionalRender;
extern PFNGLENDCONDITIONALRENDERPROC glEndConditionalRender;
extern PFNGLRENDERBUFFERSTORAGEMULTISAMPLEPROC glRenderbufferStorageMultisample;
extern PFNGLTEXIMAGE2DMULTISAMPLEPROC glTexImage2DMultisample;
extern PFNGLBLITFRAMEBUFFERPROC glBlitFramebuffer;
extern PFNGLFRAMEBUFFERTEXTUREPROC glFramebufferTexture;
/// Null below OpenGL 4.1 without GL_ARB_ES2_compatibility.
extern PFNGLCLEARDEPTHFPROC glClearDepthf;
/// Null below OpenGL 4.3 without GL_KHR_debug.
extern PFNGLDEBUGMESSAGECALLBACKPROC glDebugMessageCallback;

} // namespace Ko

namespace Ko::GL {

/// Number of entry points above.
inline constexpr unsigned NumEntryPoints = 93;

/// Loads the entry points once per process, with an OpenGL context current
/// on the calling thread; later calls do nothing. A function that the driver
/// lacks stays null and is reported on the standard error stream as
/// "ERROR: Cannot init OpenGL function <name>!". Because Linux loaders hand
/// out an address for any name, the three functions beyond OpenGL 3.3
/// (glFramebufferTextureMultiviewOVR, glClearDepthf, glDebugMessageCallback)
/// are checked against the context's version and extensions as well.
void init();
/// Whether init has run (also when entry points were missing).
bool isInited();

/// Asks the driver for the address of an OpenGL function by name.
using ProcAddressLoader = void* (*)(const char* name);
/// Sets the loader that init asks; null restores the default, which asks
/// eglGetProcAddress while an EGL context is current and
/// glXGetProcAddressARB otherwise. Takes effect at the first init only.
void setProcAddressLoader(ProcAddressLoader loader);

/// The translated text of an OpenGL error code or frame-buffer status
/// (never null); "Invalid or unknown GL error code!" for any other value,
/// GL_NO_ERROR included.
const char* getErrorText(std::uint32_t code);

extern const char* const _ErrorInvalidEnum;                            //!< "Invalid enumeration value!"
extern const char* const _ErrorInvalidValue;                           //!< "Invalid value!"
extern const char* const _ErrorInvalidOperation;                       //!< "Invalid operation!"
extern const char* const _ErrorStackOverflow;                          //!< "Stack overflow!"
extern const char* const _ErrorStackUnderflow;                         //!< "Stack underflow!"
extern const char* const _ErrorOutOfMemory;                            //!< "Out of memory!"
extern const char* const _ErrorInvalidFramebufferOperation;            //!< "Invalid frame buffer operation!"
extern const char* const _ErrorContextLost;                            //!< "Context lost!"
extern const char* const _ErrorTableTooLarge;                          //!< "Table too large!"
extern const char* const _ErrorFramebufferUndefined;                   //!< "Undefined frame buffer!"
extern const char* const _ErrorFramebufferIncompleteAttachment;        //!< "Incomplete attachment in frame buffer!"
extern const char* const _ErrorFramebufferIncompleteMissingAttachment; //!< "Missing attachments in frame buffer!"
extern const char* const _ErrorFramebufferIncompleteDrawBuffer;        //!< "Incomplete draw buffer!"
extern const char* const _ErrorFramebufferIncompleteReadBuffer;        //!< "Incomplete read buffer!"
extern const char* const _ErrorFramebufferUnsupported;            //!< "Unsupported combination of internal formats!"
extern const char* const _ErrorFramebufferIncompleteMultisample;  //!< "Wrong multisampling definition!"
extern const char* const _ErrorFramebufferIncompleteLayerTargets; //!< "Wrong layer targets!"
extern const char* const _ErrorUnknown;                           //!< "Invalid or unknown GL error code!"
extern const char* const _ErrorInit_1; //!< "Failed to bind OpenGL function %1!\n  Graphics driver problem?"

} // namespace Ko::GL
