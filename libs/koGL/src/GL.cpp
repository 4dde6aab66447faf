// The entry-point table, its loading and the texts of OpenGL codes.
#include <koGL/GL.h>

#include "platform/ProcAddress.h"

#include <koUtil/LocText.h>

#include <cstdio>
#include <cstring>
#include <iterator>
#include <string_view>

// The list drives both the definitions and the loading table, so that the
// two cannot disagree. The second column is the name the driver is asked for.
#define KO_GL_ENTRY_POINTS(X)                                                                                        \
    X(PFNGLTEXIMAGE3DPROC, glTexImage3D, "glTexImage3D")                                                             \
    X(PFNGLACTIVETEXTUREPROC, glActiveTexture, "glActiveTexture")                                                    \
    X(PFNGLBLENDFUNCSEPARATEPROC, glBlendFuncSeparate, "glBlendFuncSeparate")                                        \
    X(PFNGLBINDBUFFERPROC, glBindBuffer, "glBindBuffer")                                                             \
    X(PFNGLBUFFERDATAPROC, glBufferData, "glBufferData")                                                             \
    X(PFNGLDELETEBUFFERSPROC, glDeleteBuffers, "glDeleteBuffers")                                                    \
    X(PFNGLGENBUFFERSPROC, glGenBuffers, "glGenBuffers")                                                             \
    X(PFNGLMAPBUFFERPROC, glMapBuffer, "glMapBuffer")                                                                \
    X(PFNGLUNMAPBUFFERPROC, glUnmapBuffer, "glUnmapBuffer")                                                          \
    X(PFNGLATTACHSHADERPROC, glAttachShader, "glAttachShader")                                                       \
    X(PFNGLBLENDCOLORPROC, glBlendColor, "glBlendColor")                                                             \
    X(PFNGLCOMPILESHADERPROC, glCompileShader, "glCompileShader")                                                    \
    X(PFNGLCREATEPROGRAMPROC, glCreateProgram, "glCreateProgram")                                                    \
    X(PFNGLCREATESHADERPROC, glCreateShader, "glCreateShader")                                                       \
    X(PFNGLDELETEPROGRAMPROC, glDeleteProgram, "glDeleteProgram")                                                    \
    X(PFNGLDELETESHADERPROC, glDeleteShader, "glDeleteShader")                                                       \
    X(PFNGLDETACHSHADERPROC, glDetachShader, "glDetachShader")                                                       \
    X(PFNGLDISABLEVERTEXATTRIBARRAYPROC, glDisableVertexAttribArray, "glDisableVertexAttribArray")                   \
    X(PFNGLENABLEVERTEXATTRIBARRAYPROC, glEnableVertexAttribArray, "glEnableVertexAttribArray")                      \
    X(PFNGLGETPROGRAMINFOLOGPROC, glGetProgramInfoLog, "glGetProgramInfoLog")                                        \
    X(PFNGLGETPROGRAMIVPROC, glGetProgramiv, "glGetProgramiv")                                                       \
    X(PFNGLGETSHADERINFOLOGPROC, glGetShaderInfoLog, "glGetShaderInfoLog")                                           \
    X(PFNGLGETSHADERIVPROC, glGetShaderiv, "glGetShaderiv")                                                          \
    X(PFNGLGETUNIFORMLOCATIONPROC, glGetUniformLocation, "glGetUniformLocation")                                     \
    X(PFNGLLINKPROGRAMPROC, glLinkProgram, "glLinkProgram")                                                          \
    X(PFNGLSHADERSOURCEPROC, glShaderSource, "glShaderSource")                                                       \
    X(PFNGLUNIFORM1FPROC, glUniform1f, "glUniform1f")                                                                \
    X(PFNGLUNIFORM2FPROC, glUniform2f, "glUniform2f")                                                                \
    X(PFNGLUNIFORM3FPROC, glUniform3f, "glUniform3f")                                                                \
    X(PFNGLUNIFORM4FPROC, glUniform4f, "glUniform4f")                                                                \
    X(PFNGLUNIFORM1IPROC, glUniform1i, "glUniform1i")                                                                \
    X(PFNGLUNIFORM2IPROC, glUniform2i, "glUniform2i")                                                                \
    X(PFNGLUNIFORM3IPROC, glUniform3i, "glUniform3i")                                                                \
    X(PFNGLUNIFORM4IPROC, glUniform4i, "glUniform4i")                                                                \
    X(PFNGLUNIFORM1UIPROC, glUniform1ui, "glUniform1ui")                                                             \
    X(PFNGLUNIFORM2UIPROC, glUniform2ui, "glUniform2ui")                                                             \
    X(PFNGLUNIFORM3UIPROC, glUniform3ui, "glUniform3ui")                                                             \
    X(PFNGLUNIFORM4UIPROC, glUniform4ui, "glUniform4ui")                                                             \
    X(PFNGLUNIFORM1FVPROC, glUniform1fv, "glUniform1fv")                                                             \
    X(PFNGLUNIFORM2FVPROC, glUniform2fv, "glUniform2fv")                                                             \
    X(PFNGLUNIFORM3FVPROC, glUniform3fv, "glUniform3fv")                                                             \
    X(PFNGLUNIFORM4FVPROC, glUniform4fv, "glUniform4fv")                                                             \
    X(PFNGLUNIFORM1IVPROC, glUniform1iv, "glUniform1iv")                                                             \
    X(PFNGLUNIFORM2IVPROC, glUniform2iv, "glUniform2iv")                                                             \
    X(PFNGLUNIFORM3IVPROC, glUniform3iv, "glUniform3iv")                                                             \
    X(PFNGLUNIFORM4IVPROC, glUniform4iv, "glUniform4iv")                                                             \
    X(PFNGLUNIFORM1UIVPROC, glUniform1uiv, "glUniform1uiv")                                                          \
    X(PFNGLUNIFORM2UIVPROC, glUniform2uiv, "glUniform2uiv")                                                          \
    X(PFNGLUNIFORM3UIVPROC, glUniform3uiv, "glUniform3uiv")                                                          \
    X(PFNGLUNIFORM4UIVPROC, glUniform4uiv, "glUniform4uiv")                                                          \
    X(PFNGLUNIFORMMATRIX2FVPROC, glUniformMatrix2fv, "glUniformMatrix2fv")                                           \
    X(PFNGLUNIFORMMATRIX3FVPROC, glUniformMatrix3fv, "glUniformMatrix3fv")                                           \
    X(PFNGLUNIFORMMATRIX4FVPROC, glUniformMatrix4fv, "glUniformMatrix4fv")                                           \
    X(PFNGLUNIFORMMATRIX2X3FVPROC, glUniformMatrix2x3fv, "glUniformMatrix2x3fv")                                     \
    X(PFNGLUNIFORMMATRIX2X4FVPROC, glUniformMatrix2x4fv, "glUniformMatrix2x4fv")                                     \
    X(PFNGLUNIFORMMATRIX3X2FVPROC, glUniformMatrix3x2fv, "glUniformMatrix3x2fv")                                     \
    X(PFNGLUNIFORMMATRIX3X4FVPROC, glUniformMatrix3x4fv, "glUniformMatrix3x4fv")                                     \
    X(PFNGLUNIFORMMATRIX4X2FVPROC, glUniformMatrix4x2fv, "glUniformMatrix4x2fv")                                     \
    X(PFNGLUNIFORMMATRIX4X3FVPROC, glUniformMatrix4x3fv, "glUniformMatrix4x3fv")                                     \
    X(PFNGLUSEPROGRAMPROC, glUseProgram, "glUseProgram")                                                             \
    X(PFNGLVALIDATEPROGRAMPROC, glValidateProgram, "glValidateProgram")                                              \
    X(PFNGLVERTEXATTRIBPOINTERPROC, glVertexAttribPointer, "glVertexAttribPointer")                                  \
    X(PFNGLDRAWBUFFERSPROC, glDrawBuffers, "glDrawBuffers")                                                          \
    X(PFNGLBINDRENDERBUFFERPROC, glBindRenderbuffer, "glBindRenderbuffer")                                           \
    X(PFNGLDELETERENDERBUFFERSPROC, glDeleteRenderbuffers, "glDeleteRenderbuffers")                                  \
    X(PFNGLGENRENDERBUFFERSPROC, glGenRenderbuffers, "glGenRenderbuffers")                                           \
    X(PFNGLISRENDERBUFFERPROC, glIsRenderbuffer, "glIsRenderbuffer")                                                 \
    X(PFNGLRENDERBUFFERSTORAGEPROC, glRenderbufferStorage, "glRenderbufferStorage")                                  \
    X(PFNGLGETRENDERBUFFERPARAMETERIVPROC, glGetRenderbufferParameteriv, "glGetRenderbufferParameteriv")             \
    X(PFNGLISFRAMEBUFFERPROC, glIsFramebuffer, "glIsFramebuffer")                                                    \
    X(PFNGLBINDFRAMEBUFFERPROC, glBindFramebuffer, "glBindFramebuffer")                                              \
    X(PFNGLCHECKFRAMEBUFFERSTATUSPROC, glCheckFramebufferStatus, "glCheckFramebufferStatus")                         \
    X(PFNGLDELETEFRAMEBUFFERSPROC, glDeleteFramebuffers, "glDeleteFramebuffers")                                     \
    X(PFNGLFRAMEBUFFERTEXTURE1DPROC, glFramebufferTexture1D, "glFramebufferTexture1D")                               \
    X(PFNGLFRAMEBUFFERTEXTURE2DPROC, glFramebufferTexture2D, "glFramebufferTexture2D")                               \
    X(PFNGLFRAMEBUFFERTEXTURE3DPROC, glFramebufferTexture3D, "glFramebufferTexture3D")                               \
    X(PFNGLFRAMEBUFFERRENDERBUFFERPROC, glFramebufferRenderbuffer, "glFramebufferRenderbuffer")                      \
    X(PFNGLGENFRAMEBUFFERSPROC, glGenFramebuffers, "glGenFramebuffers")                                              \
    X(PFNGLGETFRAMEBUFFERATTACHMENTPARAMETERIVPROC, glGetFramebufferAttachmentParameteriv,                           \
      "glGetFramebufferAttachmentParameteriv")                                                                       \
    X(PFNGLBINDVERTEXARRAYPROC, glBindVertexArray, "glBindVertexArray")                                              \
    X(PFNGLDELETEVERTEXARRAYSPROC, glDeleteVertexArrays, "glDeleteVertexArrays")                                     \
    X(PFNGLGENVERTEXARRAYSPROC, glGenVertexArrays, "glGenVertexArrays")                                              \
    X(PFNGLISVERTEXARRAYPROC, glIsVertexArray, "glIsVertexArray")                                                    \
    X(PFNGLGENERATEMIPMAPPROC, glGenerateMipmap, "glGenerateMipmap")                                                 \
    X(PFNGLFRAMEBUFFERTEXTUREMULTIVIEWOVRPROC, glFrameBufferTextureMultiViewOVR, "glFramebufferTextureMultiviewOVR") \
    X(PFNGLBEGINCONDITIONALRENDERPROC, glBeginConditionalRender, "glBeginConditionalRender")                         \
    X(PFNGLENDCONDITIONALRENDERPROC, glEndConditionalRender, "glEndConditionalRender")                               \
    X(PFNGLRENDERBUFFERSTORAGEMULTISAMPLEPROC, glRenderbufferStorageMultisample, "glRenderbufferStorageMultisample") \
    X(PFNGLTEXIMAGE2DMULTISAMPLEPROC, glTexImage2DMultisample, "glTexImage2DMultisample")                            \
    X(PFNGLBLITFRAMEBUFFERPROC, glBlitFramebuffer, "glBlitFramebuffer")                                              \
    X(PFNGLFRAMEBUFFERTEXTUREPROC, glFramebufferTexture, "glFramebufferTexture")                                     \
    X(PFNGLCLEARDEPTHFPROC, glClearDepthf, "glClearDepthf")                                                          \
    X(PFNGLDEBUGMESSAGECALLBACKPROC, glDebugMessageCallback, "glDebugMessageCallback")

