// The material, graphics-state and texture drawers without GL: flags,
// transparency, highlights, GL uses and update signals.
#include <koTesuKest/geometry/Texture.h>
#include <koTesuKestGL/GState.h>
#include <koTesuKestGL/Material.h>
#include <koTesuKestGL/Texture.h>

#include "support/KestGLTest.h"

#include <gtest/gtest.h>

namespace {

using namespace KoKestGLTest;

// Builds small models, takes their drawers from a class map and checks that the drawers track
// them. The fixture owns the models; the map turns a model into its drawer, and a state's drawer
// brings those of its materials and texture with it. Later changes to a model must show in the
// drawer's flags, its uses of other drawers and its count of updates.
struct Models {
    KGL::ClassMap map;
    RefT<Kest::Material> front{new Kest::Material()};
    RefT<Kest::Material> back{new Kest::Material()};
    RefT<Kest::Texture> texture{new Kest::Texture()};
    RefT<Kest::GState> model{new Kest::GState()};

    // Fields set before the first call are read as the drawer's starting state; those set after it
    // must reach the drawer as changes. The tests use both orders.
    RefT<KGL::GState> drawer() { return RefT<KGL::GState>(map.get(RefT<Kest::DataClass>(model))); }
    template <class D>
    RefT<D> drawerOf(const RefT<Kest::DataClass>& m) {
        return RefT<D>(map.get(m));
    }
};

TEST(GStateDrawer, FlagsAndSubDrawersFollowTheModel) {
    Models s;
    s.model->frontMaterial.set(PtrT<Ko::Kest::Object>(s.front.get()));
    s.model->texture.set(PtrT<Ko::Kest::Object>(s.texture.get()));
    s.model->lighting.set(true);
    RefT<KGL::GState> gs = s.drawer();
    ASSERT_TRUE(gs);
    // The model's front and back switches are untouched here, yet the front flag is expected and
    // the back flag is not.
    EXPECT_EQ(gs->getFlags(), KGL::GState::FlagFront | KGL::GState::FlagLighting | KGL::GState::FlagTexture);
    ASSERT_TRUE(gs->getFrontMtl());
    EXPECT_FALSE(gs->getBackMtl());
    ASSERT_TRUE(gs->getTex());
    // The count is of GL uses, not of references: the handles returned by the getters do not add
    // to it.
    EXPECT_EQ(gs->getFrontMtl()->getNumGLRefs(), 1u);
    EXPECT_EQ(gs->getTex()->getNumGLRefs(), 1u);
    EXPECT_EQ(gs->getFrontMtl()->get().get(), s.front.get());

    // One update per change of a field of the state or of what it holds.
    UpdateCounter updates(*gs);
    struct Change {
        const char* what;
        std::function<void()> change;
    };
    // The order matters: the back material is attached in the third entry, so that the later
    // shininess and alpha changes on it can reach the state. The last entry sets an empty image
    // and still counts as a change.
    const Change changes[] = {
        {"back", [&] { s.model->back.set(true); }},
        {"lighting", [&] { s.model->lighting.set(false); }},
        {"back material", [&] { s.model->backMaterial.set(PtrT<Ko::Kest::Object>(s.back.get())); }},
        {"colour mode", [&] { s.front->colorMode.set(2); }},
        {"ambient",
         [&] {
             s.front->ambientColor.set(std::vector<double>{1, 0, 0});
         }},
        {"diffuse",
         [&] {
             s.front->diffuseColor.set(std::vector<double>{1, 0, 0});
         }},
        {"specular",
         [&] {
             s.front->specularColor.set(std::vector<double>{1, 0, 0});
         }},
        {"emission",
         [&] {
             s.front->emissionColor.set(std::vector<double>{1, 0, 0});
         }},
        {"shininess", [&] { s.back->shininess.set(3); }},
        {"alpha", [&] { s.back->alpha.set(0.5); }},
        {"wrap", [&] { s.texture->wrapS.set(2); }},
        {"filter", [&] { s.texture->magFilter.set(0); }},
        {"image", [&] { s.texture->setImage(Ko::Image::Object()); }},
    };
    for (const Change& c : changes) {
        c.change();
        // Taking the count also clears it, so each entry is judged alone; exactly 1 means the
        // change is neither lost nor reported twice.
        EXPECT_EQ(updates.take(), 1) << c.what;
    }
    // The table switched lighting off and the back face on, so from the starting flags lighting is
    // gone and back has joined.
    EXPECT_EQ(gs->getFlags(), KGL::GState::FlagFront | KGL::GState::FlagBack | KGL::GState::FlagTexture);

    // Clearing the texture gives its use back and clears the flag; the
    // registry may then release it.
    RefT<KGL::Texture> tex = gs->getTex();
    s.model->texture.set(PtrT<Ko::Kest::Object>());
    EXPECT_EQ(updates.take(), 1);
    EXPECT_FALSE(gs->getTex());
    EXPECT_EQ(tex->getNumGLRefs(), 0u);
    EXPECT_EQ(gs->getFlags() & KGL::GState::FlagTexture, 0);

    // The state's end gives back its uses on the materials.
    RefT<KGL::Material> frontDrawer = gs->getFrontMtl();
    // This is the last reference to the state's drawer, while the material's drawer lives on
    // through the handle above.
    gs.reset();
    EXPECT_EQ(frontDrawer->getNumGLRefs(), 0u);
}

TEST(GStateDrawer, Transparency) {
    struct Case {
        const char* what;
        double frontAlpha;
        int frontMode;
        bool frontOn, backOn;
        double backAlpha;
        bool vertexTransp, transp;
    };
    // A face counts only while it is shown. Its alpha below 1 makes the state transparent; at
    // alpha 1 transparent vertices do so only in colour mode 1. So back alpha 0.5 gives true with
    // the back face on and false with it off, and 0.999 already counts as transparent.
    const Case cases[] = {
        {"half alpha, front shown", 0.5, 0, true, false, 1, false, true},
        {"half alpha, no face shown", 0.5, 0, false, false, 1, false, false},
        {"alpha 1, mode 0, transparent vertices", 1, 0, true, false, 1, true, false},
        {"alpha 1, mode 1, transparent vertices", 1, 1, true, false, 1, true, true},
        {"alpha 1, mode 1, opaque vertices", 1, 1, true, false, 1, false, false},
        {"back half alpha, back shown", 1, 0, true, true, 0.5, false, true},
        {"back half alpha, back hidden", 1, 0, true, false, 0.5, false, false},
        {"just below 1", 0.999, 0, true, false, 1, false, true},
    };
    for (const Case& c : cases) {
        // New models for each row keep one row's materials and switches out of the next.
        Models s;
        s.front->alpha.set(c.frontAlpha);
        s.front->colorMode.set(c.frontMode);
        s.back->alpha.set(c.backAlpha);
        s.model->frontMaterial.set(PtrT<Ko::Kest::Object>(s.front.get()));
        s.model->backMaterial.set(PtrT<Ko::Kest::Object>(s.back.get()));
        s.model->front.set(c.frontOn);
        s.model->back.set(c.backOn);
        EXPECT_EQ(s.drawer()->hasTransp(c.vertexTransp), c.transp) << c.what;
    }

    // A material that is gone counts for nothing.
    Models s;
    s.front->alpha.set(0.5);
    s.model->frontMaterial.set(PtrT<Ko::Kest::Object>(s.front.get()));
    RefT<KGL::GState> gs = s.drawer();
    EXPECT_TRUE(gs->hasTransp(false));
    // The model's field does not keep the material alive, so dropping this reference ends it. The
    // state must then cope with a material that is no longer there, without being told to clear
    // the field.
    s.front.reset();
    EXPECT_FALSE(gs->hasTransp(false));
}

TEST(GStateDrawer, Highlights) {
    Models s;
    s.model->frontMaterial.set(PtrT<Ko::Kest::Object>(s.front.get()));
    s.model->texture.set(PtrT<Ko::Kest::Object>(s.texture.get()));
    RefT<KGL::GState> gs = s.drawer();
    RefT<KGL::Material> mtl = gs->getFrontMtl();
    RefT<KGL::Texture> tex = gs->getTex();
    UpdateCounter updates(*gs);
    EXPECT_FALSE(gs->isHighlighted());

    // Mode 2 is nobody's.
    const auto mode2 = static_cast<KGL::HLMode>(2);
    // Set recursively, so a bit wrongly accepted by the state could also show up in the material
    // or the texture.
    gs->setHighlight(mode2, true, true);
    mtl->setHighlight(mode2, true, false);
    tex->setHighlight(mode2, true, false);
    EXPECT_FALSE(gs->isHighlighted());
    EXPECT_FALSE(gs->isHighlighted(mode2));
    EXPECT_FALSE(mtl->isHighlighted(mode2));
    EXPECT_FALSE(tex->isHighlighted(mode2));
    EXPECT_EQ(tex->getFlags() & (KGL::Texture::FlagHL0 | KGL::Texture::FlagHL1), 0u);

    // The texture's bit alone highlights the state in that mode.
    tex->setHighlight(KGL::HLModeHover, true, false);
    // The state's own bit is not set at this point: its answer includes the texture's highlight.
    EXPECT_TRUE(gs->isHighlighted(KGL::HLModeHover));
    EXPECT_FALSE(gs->isHighlighted(KGL::HLModeSel));
    EXPECT_TRUE(gs->isHighlighted());
    tex->setHighlight(KGL::HLModeHover, false, false);
    EXPECT_FALSE(gs->isHighlighted());

    // Recursive reaches the material and the texture; not recursive does not.
    gs->setHighlight(KGL::HLModeSel, true, false);
    EXPECT_TRUE(gs->isHighlighted(KGL::HLModeSel));
    EXPECT_FALSE(mtl->isHighlighted());
    gs->setHighlight(KGL::HLModeSel, true, true);
    EXPECT_TRUE(mtl->isHighlighted(KGL::HLModeSel));
    EXPECT_TRUE(tex->isHighlighted(KGL::HLModeSel));
    gs->setHighlight(KGL::HLModeSel, false, true);
    // This also shows that the texture's bit was cleared, since that bit alone would still
    // highlight the state.
    EXPECT_FALSE(gs->isHighlighted());
    EXPECT_EQ(KGL::getHLBit01(KGL::HLModeNone), 0u);
    EXPECT_EQ(updates.get(), 0) << "highlights emit nothing";
}

TEST(TextureDrawer, StartsMarkedWhateverTheImageIdentity) {
    for (const char* uuid : {"", "image"}) {
        Models s;
        s.texture->uuidImg.set(uuid);
        RefT<KGL::Texture> tex = s.drawerOf<KGL::Texture>(RefT<Kest::DataClass>(s.texture));
        // An exact comparison: both parts are marked from the start and no highlight bit is set.
        EXPECT_EQ(tex->getFlags(), KGL::Texture::FlagParams | KGL::Texture::FlagImage) << uuid;
        EXPECT_FALSE(tex->hasTransp());
        // Without loaded entry points release changes nothing.
        tex->release();
        EXPECT_EQ(tex->getFlags(), KGL::Texture::FlagParams | KGL::Texture::FlagImage);
    }
}

} // namespace
