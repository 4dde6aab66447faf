// Ko::Tesu::Kest::GL::Texture: the drawer of a model texture, owner of its
// OpenGL texture object.
//
// Changes of the image or of the wrap and filter modes only mark the drawer
// and emit the update signal; the next getTex (the render context asks for
// it whenever a graphics state with the texture is applied) uploads what is
// marked. The image goes up as level 0 with OpenGL's row 0 at the image's
// bottom row, whatever the image's row order and alignment, followed by its
// mipmaps; images with 1 to 4 components are uploaded (grey, grey and
// alpha, RGB, RGBA), others are not.
#pragma once

#include <koGL/GL.h>
#include <koKest/ScopedConnection.h>
#include <koTesuKestGL/DataClass.h>

#include <array>

namespace Ko::Image {
class Object;
}
namespace Ko::Tesu::Kest {
class Texture;
}

namespace Ko::Tesu::Kest::GL {

class Texture : public Class {
public:
    /// Bits of getFlags.
    enum Flags : std::uint32_t {
        FlagHL0 = 0x01,    //!< highlighted in mode 0
        FlagHL1 = 0x02,    //!< highlighted in mode 1
        FlagParams = 0x04, //!< wrap and filter modes to be applied again
        FlagImage = 0x08,  //!< image to be uploaded again
        FlagTransp = 0x10, //!< the last uploaded image has an alpha below 255
    };

    /// Made by the registry only. Starts marked for upload and parameters.
    Texture(ClassMap& map, Kest::Texture& model);
    ~Texture() override;

    PtrT<Kest::Texture> get() const;

    bool isHighlighted() const { return (flags_ & (FlagHL0 | FlagHL1)) != 0; }
    /// Highlighted in `mode`; false for modes other than 0 and 1.
    bool isHighlighted(HLMode mode) const { return (flags_ & getHLBit01(mode)) != 0; }
    /// Modes 0 and 1 only; no children.
    void setHighlight(HLMode mode, bool on, bool recursive) override;
    bool isect(Segment3T<double>& seg, FrustumT<double>& frustum, Isect::Context& ctx, Isect::Hit& hit) override;

    /// Whether the last uploaded image has a pixel with alpha below 255.
    bool hasTransp() const { return (flags_ & FlagTransp) != 0; }
    std::uint32_t getFlags() const { return flags_; }
    /// The GL texture, made, uploaded and set up first when needed (then
    /// bound to GL_TEXTURE_2D on unit 0); 0 when none could be made. Needs
    /// the GL context current.
    GLuint getTex();
    /// Deletes the texture object and marks image and parameters, so that
    /// the next getTex makes it again. Nothing without loaded entry points.
    void release() override;

    /// The GL value of a model wrap mode; GL_REPEAT for values outside 0 to
    /// 5, GL_MIRRORED_REPEAT for 5 (mirror clamp to edge) where the context
    /// lacks it. Needs a GL context current.
    static GLint getGLWrapMode(int mode);
    /// The GL value of a model filter mode; GL_LINEAR outside 0 to 5.
    static GLint getGLFilterMode(int mode);

private:
    void update();
    /// The model's image when it has pixels (scanned for alpha: FlagTransp);
    /// empty otherwise.
    RefT<Image::Object> loadImage();
    void upload(const Image::Object& image);
    void mark(std::uint32_t bits);

    GLuint glTex_ = 0;
    std::uint32_t flags_ = 0;
    /// The image signal, then wrapS, wrapT, wrapR, minFilter, magFilter.
    std::array<Ko::Kest::ScopedConnection, 6> conns_;
};

} // namespace Ko::Tesu::Kest::GL
