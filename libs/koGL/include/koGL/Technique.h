// Ko::GL::Technique: one GLSL program and what one kind of drawing needs of
// it, the base of every shader technique.
//
// A technique belongs to the OpenGL context in which it was initialised and
// is used only while that context is current. Its life:
//
//     Ko::GL::HUDTechnique hud;
//     if (!hud.init(errors)) ...   // compile, link, look up the uniforms
//     hud.use();                   // make the program current
//     hud.setColor(...);           // setters write uniforms of that program
//     hud.release();               // or destruction
//
// Failures are reported into an error manager and make init return false;
// nothing is thrown. The forms without an error manager print each message
// as "ERROR: text" (or "WARNING: text") to the standard output. Releasing
// before a second init is the caller's duty: a second init creates a new
// program and leaves the first to the context.
#pragma once

#include <koGL/GL.h>

#include <initializer_list>
#include <utility>
#include <vector>

namespace Ko {
class ErrorManager;
}

namespace Ko::GL {

extern const char* const _ErrorCreateShaderProgram; //!< "Failed to create OpenGL shader program!"
extern const char* const _ErrorCreateShader_1;      //!< "Failed to create OpenGL shader %1!" (shader type)
extern const char* const _ErrorCompileShader_1_2;   //!< "Failed to compile OpenGL shader %1!\n%2" (type, log)
extern const char* const _ErrorLinkProgram_1;       //!< "Failed to link OpenGL shader program!\n%1" (log)
extern const char* const _ErrorValidateProgram_1;   //!< "Invalid OpenGL shader program!\n%1" (log)
extern const char* const _ErrorNoUniformLocation_1; //!< "Location of uniform '%1' not found!" (name)

class Technique {
public:
    Technique() = default;
    Technique(const Technique&) = delete;
    Technique& operator=(const Technique&) = delete;
    /// Deletes the shaders and the program still held, but only when the
    /// entry points were loaded (isInited): a technique that never met a
    /// context is destroyed without any GL call.
    virtual ~Technique();

    /// init with a manager that prints every message to the standard output.
    bool init();
    /// Loads the entry points (Ko::GL::init) and creates the program. Each
    /// technique goes on to compile its shaders, link, validate and look up
    /// its uniforms; compile failures are printed (not added to `errors`),
    /// link and validation failures are added, a missing uniform is logged
    /// as a warning into errors' log. True when every step passed.
    virtual bool init(ErrorManager& errors);
    /// Deletes the shaders still held and the program; calls no GL function
    /// when nothing is held, so it may run repeatedly.
    virtual void release();

    /// Makes the program current (glUseProgram).
    void use();
    GLuint getProgram() const { return program_; }

protected:
    /// Creates, compiles and attaches a shader of `type` (GL_VERTEX_SHADER,
    /// GL_FRAGMENT_SHADER). The shader is kept until finalize or release,
    /// also when compiling fails; the driver's log reaches the message cut
    /// to 1023 characters.
    bool addShader(GLenum type, const char* source, ErrorManager& errors);
    bool addShader(GLenum type, const char* source);
    /// Links and validates the program, then deletes the shaders.
    bool finalize(ErrorManager& errors);
    bool finalize();
    /// The uniform's location; -1 (all bits set) when the program has no
    /// such active uniform, which is logged as a warning into errors' log:
    /// setting a uniform at -1 does nothing.
    GLuint getUniformLocation(const char* name, ErrorManager& errors);
    GLuint getUniformLocation(const char* name);

    /// init's protocol for a technique of one vertex and one fragment shader:
    /// the base init, both shaders (printing compile failures), finalize and
    /// the lookup of each of `names` into `locations`. With `printMissing`
    /// the lookups print a missing uniform instead of logging it to `errors`.
    bool initProgram(ErrorManager& errors, const char* vertexSource, const char* fragmentSource,
                     std::initializer_list<std::pair<const char*, GLint*>> uniforms, bool printMissing = false);

private:
    /// Deletes the shaders, last first.
    void deleteShaders();
    /// Deletes the shaders and the program.
    void deleteProgram();

    GLuint program_ = 0;
    std::vector<GLuint> shaders_; //!< created and not yet deleted, in creation order
};

} // namespace Ko::GL
