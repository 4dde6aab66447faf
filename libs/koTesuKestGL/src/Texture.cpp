// The texture drawer: upload, parameters and the alpha scan.
#include <koTesuKestGL/Texture.h>

#include <koImage/Object.h>
#include <koTesuKest/geometry/Texture.h>

#include <cstring>
#include <string_view>
#include <vector>

namespace Ko::Tesu::Kest::GL {

namespace {

/// Whether the current context names `name` in its extension string (the
/// compatibility profile still answers GL_EXTENSIONS as one string).
bool hasGLExtension(std::string_view name) {
    // The query gives null when there is no string to return; the extension then counts as absent.
    const auto* all = reinterpret_cast<const char*>(::glGetString(GL_EXTENSIONS));
    if (!all) return false;
    const std::string_view list(all);
    // A name may also occur inside a longer one, so a match counts only between spaces or the ends
    // of the string: "GL_EXT_texture" is found within "GL_EXT_texture3D" but rejected for the '3'.
    // The search then goes on one character further.
    for (std::size_t at = list.find(name); at != std::string_view::npos; at = list.find(name, at + 1)) {
        const std::size_t end = at + name.size();
        if ((at == 0 || list[at - 1] == ' ') && (end == list.size() || list[end] == ' ')) return true;
    }
    return false;
}

bool hasMirrorClamp() {
    // Contexts that don't know these queries leave the zeros in place, and the extension list
    // decides.
    GLint major = 0, minor = 0;
    ::glGetIntegerv(GL_MAJOR_VERSION, &major);
    ::glGetIntegerv(GL_MINOR_VERSION, &minor);
    // The wrap mode is core from OpenGL 4.4: 4.3 has to name an extension, 4.4 and 5.0 do not.
    return major > 4 || (major == 4 && minor >= 4) || hasGLExtension("GL_ARB_texture_mirror_clamp_to_edge") ||
           hasGLExtension("GL_EXT_texture_mirror_clamp");
}

} // namespace

// Both flags start set, so the first getTex makes the texture and loads its image.
Texture::Texture(ClassMap& map, Kest::Texture& model) : Class(map, model), flags_(FlagParams | FlagImage) {
    // The image flag alone would not be enough: getTex looks at FlagParams only, and update loads
    // the image when it finds FlagImage as well.
    conns_[0] = model.sigImg.connect([this](const SigVoidData&) { mark(FlagParams | FlagImage); });
    // A changed wrap or filter mode leaves FlagImage alone, so the pixels are not uploaded again.
    const auto params = [this](const auto&) { mark(FlagParams); };
    conns_[1] = model.wrapS.sigSet.connect(params);
    conns_[2] = model.wrapT.sigSet.connect(params);
    conns_[3] = model.wrapR.sigSet.connect(params);
    conns_[4] = model.minFilter.sigSet.connect(params);
    conns_[5] = model.magFilter.sigSet.connect(params);
}

Texture::~Texture() = default;

PtrT<Kest::Texture> Texture::get() const { return PtrT<Kest::Texture>(DataClass::get()); }

// No GL call is made here. The bits gather until the next getTex, and several changes before it
// cost one update.
void Texture::mark(std::uint32_t bits) {
    flags_ |= bits;
    emitUpdate();
}

void Texture::setHighlight(HLMode mode, bool on, bool) {
    // The highlight bits share flags_ with the update and transparency flags, so only the bit of
    // this mode may change.
    flags_ = on ? flags_ | getHLBit01(mode) : flags_ & ~getHLBit01(mode);
}

bool Texture::isect(Segment3T<double>&, FrustumT<double>&, Isect::Context&, Isect::Hit&) { return false; }

// Needs a current GL context, as it may create and fill the texture. With the model gone and no
// texture made yet, it returns 0 and tries again on the next call.
GLuint Texture::getTex() {
    if (!glTex_ || (flags_ & FlagParams)) {
        flags_ &= ~FlagParams;
        update();
    }
    return glTex_;
}

void Texture::release() {
    // Without initialised GL nothing is deleted, and handle and flags stay as they are.
    if (!Ko::GL::isInited()) return;
    if (glTex_) ::glDeleteTextures(1, &glTex_);
    glTex_ = 0;
    // Drawn again, it makes the texture anew with its image.
    flags_ |= FlagParams | FlagImage;
}

GLint Texture::getGLWrapMode(int mode) {
    switch (mode) {
        case Kest::Texture::Repeat: return GL_REPEAT;
        case Kest::Texture::Clamp: return GL_CLAMP;
        case Kest::Texture::ClampToEdge: return GL_CLAMP_TO_EDGE;
        case Kest::Texture::ClampToBorder: return GL_CLAMP_TO_BORDER;
        case Kest::Texture::MirroredRepeat: return GL_MIRRORED_REPEAT;
        // Mirrored repeat stands in where the context lacks the mode; it looks the same for
        // coordinates from −1 to 1.
        case Kest::Texture::MirrorClampToEdge: return hasMirrorClamp() ? GL_MIRROR_CLAMP_TO_EDGE : GL_MIRRORED_REPEAT;
        default: return GL_REPEAT;
    }
}

GLint Texture::getGLFilterMode(int mode) {
    switch (mode) {
        case Kest::Texture::Nearest: return GL_NEAREST;
        case Kest::Texture::Linear: return GL_LINEAR;
        case Kest::Texture::NearestMipMapNearest: return GL_NEAREST_MIPMAP_NEAREST;
        case Kest::Texture::LinearMipMapNearest: return GL_LINEAR_MIPMAP_NEAREST;
        case Kest::Texture::NearestMipMapLinear: return GL_NEAREST_MIPMAP_LINEAR;
        case Kest::Texture::LinearMipMapLinear: return GL_LINEAR_MIPMAP_LINEAR;
        // Linear is the fallback for an unknown value because it needs no mipmaps, so it suits
        // both filters.
        default: return GL_LINEAR;
    }
}

void Texture::update() {
    const RefT<Kest::Texture> model = get();
    if (!model) return;
    // Usable before any technique loaded the entry points.
    Ko::GL::init();
    if (!glTex_) glGenTextures(1, &glTex_);
    // The texture is left bound on unit 0 afterwards, replacing what was bound there.
    Ko::glActiveTexture(GL_TEXTURE0);
    ::glBindTexture(GL_TEXTURE_2D, glTex_);
    if (flags_ & FlagImage) {
        // Cleared before loading: an empty image is not tried again until the model reports a new
        // one or release sets the flag.
        flags_ &= ~FlagImage;
        if (const RefT<Image::Object> image = loadImage()) upload(*image);
    }
    ::glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, getGLWrapMode(model->wrapS.get()));
    ::glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, getGLWrapMode(model->wrapT.get()));
    ::glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, getGLFilterMode(model->minFilter.get()));
    ::glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, getGLFilterMode(model->magFilter.get()));
}

