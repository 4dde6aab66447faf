// GStateManager: hands out shared materials, textures and graphics states for
// one project (or library) and adds the ones it made to its lists.
#pragma once

#include <koKest/ScopedConnection.h>
#include <koMath3d/Vector.h>
#include <koTesuKest/geometry/GState.h>
#include <koTesuKest/geometry/Material.h>
#include <koTesuKest/geometry/Texture.h>

#include <map>
#include <string>
#include <vector>

namespace Ko::Tesu::Kest {

/// One job over the appearance lists of a class: construct, get and make any
/// number of objects, finalize once, destroy. While it lives, the class's
/// lists "materials", "textures" and "gStates" refuse outside changes
/// (ErrorClassLocked), and the value fields of every object it indexed for
/// sharing refuse every write (ErrorFieldLocked), so the sharing keys stay
/// constant. At most one manager per class exists at a time.
class GStateManager {
public:
    enum Flags : unsigned {
        ShareGStates = 0x1,   //!< graphics states are looked up and shared
        ShareMaterials = 0x2, //!< materials are looked up and shared
        ShareTextures = 0x4,  //!< textures are looked up and shared
    };

    /// ErrorClassLocked when `cls` already has a manager. `cls` carries the
    /// reference lists "materials", "textures" and "gStates".
    GStateManager(Class& cls, unsigned flags);
    ~GStateManager();
    GStateManager(const GStateManager&) = delete;
    GStateManager& operator=(const GStateManager&) = delete;

    Class& getClass() const { return *cls_; }
    unsigned getFlags() const { return flags_; }

    /// The shared object for `x`: with sharing on, an equal object already
    /// indexed (from the class's lists or made before), else `x`, which is
    /// then indexed and to be added by finalize. Without sharing `x` itself,
    /// to be added by finalize. Empty for an empty `x`.
    RefT<Material> get(const RefT<Material>& x);
    RefT<Texture> get(const RefT<Texture>& x);
    RefT<GState> get(const RefT<GState>& x);

    PtrT<Material> makeMaterial(const std::string& name, Material::ColorMode colorMode, const Vector3T<double>& ambient,
                                const Vector3T<double>& diffuse, const Vector3T<double>& specular,
                                const Vector3T<double>& emission, double shininess, double alpha);
    /// Loads the image (relative paths against the class's "fileDir").
    PtrT<Texture> makeTexture(const std::string& name, const std::string& filePath, Texture::WrapMode wrapS,
                              Texture::WrapMode wrapT, Texture::WrapMode wrapR, Texture::FilterMode minFilter,
                              Texture::FilterMode magFilter);
    RefT<GState> makeGState(const std::string& name, const RefT<Material>& front, const RefT<Material>& back,
                            const RefT<Texture>& texture, bool frontFlag, bool backFlag, bool lighting);

    /// Appends what the manager decided to add to the class's lists:
    /// materials, then textures, then graphics states, each in one change.
    /// Each object is appended once; objects already in the list are left
    /// where they are, so calling it again adds nothing.
    void finalize();

    /// The objects decided for each list, in order of decision.
    const std::vector<RefT<Material>>& getMadeMaterials() const { return madeMaterials_; }
    const std::vector<RefT<Texture>>& getMadeTextures() const { return madeTextures_; }
    const std::vector<RefT<GState>>& getMadeGStates() const { return madeGStates_; }

private:
    struct MaterialLess {
        bool operator()(const RefT<Material>& a, const RefT<Material>& b) const { return Material::less(*a, *b); }
    };
    struct TextureLess {
        bool operator()(const RefT<Texture>& a, const RefT<Texture>& b) const { return Texture::less(*a, *b); }
    };
    struct GStateLess {
        bool operator()(const RefT<GState>& a, const RefT<GState>& b) const;
    };
    using Locks = std::vector<Ko::Kest::ScopedConnection>;

    template <class T, class Less>
    RefT<T> index(std::map<RefT<T>, Locks, Less>& set, const RefT<T>& x, bool& entered);
    template <class T, class Less>
    RefT<T> getShared(std::map<RefT<T>, Locks, Less>& set, std::vector<RefT<T>>& made, unsigned bit, const RefT<T>& x);
    void guard(const char* listName, bool& unlock, Ko::Kest::ScopedConnection& conn);
    template <class T>
    void append(const char* listName, bool& unlock, const std::vector<RefT<T>>& made);

    RefT<Class> cls_;
    unsigned flags_;
    std::vector<RefT<Material>> madeMaterials_;
    std::vector<RefT<Texture>> madeTextures_;
    std::vector<RefT<GState>> madeGStates_;
    std::map<RefT<Material>, Locks, MaterialLess> materials_;
    std::map<RefT<Texture>, Locks, TextureLess> textures_;
    std::map<RefT<GState>, Locks, GStateLess> gStates_;
    bool unlockMaterials_ = false;
    bool unlockTextures_ = false;
    bool unlockGStates_ = false;
    Ko::Kest::ScopedConnection materialsGuard_;
    Ko::Kest::ScopedConnection texturesGuard_;
    Ko::Kest::ScopedConnection gStatesGuard_;
};

} // namespace Ko::Tesu::Kest
