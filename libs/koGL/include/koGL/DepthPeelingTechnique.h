// Ko::GL::DepthPeelingTechnique: the off-screen layers of transparent
// geometry and their composition.
//
// Layer 0 holds the opaque scene, layers 1 … n−1 the transparent surfaces
// peeled one behind the other (the test is in LightingTechnique's
// enableDepthPeeling). The caller renders each layer into getFBO(i) and
// finally, with the real target bound, calls use and render, which blends
// layer 0 and then n−1 down to 1 over the target.
#pragma once

#include <koGL/Technique.h>

#include <cstddef>
#include <vector>

namespace Ko::GL {

class DepthPeelingTechnique : public Technique {
public:
    DepthPeelingTechnique() = default;
    /// release, when the entry points were loaded.
    ~DepthPeelingTechnique() override;

    using Technique::init;
    /// The program and the screen quad (created once, kept by a second
    /// init). Creates no layers.
    bool init(ErrorManager& errors) override;
    /// Deletes the quad, every layer and the program.
    void release() override;

    /// Keeps `count` layers: layers beyond it are deleted from the end,
    /// missing ones are created at width × height; the others keep their
    /// size. Selects texture unit 0 and leaves frame buffer 0 bound.
    void setNumLayers(unsigned char count, int width, int height);
    /// Gives every layer the size width × height (a layer of that size
    /// already is left alone; a resized layer's content is undefined).
    /// Selects texture unit 0.
    void setViewSize(int width, int height);
    std::size_t getNumLayers() const { return layers_.size(); }

    /// The frame buffer, colour texture and depth texture of layer `index`,
    /// which must be below getNumLayers.
    GLuint getFBO(std::size_t index) const;
    GLuint getRGBATex(std::size_t index) const;
    GLuint getZTex(std::size_t index) const;

    /// Composes the layers (at least one) onto the bound frame buffer with
    /// the program current: depth test off, blending on with (source alpha,
    /// 1 − source alpha), layer 0 first, then n−1 down to 1.
    void render();

private:
    /// One layer's targets: an RGBA32F colour texture, a depth texture and
    /// the frame buffer over both. Owns them; moving hands them over.
    class Layer {
    public:
        /// Creates the three objects at 1 × 1; the frame buffer stays bound.
        Layer();
        Layer(Layer&& other) noexcept;
        Layer& operator=(Layer&& other) noexcept;
        ~Layer();

        /// Specifies both images again at width × height, on unit 0, when
        /// the size differs.
        void resize(int width, int height);

        GLuint colorTex = 0;
        GLuint depthTex = 0;
        GLuint fbo = 0;

    private:
        void destroy();

        int width_ = 1;
        int height_ = 1;
    };

    std::vector<Layer> layers_;
    GLuint vao_ = 0;
    GLuint vbo_ = 0;
    GLint tex_ = -1;
};

} // namespace Ko::GL
