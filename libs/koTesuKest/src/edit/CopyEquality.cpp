// Equality of prototypes and of what their graphics states name.
#include "CopyEquality.h"

#include <koTesuKest/geometry/BodyProto.h>
#include <koTesuKest/geometry/GState.h>
#include <koTesuKest/geometry/Material.h>
#include <koTesuKest/geometry/Texture.h>

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace Ko::Tesu::Kest::detail {

namespace {

// Decides whether two prototypes are interchangeable, comparing pooled buffers by identity and the
// graphics states over them by value. protosEqual first rules out differing vertex buffers, then
// pairs up the index buffer entries, going down through gStatesEqual to materialsEqual and
// texturesEqual. Real numbers in materials may differ by up to protoEps, while modes, flags and
// image bytes must match exactly. Two pointers to the same state, material or texture count as
// equal without a look inside.
const double protoEps = 1e-5;

template <class T>
bool samePooled(const BufferT<T>& a, const BufferT<T>& b) {
    // Two empty buffers count as equal, one empty does not; get() is reached only when both hold
    // something.
    if (!a || !b) return !a && !b;
    return &a.get() == &b.get();
}

// The bound is inclusive, and a NaN on either side gives false. With 1e-5, 0.5 and 0.500005 match
// while 0.5 and 0.50002 do not.
bool near(double a, double b, double eps) { return std::fabs(a - b) <= eps; }

bool realsNear(const Ko::Kest::MFieldReals& a, const Ko::Kest::MFieldReals& b, double eps) {
    if (a.getNum() != b.getNum()) return false;
    for (std::uint64_t i = 0; i < a.getNum(); ++i)
        if (!near(a.get(i), b.get(i), eps)) return false;
    return true;
}

bool materialsEqual(const Material* a, const Material* b, double eps) {
    if (a == b) return true;
    if (!a || !b) return false;
    return a->colorMode.get() == b->colorMode.get() && near(a->alpha.get(), b->alpha.get(), eps) &&
           near(a->shininess.get(), b->shininess.get(), eps) && realsNear(a->ambientColor, b->ambientColor, eps) &&
           realsNear(a->diffuseColor, b->diffuseColor, eps) && realsNear(a->specularColor, b->specularColor, eps) &&
           realsNear(a->emissionColor, b->emissionColor, eps);
}

bool texturesEqual(const Texture* a, const Texture* b) {
    if (a == b) return true;
    if (!a || !b) return false;
    if (a->wrapS.get() != b->wrapS.get() || a->wrapR.get() != b->wrapR.get() || a->wrapT.get() != b->wrapT.get() ||
        a->minFilter.get() != b->minFilter.get() || a->magFilter.get() != b->magFilter.get())
        return false;
    const Image::Object& ia = a->getImage();
    const Image::Object& ib = b->getImage();
    if (ia.getWidth() != ib.getWidth() || ia.getHeight() != ib.getHeight() || ia.getType() != ib.getType())
        return false;
    const std::uint64_t rowBytes = Image::Object::makeBytesPerRow(ia.getWidth(), ia.getType(), 1);
    for (unsigned row = 0; row < ia.getHeight(); ++row) {
        const std::uint8_t* ra = ia.getData(row);
        const std::uint8_t* rb = ib.getData(row);
        // A null row ends the comparison before std::equal could read through it: equal if both
        // are null, different if only one is.
        if (!ra || !rb) return ra == rb;
        if (!std::equal(ra, ra + rowBytes, rb)) return false;
    }
    return true;
}

bool gStatesEqual(const GState* a, const GState* b, double eps) {
    if (a == b) return true;
    if (!a || !b) return false;
    if (a->front.get() != b->front.get() || a->back.get() != b->back.get() || a->lighting.get() != b->lighting.get())
        return false;
    // The flags already agree, so a's flag speaks for both. The material of a side that is off is
    // ignored, even if it differs.
    if (a->front.get() && !materialsEqual(a->frontMaterial.get().get(), b->frontMaterial.get().get(), eps))
        return false;
    if (a->back.get() && !materialsEqual(a->backMaterial.get().get(), b->backMaterial.get().get(), eps)) return false;
    return texturesEqual(a->texture.get().get(), b->texture.get().get());
}

} // namespace

bool protosEqual(const BodyProto& existing, const BodyProto& src) {
    for (unsigned t = 0; t < Vertex::NumTypes; ++t)
        if (!samePooled(existing.getVtxBuffer(t), src.getVtxBuffer(t))) return false;
    for (unsigned prim = 0; prim < 3; ++prim) {
        const BodyProto::IndexBuffers& ea = existing.getIndexBuffers(prim);
        const BodyProto::IndexBuffers& sa = src.getIndexBuffers(prim);
        if (ea.size() != sa.size()) return false;
        for (auto ei = ea.begin(), si = sa.begin(); ei != ea.end(); ++ei, ++si) {
            // Equal entry counts let the pairing below run one way: once each existing entry has
            // taken its own source entry, none is left over.
            if (ei->first != si->first || ei->second.size() != si->second.size()) return false;
            // Source entries grouped by pooled index buffer; each pairs once.
            std::unordered_multimap<const void*, const GState*> bySrc;
            // Entries without a buffer share the null key, so they pair only with each other.
            for (const auto& [gs, buf] : si->second) bySrc.emplace(buf ? &buf.get() : nullptr, gs.get());
            for (const auto& [gs, buf] : ei->second) {
                auto [lo, hi] = bySrc.equal_range(buf ? &buf.get() : nullptr);
                const GState* state = gs.get();
                // If a buffer has unequal states A and B in the source but A twice in the existing
                // prototype, the first takes A and the second finds only B, so the prototypes
                // differ.
                auto match =
                    std::find_if(lo, hi, [&](const auto& e) { return gStatesEqual(state, e.second, protoEps); });
                if (match == hi) return false;
                bySrc.erase(match);
            }
        }
    }
    return true;
}

// Whether obj lies in `project` (both may be empty).
} // namespace Ko::Tesu::Kest::detail