namespace Ko {

// Each row becomes a variable in namespace Ko, for example `PFNGLBINDBUFFERPROC glBindBuffer =
// nullptr;`. The name column is not used here. Until GL::init has filled the table, a call to one
// of these is a call through a null pointer.
#define KO_GL_DEFINE(type, var, name) type var = nullptr;
// Only functions in the list come from the driver at run time. The older ones used in this
// library, such as glGetIntegerv, glGetError and glDeleteTextures, have no row and are taken from
// the platform's OpenGL header and library.
KO_GL_ENTRY_POINTS(KO_GL_DEFINE)
#undef KO_GL_DEFINE

} // namespace Ko

namespace Ko::GL {

// Each text has the form `[Ko::GL::Name]message`, where Name is the variable's name without its
// leading underscore. getErrorText passes the whole string, bracket included, to getLocText, so
// the bracketed part has to stay in step when a text is renamed.
const char* const _ErrorInvalidEnum = "[Ko::GL::ErrorInvalidEnum]Invalid enumeration value!";
const char* const _ErrorInvalidValue = "[Ko::GL::ErrorInvalidValue]Invalid value!";
const char* const _ErrorInvalidOperation = "[Ko::GL::ErrorInvalidOperation]Invalid operation!";
const char* const _ErrorStackOverflow = "[Ko::GL::ErrorStackOverflow]Stack overflow!";
const char* const _ErrorStackUnderflow = "[Ko::GL::ErrorStackUnderflow]Stack underflow!";
const char* const _ErrorOutOfMemory = "[Ko::GL::ErrorOutOfMemory]Out of memory!";
const char* const _ErrorInvalidFramebufferOperation =
    "[Ko::GL::ErrorInvalidFramebufferOperation]Invalid frame buffer operation!";
const char* const _ErrorContextLost = "[Ko::GL::ErrorContextLost]Context lost!";
const char* const _ErrorTableTooLarge = "[Ko::GL::ErrorTableTooLarge]Table too large!";
// From here down to the layer targets, the texts belong to results of glCheckFramebufferStatus.
// The ones above belong to codes of glGetError.
const char* const _ErrorFramebufferUndefined = "[Ko::GL::ErrorFramebufferUndefined]Undefined frame buffer!";
const char* const _ErrorFramebufferIncompleteAttachment =
    "[Ko::GL::ErrorFramebufferIncompleteAttachment]Incomplete attachment in frame buffer!";
const char* const _ErrorFramebufferIncompleteMissingAttachment =
    "[Ko::GL::ErrorFramebufferIncompleteMissingAttachment]Missing attachments in frame buffer!";
const char* const _ErrorFramebufferIncompleteDrawBuffer =
    "[Ko::GL::ErrorFramebufferIncompleteDrawBuffer]Incomplete draw buffer!";
const char* const _ErrorFramebufferIncompleteReadBuffer =
    "[Ko::GL::ErrorFramebufferIncompleteReadBuffer]Incomplete read buffer!";
const char* const _ErrorFramebufferUnsupported =
    "[Ko::GL::ErrorFramebufferUnsupported]Unsupported combination of internal formats!";
const char* const _ErrorFramebufferIncompleteMultisample =
    "[Ko::GL::ErrorFramebufferIncompleteMultisample]Wrong multisampling definition!";
const char* const _ErrorFramebufferIncompleteLayerTargets =
    "[Ko::GL::ErrorFramebufferIncompleteLayerTargets]Wrong layer targets!";
// Fallback of getErrorText for a code without a case of its own.
const char* const _ErrorUnknown = "[Ko::GL::ErrorUnknown]Invalid or unknown GL error code!";
const char* const _ErrorInit_1 = "[Ko::GL::ErrorInit_1]Failed to bind OpenGL function %1!\n  Graphics driver problem?";

namespace {

// Pairs a driver name with the address of the variable that receives the function. The address is
// held as void* because the variables have many different function pointer types, and one loop has
// to fill them all.
struct EntryPoint {
    const char* name; //!< asked of the driver
    void* slot;       //!< the variable, written byte for byte
};

// `&Ko::var` is the address of the pointer variable, not of the function, so the cast to void* is
// between object pointers. Name and variable may be spelled differently: the multiview row asks
// for "glFramebufferTextureMultiviewOVR" but fills Ko::glFrameBufferTextureMultiViewOVR.
#define KO_GL_ROW(type, var, name) {name, reinterpret_cast<void*>(&Ko::var)},
// init walks this table in list order, but no entry depends on another, so rows may be added
// anywhere in the list.
const EntryPoint entryPoints[] = {KO_GL_ENTRY_POINTS(KO_GL_ROW)};
#undef KO_GL_ROW
// Adding or removing a row stops the build until NumEntryPoints is changed to match.
static_assert(std::size(entryPoints) == NumEntryPoints);

// Set at the end of init and not cleared in this file, so the table is loaded once per process and
// not again for a second context. It is a plain bool: first calls of init from several threads
// need ordering by the caller.
bool inited = false;
// Null stands for the default loader, which init then picks.
ProcAddressLoader procAddressLoader = nullptr;

// Only reports: the caller carries on, so one missing function does not keep the others from being
// loaded. The flush gets the line out before a later call through the null entry can end the
// process.
void reportMissing(const char* name) {
    std::fprintf(stderr, "ERROR: Cannot init OpenGL function %s!\n", name);
    std::fflush(stderr);
}

/// Whether the current context names `extension` among its extensions.
bool hasExtension(ProcAddressLoader loader, const char* extension) {
    // glGetStringi is not in the table, as it is needed only here. It is fetched through the same
    // loader that filled the table, so both come from the same driver.
    auto getStringi = reinterpret_cast<PFNGLGETSTRINGIPROC>(loader("glGetStringi"));
    // Without the indexed query the extensions cannot be listed, and the answer is then that the
    // extension is absent.
    if (!getStringi) return false;
    // Starts at 0 because a failing glGetIntegerv leaves the variable untouched. A context below
    // 3.0 does not know GL_NUM_EXTENSIONS; the loop then does not run and the result is false.
    GLint n = 0;
    glGetIntegerv(GL_NUM_EXTENSIONS, &n);
    // Extensions are asked for one at a time, since a core profile no longer offers the single
    // long string of glGetString(GL_EXTENSIONS).
    for (GLint i = 0; i < n; ++i) {
        const auto* name = reinterpret_cast<const char*>(getStringi(GL_EXTENSIONS, static_cast<GLuint>(i)));
        // The null test must come first, as a string_view must not be built from a null pointer.
        // The comparison covers the whole name: "GL_OVR_multiview2" does not count as
        // "GL_OVR_multiview", which a substring search would get wrong.
        if (name && std::string_view(name) == extension) return true;
    }
    return false;
}

/// Nulls an entry beyond OpenGL 3.3 that the context lacks, since the
/// loader's address for it may lead nowhere.
template <class F>
void checkBeyond33(F& entry, const char* name, bool offered) {
    // An entry that is already null was reported by the loading loop in init, so returning here
    // avoids a second message. An offered entry keeps its address.
    if (!entry || offered) return;
    entry = nullptr;
    reportMissing(name);
}

} // namespace

// Fills the entry-point table once; later calls return at once, which lets each geometry call it
// from its own init. A context must be current, because the version and extension queries go to
// it. Missing functions are reported and left null, and no failure is returned, so callers of
// optional functions have to test the pointer.
void init() {
    if (inited) return;
    // The choice is made at the first call, so a loader set after that has no effect.
    const ProcAddressLoader loader = procAddressLoader ? procAddressLoader : detail::getDefaultProcAddress;
    for (const EntryPoint& e : entryPoints) {
        // The driver may return null for a name it does not know. Some drivers return a non-null
        // address even for functions the context does not support, which is why three entries are
        // checked again below.
        void* address = loader(e.name);
        // The copy below is only right if object and function pointers have the same size. One
        // function pointer type stands for all of them here.
        static_assert(sizeof(address) == sizeof(PFNGLACTIVETEXTUREPROC));
        // Copies the bytes instead of assigning through a cast pointer, since the variable behind
        // the slot has a function pointer type and not void*. A null address is stored too.
        std::memcpy(e.slot, &address, sizeof address);
        if (!address) reportMissing(e.name);
    }

    // GL_MAJOR_VERSION is unknown below 3.0: the version then reads as 0.0.
    GLint major = 0, minor = 0;
    // Both variables keep their 0 if the context does not know the query.
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    // The two failed queries above leave GL_INVALID_ENUM behind. Reading it here keeps the next
    // caller of glGetError from taking it for an error of its own.
    if (major < 3) glGetError();
    // Compares major first and minor only on a tie. For atLeast(4, 1), version 4.6 passes by its
    // minor number, 5.0 passes by its major number, and 3.3 fails.
    const auto atLeast = [&](GLint ma, GLint mi) { return major > ma || (major == ma && minor >= mi); };
    // These checks need the filled table, so they follow the loop. Multiview is not part of a core
    // version and depends on the extension alone. The pointer is tested first so that the
    // extension list is not walked for an entry that is null anyway.
    checkBeyond33(glFrameBufferTextureMultiViewOVR, "glFramebufferTextureMultiviewOVR",
                  glFrameBufferTextureMultiViewOVR && hasExtension(loader, "GL_OVR_multiview"));
    // Core since OpenGL 4.1; an older context may offer it through the ES2 compatibility
    // extension. On 3.3 without that extension the entry becomes null and is reported, even if the
    // loader gave an address.
    checkBeyond33(glClearDepthf, "glClearDepthf",
                  atLeast(4, 1) || (glClearDepthf && hasExtension(loader, "GL_ARB_ES2_compatibility")));
    // Core since OpenGL 4.3, and on desktop OpenGL the debug extension uses the same name without
    // a suffix, so one entry serves both cases.
    checkBeyond33(glDebugMessageCallback, "glDebugMessageCallback",
                  atLeast(4, 3) || (glDebugMessageCallback && hasExtension(loader, "GL_KHR_debug")));
    // Set last and regardless of missing functions: true means that loading has been done, not
    // that each entry is non-null.
    inited = true;
}

// The destructors of the geometries ask this before they release anything. Before init the delete
// functions are still null pointers, and no geometry can own a GL object yet.
bool isInited() { return inited; }

// Only stores the pointer, so it has to be called before the first init, including the one a
// geometry makes on its own. Null brings back the default loader.
void setProcAddressLoader(ProcAddressLoader loader) { procAddressLoader = loader; }

// Maps a glGetError code or a framebuffer status to its text. Both kinds share one switch because
// their values do not overlap; two equal case labels would not compile. The caller therefore need
// not say which kind it has, and GL_FRAMEBUFFER_UNSUPPORTED works just as GL_INVALID_ENUM does.
const char* getErrorText(std::uint32_t code) {
    // Preset to the fallback, so a code without a case still gives a text and not a null pointer.
    const char* text = _ErrorUnknown;
    switch (code) {
        case GL_INVALID_ENUM: text = _ErrorInvalidEnum; break;
        case GL_INVALID_VALUE: text = _ErrorInvalidValue; break;
        case GL_INVALID_OPERATION: text = _ErrorInvalidOperation; break;
        case GL_STACK_OVERFLOW: text = _ErrorStackOverflow; break;
        case GL_STACK_UNDERFLOW: text = _ErrorStackUnderflow; break;
        case GL_OUT_OF_MEMORY: text = _ErrorOutOfMemory; break;
        case GL_INVALID_FRAMEBUFFER_OPERATION: text = _ErrorInvalidFramebufferOperation; break;
        case GL_CONTEXT_LOST: text = _ErrorContextLost; break;
        case GL_TABLE_TOO_LARGE: text = _ErrorTableTooLarge; break;
        case GL_FRAMEBUFFER_UNDEFINED: text = _ErrorFramebufferUndefined; break;
        case GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT: text = _ErrorFramebufferIncompleteAttachment; break;
        case GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT: text = _ErrorFramebufferIncompleteMissingAttachment; break;
        case GL_FRAMEBUFFER_INCOMPLETE_DRAW_BUFFER: text = _ErrorFramebufferIncompleteDrawBuffer; break;
        case GL_FRAMEBUFFER_INCOMPLETE_READ_BUFFER: text = _ErrorFramebufferIncompleteReadBuffer; break;
        case GL_FRAMEBUFFER_UNSUPPORTED: text = _ErrorFramebufferUnsupported; break;
        case GL_FRAMEBUFFER_INCOMPLETE_MULTISAMPLE: text = _ErrorFramebufferIncompleteMultisample; break;
        case GL_FRAMEBUFFER_INCOMPLETE_LAYER_TARGETS: text = _ErrorFramebufferIncompleteLayerTargets; break;
        // GL_NO_ERROR and GL_FRAMEBUFFER_COMPLETE also end here and get the text for an unknown
        // code, so callers should test for success before they ask for a text.
        default: break;
    }
    // The only exit, so the fallback passes through getLocText like the others.
    return getLocText(text);
}

} // namespace Ko::GL
