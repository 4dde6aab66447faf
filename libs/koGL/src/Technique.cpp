// The shader technique base: program, shaders, uniforms.
#include <koGL/Technique.h>

#include "PrintingErrors.h"

#include <koUtil/Error.h>
#include <koUtil/LocText.h>

namespace Ko::GL {

// Owns one GL program and its shaders, and turns GL's failures into localised errors. The order is
// init, addShader for each stage, finalize, then the uniform locations; initProgram runs the whole
// sequence and stops at the first failure. Shader names wait in shaders_ until a successful
// finalize or the deletion of the program. The overloads without an ErrorManager create a
// PrintingErrors for the one call and pass its errors on.
const char* const _ErrorCreateShaderProgram =
    "[Ko::GL::ErrorCreateShaderProgram]Failed to create OpenGL shader program!";
const char* const _ErrorCreateShader_1 = "[Ko::GL::ErrorCreateShader_1]Failed to create OpenGL shader %1!";
const char* const _ErrorCompileShader_1_2 = "[Ko::GL::ErrorCompileShader_1_2]Failed to compile OpenGL shader %1!\n%2";
const char* const _ErrorLinkProgram_1 = "[Ko::GL::ErrorLinkProgram_1]Failed to link OpenGL shader program!\n%1";
const char* const _ErrorValidateProgram_1 = "[Ko::GL::ErrorValidateProgram_1]Invalid OpenGL shader program!\n%1";
const char* const _ErrorNoUniformLocation_1 = "[Ko::GL::ErrorNoUniformLocation_1]Location of uniform '%1' not found!";

namespace {

/// Info logs are read into a buffer of this size: at most 1023 characters
/// reach a message.
constexpr GLsizei InfoLogSize = 1024;

std::string getProgramLog(GLuint program) {
    // Zero-filled, so the result is an empty string if GL writes nothing.
    char buffer[InfoLogSize] = {};
    glGetProgramInfoLog(program, InfoLogSize, nullptr, buffer);
    return buffer;
}

} // namespace

Technique::~Technique() {
    // The parts of a derived class are already gone here, so a derived class has to free its own
    // GL objects in its own destructor.
    if (isInited()) deleteProgram();
}

// GL merely marks a shader that is still attached and frees it when the program lets go of it, so
// this may run while the program is in use.
void Technique::deleteShaders() {
    while (!shaders_.empty()) {
        glDeleteShader(shaders_.back());
        shaders_.pop_back();
    }
}

void Technique::deleteProgram() {
    deleteShaders();
    if (program_ != 0) {
        glDeleteProgram(program_);
        program_ = 0;
    }
}

bool Technique::init() {
    detail::PrintingErrors printing;
    return init(printing.errors);
}

bool Technique::init(ErrorManager& errors) {
    // Loads the GL entry points; glCreateProgram is a null pointer before that.
    GL::init();
    program_ = glCreateProgram();
    if (program_ == 0) {
        errors.add(Ko::Error(getLocText(_ErrorCreateShaderProgram)));
        return false;
    }
    return true;
}

void Technique::release() { deleteProgram(); }

void Technique::use() { glUseProgram(program_); }

bool Technique::addShader(GLenum type, const char* source, ErrorManager& errors) {
    const GLuint shader = glCreateShader(type);
    if (shader == 0) {
        errors.add(Ko::Error(compose(getLocText(_ErrorCreateShader_1), type)));
        return false;
    }
    // Stored before compiling, so that a shader that fails to compile is still deleted with the
    // program.
    shaders_.push_back(shader);
    const auto length = static_cast<GLint>(std::char_traits<char>::length(source));
    glShaderSource(shader, 1, &source, &length);
    glCompileShader(shader);
    GLint compiled = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
    if (!compiled) {
        char buffer[InfoLogSize] = {};
        glGetShaderInfoLog(shader, InfoLogSize, nullptr, buffer);
        errors.add(Ko::Error(compose(getLocText(_ErrorCompileShader_1_2), type, static_cast<const char*>(buffer))));
        return false;
    }
    glAttachShader(program_, shader);
    return true;
}

bool Technique::addShader(GLenum type, const char* source) {
    detail::PrintingErrors printing;
    return addShader(type, source, printing.errors);
}

bool Technique::finalize(ErrorManager& errors) {
    GLint status = GL_FALSE;
    glLinkProgram(program_);
    glGetProgramiv(program_, GL_LINK_STATUS, &status);
    if (!status) {
        errors.add(Ko::Error(compose(getLocText(_ErrorLinkProgram_1), getProgramLog(program_))));
        return false;
    }
    // Validation judges the program against the GL state of this moment, not just its own code.
    glValidateProgram(program_);
    glGetProgramiv(program_, GL_VALIDATE_STATUS, &status);
    if (!status) {
        errors.add(Ko::Error(compose(getLocText(_ErrorValidateProgram_1), getProgramLog(program_))));
        return false;
    }
    // The attached shaders go with the program.
    deleteShaders();
    return true;
}

bool Technique::finalize() {
    detail::PrintingErrors printing;
    return finalize(printing.errors);
}

GLuint Technique::getUniformLocation(const char* name, ErrorManager& errors) {
    const auto location = static_cast<GLuint>(glGetUniformLocation(program_, name));
    // GL reports an unknown name, or a uniform the linker removed, as -1. That is logged as a
    // warning and does not fail initProgram; cast back to GLint it is -1 again, a location that
    // glUniform calls silently ignore.
    if (location == static_cast<GLuint>(-1))
        errors.getLog().log(LogLevelWarn, compose(getLocText(_ErrorNoUniformLocation_1), name));
    return location;
}

GLuint Technique::getUniformLocation(const char* name) {
    detail::PrintingErrors printing;
    return getUniformLocation(name, printing.errors);
}

bool Technique::initProgram(ErrorManager& errors, const char* vertexSource, const char* fragmentSource,
                            std::initializer_list<std::pair<const char*, GLint*>> uniforms, bool printMissing) {
    if (!Technique::init(errors) || !addShader(GL_VERTEX_SHADER, vertexSource) ||
        !addShader(GL_FRAGMENT_SHADER, fragmentSource) || !finalize(errors))
        return false;
    // Locations exist only after a successful link, hence this loop comes after finalize.
    for (const auto& [name, location] : uniforms)
        *location = static_cast<GLint>(printMissing ? getUniformLocation(name) : getUniformLocation(name, errors));
    return true;
}

} // namespace Ko::GL