RefT<Image::Object> Texture::loadImage() {
    // Reset first, so that an opaque image following a transparent one does not inherit its flag.
    flags_ &= ~FlagTransp;
    const RefT<Kest::Texture> model = get();
    if (!model) return {};
    const Image::Object& image = model->getImage();
    if (image.getSize() == 0 || !image.getData()) return {};
    // The image type's value serves as the number of bytes per pixel; with 2 or 4 the last of them
    // is alpha.
    const unsigned comps = static_cast<unsigned>(image.getType());
    if (comps == 2 || comps == 4) {
        // Only the alpha bytes; the first one below 255 decides.
        for (unsigned row = image.getHeight(); row-- > 0 && !(flags_ & FlagTransp);) {
            // Rows are fetched one by one, so padding between them is not read as alpha.
            const std::uint8_t* p = image.getData(row);
            for (unsigned x = 0; x < image.getWidth(); ++x) {
                // With 4 components the alpha of pixel 2 is at 2 * 4 + 3 = 11.
                if (p[x * comps + comps - 1] < 255) {
                    flags_ |= FlagTransp;
                    break;
                }
            }
        }
    }
    // The texture's own image: a reference never deletes it.
    return RefT<Image::Object>(const_cast<Image::Object&>(image));
}

void Texture::upload(const Image::Object& image) {
    // Indexed by the number of components; entry 0 is a filler that the range check below keeps
    // out of use.
    static const GLenum formats[] = {0, GL_LUMINANCE, GL_LUMINANCE_ALPHA, GL_RGB, GL_RGBA};
    const unsigned comps = static_cast<unsigned>(image.getType());
    if (comps < 1 || comps > 4) return;
    const GLenum format = formats[comps];
    const unsigned w = image.getWidth(), h = image.getHeight();
    const unsigned align = image.getRowAlignment();
    // OpenGL accepts just these four row alignments; any other sends the image through the
    // repacking.
    const bool alignOk = align == 1 || align == 2 || align == 4 || align == 8;
    const std::uint8_t* pixels = image.getData();
    // Must live until glTexImage2D has copied the pixels, hence its place outside the block.
    std::vector<std::uint8_t> packed;
    GLint unpack = static_cast<GLint>(align);
    if (image.getScanlineOrder() != Image::ScanlineOrder::BottomUp || !alignOk) {
        // OpenGL's row 0 is the bottom row: rows repacked tight, bottom first.
        const std::size_t rowBytes = std::size_t(w) * comps;
        packed.resize(rowBytes * h);
        // With h = 4, packed row 0 takes image row 3 and packed row 3 takes image row 0.
        for (unsigned r = 0; r < h; ++r) std::memcpy(&packed[rowBytes * r], image.getData(h - 1 - r), rowBytes);
        pixels = packed.data();
        // Tight rows need alignment 1: three RGB pixels are 9 bytes, which an alignment of 4 would
        // read as 12.
        unpack = 1;
    }
    ::glPixelStorei(GL_UNPACK_ALIGNMENT, unpack);
    ::glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(format), static_cast<GLsizei>(w), static_cast<GLsizei>(h), 0,
                   format, GL_UNSIGNED_BYTE, pixels);
    ::glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // Minification filters 2 to 5 sample mipmaps.
    Ko::glGenerateMipmap(GL_TEXTURE_2D);
}

} // namespace Ko::Tesu::Kest::GL
