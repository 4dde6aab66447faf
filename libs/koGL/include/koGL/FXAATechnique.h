// Ko::GL::FXAATechnique: fast approximate anti-aliasing of a finished frame.
//
// Per frame: resizeFBO with the view's size, startFXAA (the frame is then
// drawn into the internal frame buffer, getInternalFBO), finalizeFXAA
// (filters it onto the frame buffer that was bound at startFXAA).
// Constructed with the view's size, possibly 0 × 0: init then reports the
// incomplete frame buffer on the standard output and still succeeds, and the
// first resizeFBO completes it.
#pragma once

#include <koGL/Technique.h>

namespace Ko::GL {

class FXAATechnique : public Technique {
public:
    FXAATechnique() = default;
    FXAATechnique(int width, int height) : width_(width), height_(height) {}
    /// release.
    ~FXAATechnique() override;

    using Technique::init;
    /// The program, the internal frame buffer (an RGB colour texture and a
    /// depth/stencil render buffer of the technique's size) and the screen
    /// quad; the draw frame buffer bound before is bound again. An
    /// incomplete frame buffer only prints "ERROR::FRAMEBUFFER:: Framebuffer
    /// is not complete! Error number: <status>;". Marks the technique
    /// initialised.
    bool init(ErrorManager& errors) override;
    /// Deletes everything and marks the technique not initialised; may run
    /// repeatedly.
    void release() override;

    bool isInitialized() const { return initialized_; }
    GLuint getInternalFBO() const { return internalFBO_; }
    /// The frame buffer that was bound at the last startFXAA.
    GLuint getOutputFBO() const { return outputFBO_; }

    /// Gives the internal targets a new size (nothing when it is the same);
    /// before init only the size is kept, and init makes them at it.
    void resizeFBO(int width, int height);
    /// Remembers the bound draw frame buffer as the output, binds the
    /// internal one and clears it; with `blit` it then copies the output's
    /// colour into it.
    void startFXAA(bool blit);
    /// Draws the internal frame buffer through the filter onto the output
    /// (depth test left off).
    void finalizeFXAA();

private:
    void setTextureForScreen();
    void setInverseScreenSize();

    GLint screenTexture_ = -1;
    GLint inverseScreenSize_ = -1;
    GLuint internalFBO_ = 0;
    GLuint outputFBO_ = 0;
    GLuint colorTex_ = 0;
    GLuint vao_ = 0;
    GLuint vbo_ = 0;
    GLuint depthStencilRB_ = 0;
    int width_ = 0;
    int height_ = 0;
    bool initialized_ = false;
};

} // namespace Ko::GL
