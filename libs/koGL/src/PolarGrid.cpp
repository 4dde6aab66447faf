// The polar placing grid.
#include <koGL/PolarGrid.h>

#include "GeometryBuffers.h"
#include "GridImages.h"
#include "ScreenQuad.h"

namespace Ko::GL {

// Holds a textured square from -1 to 1 with a polar dial as its mipmapped texture. Unlike the
// grip, render creates nothing, so init has to come first. Render binds only the vertex array; the
// program, its matrix and the texture are up to the caller. Release frees the objects while the
// context is current.
PolarGrid::~PolarGrid() {
    if (isInited()) release();
}

bool PolarGrid::init() {
    if (vao_ != 0) return true;
    // Also when a polar grid is the first geometry of a process.
    GL::init();
    static const float vertices[] = {-1, -1, 0, 0, 1, -1, 1, 0, 1, 1, 1, 1, -1, 1, 0, 1};
    glGenVertexArrays(1, &vao_);
    glBindVertexArray(vao_);
    glGenBuffers(1, &vbo_);
    glBindBuffer(GL_ARRAY_BUFFER, vbo_);
    glBufferData(GL_ARRAY_BUFFER, sizeof vertices, vertices, GL_DYNAMIC_DRAW);
    detail::setFloatAttribute(0, 2, 4, 0);
    // Position and texture coordinates interleave, four floats a vertex; locations 0 and 3 are
    // those the HUD and lighting shaders read.
    detail::setFloatAttribute(3, 2, 4, 2);
    glBindVertexArray(0);

    glGenTextures(1, &tex_);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, tex_);
    int level = 0;
    for (const detail::PolarLevel& l : detail::getPolarLevels()) {
        Image::Object image(4, Image::ScanlineOrder::BottomUp);
        detail::paintPolarLevel(image, l);
        glTexImage2D(GL_TEXTURE_2D, level++, GL_RGBA, l.size, l.size, 0, GL_RGBA, GL_UNSIGNED_BYTE, image.getData());
    }
    // The chain ends at level 8 with 4 pixels. Under the default maximum, OpenGL would expect
    // levels down to 1 × 1 and treat the texture as incomplete with a mipmap filter.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, level - 1);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    return true;
}

void PolarGrid::render() {
    glBindVertexArray(vao_);
    glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
}

void PolarGrid::release() {
    detail::deleteVertexArray(vao_);
    detail::deleteBuffer(vbo_);
    detail::deleteTexture(tex_);
}

} // namespace Ko::GL
