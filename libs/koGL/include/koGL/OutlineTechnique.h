// Ko::GL::OutlineTechnique: a soft outline around highlighted objects.
//
// The highlighted objects are first drawn into a mask texture of the view's
// size (initRenderMask, then drawing with a colour whose red is above 0.01,
// e.g. with the HUD technique); render then colours the pixels just outside
// the mask, each mask pixel within `thickness` pixels adding
// 2 / (4·d + 1) / thickness of opacity at distance d (the sum may exceed 1).
// The caller enables blending for it.
#pragma once

#include <koGL/Technique.h>
#include <koMath3d/Vector.h>

namespace Ko::GL {

class OutlineTechnique : public Technique {
public:
    OutlineTechnique() = default;
    /// release, when the entry points were loaded.
    ~OutlineTechnique() override;

    using Technique::init;
    /// The program (a missing uniform is printed, not logged to `errors`),
    /// the 1 × 1 mask texture, its frame buffer and the screen quad. False
    /// without a message when the mask's frame buffer is incomplete (it then
    /// stays bound); otherwise the draw frame buffer bound before is bound
    /// again.
    bool init(ErrorManager& errors) override;
    /// Deletes the frame buffer, the mask, the quad and the program.
    void release() override;

    /// The mask's size, the view's, which the next initRenderMask gives it;
    /// sets "width" and "height" and leaves unit 0 active with no 2-D
    /// texture bound. Needs the program current.
    void setSize(GLuint width, GLuint height);
    /// "thickness": the outline's width in pixels.
    void setThickness(GLuint pixels);
    /// "color"; only red, green and blue are used.
    void setColor(const Vector4T<float>& color);

    /// Binds the mask's frame buffer for drawing, clears it to 0 and turns
    /// the depth test off; the mask is first given the size set last (the
    /// texture bindings stay the caller's).
    void initRenderMask();
    /// Draws the outline into frame buffer `target` (depth test and culling
    /// off, the program made current).
    void render(int target);

private:
    GLint tex_ = -1;
    GLint width_ = -1;
    GLint height_ = -1;
    GLint thickness_ = -1;
    GLint color_ = -1;
    GLuint maskTex_ = 0;
    GLuint maskWidth_ = 0, maskHeight_ = 0;     //!< the mask texture's size
    GLuint wantedWidth_ = 0, wantedHeight_ = 0; //!< the size setSize asked for
    GLuint maskFBO_ = 0;
    GLuint vao_ = 0;
    GLuint vbo_ = 0;
};

} // namespace Ko::GL
