// Materials, textures, graphics states and the graphics-state manager:
// defaults, copies, path handling, sharing keys (NaN included), locks and
// finalize; a texture read through the PNG plug-in by a relative path.
#include <koImage/Importer.h>
#include <koKest/Error.h>
#include <koTest/ScratchDir.h>
#include <koTesuKest/geometry/GState.h>
#include <koTesuKest/geometry/GStateManager.h>
#include <koTesuKest/geometry/Material.h>
#include <koTesuKest/geometry/Texture.h>
#include <koTesuKest/model/Error.h>
#include <koTesuKest/model/FilePath.h>
#include <koTesuKest/model/Project.h>

#include <gtest/gtest.h>
#include <png.h>

#include <cmath>
#include <limits>

namespace {

using namespace Ko::Tesu::Kest;
using Ko::PtrT;
using Ko::RefT;

// Wraps an object reference in the generic pointer that reference fields and lists take. The
// static type is lost here, so a wrong class shows up at run time, which the ErrorTypeMismatch
// checks on gState and texture below rely on.
PtrT<Ko::Kest::Object> ptr(Ko::Kest::Object& o) { return PtrT<Ko::Kest::Object>(&o); }

TEST(Material, DefaultsCopyAndLeavingTheProject) {
    RefT<Material> m(new Material());
    EXPECT_EQ(m->colorMode.get(), 0);
    EXPECT_EQ(m->ambientColor.get(), (std::vector<double>{0.4, 0.4, 0.4}));
    EXPECT_EQ(m->diffuseColor.get(), (std::vector<double>{0.6, 0.6, 0.6}));
    EXPECT_EQ(m->specularColor.get(), (std::vector<double>{0, 0, 0}));
    EXPECT_EQ(m->shininess.get(), 0.0);
    EXPECT_EQ(m->alpha.get(), 1.0);
    EXPECT_EQ(m->getClassId(), ClassId::Material);
    // A colour field has a fixed length of three, so a vector of two is refused as a type
    // mismatch.
    EXPECT_THROW(m->ambientColor.set(std::vector<double>{1, 1}), Ko::Kest::ErrorTypeMismatch);

    RefT<Project> p(new Project());
    p->materials.add(ptr(*m));
    RefT<GState> g(new GState());
    p->gStates.add(ptr(*g));
    // Setting the reference also enters the state in the material's gStates list; nothing here
    // adds it by hand.
    g->frontMaterial.set(ptr(*m));
    EXPECT_EQ(m->gStates.getNum(), 1u);
    // A clone takes over values but no relations: it belongs to no project, and the state that
    // uses m does not use the copy.
    RefT<Material> copy(m->clone());
    EXPECT_FALSE(copy->project.get());
    EXPECT_EQ(copy->gStates.getNum(), 0u);
    EXPECT_EQ(copy->diffuseColor.get(), m->diffuseColor.get());
    // Leaving the project cuts the link from both ends. Both objects still live through m and g,
    // so the emptied reference comes from the removal and not from a destroyed material.
    p->materials.remove(0);
    EXPECT_EQ(m->gStates.getNum(), 0u);
    EXPECT_FALSE(g->frontMaterial.get());
}

// With plain < a NaN would be equivalent to every number: 0.5 ~ NaN and NaN ~ 1.0, yet 0.5 < 1.0.
// Equivalence would not be transitive, and an ordered index built on it could not be searched
// reliably.
TEST(Material, SharingKeyIsAStrictWeakOrderWithNaN) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    RefT<Material> a(new Material()), b(new Material()), c(new Material());
    a->name.set("a");
    b->name.set("b");
    EXPECT_FALSE(Material::less(*a, *b) || Material::less(*b, *a)); // names do not count
    b->specularColor.set(2, 0.5);
    // Exactly one direction has to hold for different values; which of the two comes first is left
    // open.
    EXPECT_TRUE(Material::less(*a, *b) != Material::less(*b, *a));
    a->alpha.set(nan);
    c->alpha.set(nan);
    EXPECT_FALSE(Material::less(*a, *c) || Material::less(*c, *a)); // NaN equals NaN
    // Keeps the default alpha of 1.0, so it differs from a in the key by alpha alone: 1.0 against
    // NaN.
    RefT<Material> one(new Material());
    EXPECT_TRUE(Material::less(*one, *a)); // and lies above every number
    EXPECT_FALSE(Material::less(*a, *one));
}

TEST(Texture, DefaultsAndArgumentOrder) {
    RefT<Texture> t(new Texture());
    EXPECT_EQ(t->filePath.get(), "");
    EXPECT_EQ(t->wrapS.get(), 0);
    EXPECT_EQ(t->minFilter.get(), 1);
    EXPECT_EQ(t->img.get(), -1);
    EXPECT_EQ(t->uuidImg.get(), "");
    EXPECT_EQ(t->getImage().getSize(), 0u);
    // Three different modes, so that swapped arguments would show. The constructor takes S, T, R,
    // while the fields are declared in the order S, R, T; mixing up the two orders would exchange
    // 4 and 0 below.
    RefT<Texture> u(new Texture("a.png", Texture::ClampToEdge, Texture::MirroredRepeat, Texture::Repeat));
    EXPECT_EQ(u->wrapS.get(), 2);
    EXPECT_EQ(u->wrapT.get(), 4);
    EXPECT_EQ(u->wrapR.get(), 0);
    // Saved order: wrapS, wrapR, wrapT.
    EXPECT_LT(u->findFieldIndex("wrapR"), u->findFieldIndex("wrapT"));
    EXPECT_LT(u->findFieldIndex("wrapS"), u->findFieldIndex("wrapR"));
}

TEST(Texture, CopyDropsTheDataFileButKeepsTheImage) {
    RefT<Texture> t(new Texture("a.png"));
    RefT<FilePath> data(new FilePath("cell.data"));
    t->dataFilePath.set(ptr(*data));
    // A value other than the default -1, so that the reset in the copy can be seen.
    t->img.set(3);
    t->uuidImg.set("u");
    Ko::Image::Object img(1, Ko::Image::ScanlineOrder::TopDown);
    const std::uint8_t px[4] = {1, 2, 3, 4};
    img.set(2, 2, Ko::Image::Components::Grey, px);
    t->setImage(img);
    RefT<Texture> c(t->clone());
    EXPECT_EQ(c->img.get(), -1);
    EXPECT_FALSE(c->dataFilePath.get());
    EXPECT_EQ(c->uuidImg.get(), "u");
    EXPECT_EQ(c->getImage().getWidth(), 2u);
    // The two differ in img and dataFilePath, yet neither is less than the other: these fields are
    // not part of the sharing key.
    EXPECT_FALSE(Texture::less(*t, *c) || Texture::less(*c, *t));
}

TEST(Texture, PathsFollowTheProjectFolder) {
    RefT<Project> p(new Project());
    p->fileDir.set("/cells/one");
    RefT<Texture> t(new Texture("img/a.png"));
    p->textures.add(ptr(*t));
    EXPECT_EQ(t->absFilePath.get(), "/cells/one/img/a.png");
    // Writing the absolute path recomputes the relative one against the project folder:
    // "/cells/one/b.png" below "/cells/one" gives "b.png".
    t->absFilePath.set("/cells/one/b.png");
    EXPECT_EQ(t->filePath.get(), "b.png");
    // When the folder moves, the absolute path is the one that stays and the relative path is
    // rebuilt, here from "b.png" to "one/b.png". The texture goes on naming the same file.
    p->fileDir.set("/cells");
    EXPECT_EQ(t->absFilePath.get(), "/cells/one/b.png");
    EXPECT_EQ(t->filePath.get(), "one/b.png");

    RefT<Project> q(new Project());
    RefT<Texture> u(new Texture());
    u->absFilePath.set("/old/x.png");
    q->textures.add(ptr(*u));
    // The project q has no folder set, so "c.png" cannot be resolved and the former absolute path
    // remains.
    u->filePath.set("c.png");
    EXPECT_EQ(u->absFilePath.get(), "/old/x.png"); // no folder: kept
}

TEST(Texture, NewImageClearsTheDataFileOnceConnected) {
    RefT<Project> p(new Project());
    RefT<Texture> t(new Texture());
    RefT<FilePath> data(new FilePath("cell.data"));
    p->textures.add(ptr(*t));
    t->dataFilePath.set(ptr(*data));
    // Without the handler a new image leaves the data file reference alone.
    t->setImage(Ko::Image::Object());
    EXPECT_TRUE(t->dataFilePath.get());
    t->connectSigImgHandler();
    // The second call must not attach a second handler; the count of one below checks that the
    // field is set just once.
    t->connectSigImgHandler();
    int cleared = 0;
    auto c = t->dataFilePath.sigSet.connect([&](const Ko::Kest::FieldPtr::SigSetData&) { ++cleared; });
    t->setImage(Ko::Image::Object());
    EXPECT_FALSE(t->dataFilePath.get());
    EXPECT_EQ(cleared, 1);
    // The handler refers to the local counter, which is destroyed before the texture, so it is
    // taken off first.
    c.disconnect();
}

// Writes a 2 x 2 RGB image, 2 * 2 * 3 = 12 bytes, with all bytes equal to grey except the first
// red one. An ASSERT needs a function returning void, and its failure leaves this helper but not
// the test that called it.
void writePng(const std::string& path, std::uint8_t grey) {
    // libpng expects the structure zeroed, with the version set, before the call.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = 2;
    image.height = 2;
    image.format = PNG_FORMAT_RGB;
    std::vector<std::uint8_t> px(12, grey);
    px[0] = 255;
    ASSERT_TRUE(png_image_write_to_file(&image, path.c_str(), 0, px.data(), 0, nullptr));
}

TEST(Texture, LoadedThroughThePngPlugInByARelativePath) {
    // The importers have to be loaded before makeTexture, which otherwise finds no reader for the
    // file.
    Ko::Image::Importer::initPlugIns(KO_BIN_DIR);
    ScratchDir dir;
    writePng(dir.path() + "/a.png", 7);
    writePng(dir.path() + "/b.png", 7);
    RefT<Project> p(new Project());
    p->fileDir.set(dir.path());
    {
        GStateManager m(*p, GStateManager::ShareTextures);
        PtrT<Texture> a = m.makeTexture("a", "a.png", Texture::Repeat, Texture::Repeat, Texture::Repeat,
                                        Texture::Linear, Texture::Linear);
        ASSERT_TRUE(a);
        EXPECT_FALSE(a->error.get());
        EXPECT_EQ(a->getImage().getWidth(), 2u);
        // PNG stores its top row first, whereas the texture is expected to hold its image with the
        // bottom row first.
        EXPECT_EQ(a->getImage().getScanlineOrder(), Ko::Image::ScanlineOrder::BottomUp);
        // A UUID in text form has 36 characters: 32 hexadecimal digits and 4 hyphens.
        EXPECT_EQ(a->uuidImg.get().size(), 36u);
        // Equal pixels and modes from another file: one texture.
        PtrT<Texture> b = m.makeTexture("b", "./b.png", Texture::Repeat, Texture::Repeat, Texture::Repeat,
                                        Texture::Linear, Texture::Linear);
        EXPECT_EQ(b.get(), a.get());
        // The texture made first keeps its own path; the request for b.png leaves no trace in it.
        EXPECT_EQ(a->filePath.get(), "a.png");
        m.finalize();
    }
    EXPECT_EQ(p->textures.getNum(), 1u);

    // Without a project folder a relative path is never opened against the
    // working directory.
    RefT<Project> q(new Project());
    GStateManager m(*q, 0);
    PtrT<Texture> c = m.makeTexture("c", "a.png", Texture::Repeat, Texture::Repeat, Texture::Repeat, Texture::Linear,
                                    Texture::Linear);
    // A failed load still returns a texture: the failure is told by its error field, and the image
    // id stays empty.
    EXPECT_TRUE(c->error.get());
    EXPECT_EQ(c->uuidImg.get(), "");
    // An absolute path needs no project folder, so this failure comes from the missing file alone.
    PtrT<Texture> d = m.makeTexture("d", dir.path() + "/missing.png", Texture::Repeat, Texture::Repeat, Texture::Repeat,
                                    Texture::Linear, Texture::Linear);
    EXPECT_TRUE(d->error.get());
}

TEST(GState, DefaultsAndPrimitiveRecords) {
    RefT<GState> g(new GState());
    EXPECT_TRUE(g->front.get());
    EXPECT_FALSE(g->back.get());
    EXPECT_FALSE(g->lighting.get());
    EXPECT_FALSE(g->frontMaterial.get());
    RefT<GState> h(g->clone());
    // A clone gets a sequence number of its own and counts as created after its source.
    EXPECT_LT(g->getSeq(), h->getSeq());
    RefT<GPrim> prim(new GPrim());
    EXPECT_EQ(prim->type.get(), -1);
    EXPECT_EQ(prim->data.get(), -1);
    EXPECT_FALSE(prim->gState.get());
    RefT<Material> m(new Material());
    // The call compiles because ptr() hides the class; the field itself checks it when set.
    EXPECT_THROW(prim->gState.set(ptr(*m)), Ko::Kest::ErrorTypeMismatch);
    EXPECT_THROW(g->texture.set(ptr(*m)), Ko::Kest::ErrorTypeMismatch);
    EXPECT_EQ(prim->getClassId(), ClassId::GPrim);
}

// The test framework builds a new fixture for each test, so each one starts with an empty project
// and no lock left from another.
struct ManagerTest : ::testing::Test {
    RefT<Project> p{new Project()};
    // Fixes all values but name and alpha. Two calls with equal alpha therefore ask for equal
    // materials under different names, and another alpha gives a different key.
    PtrT<Material> make(GStateManager& m, const char* name, double alpha = 1.0) {
        return m.makeMaterial(name, Material::Off, {0.4, 0.4, 0.4}, {0.6, 0.6, 0.6}, {0, 0, 0}, {0, 0, 0}, 0, alpha);
    }
};

TEST_F(ManagerTest, OneManagerPerClass) {
    {
        GStateManager m(*p, 0x7);
        // The refused manager never comes into being, so the lock stays with m and ends with the
        // block.
        EXPECT_THROW(GStateManager second(*p, 0x7), ErrorClassLocked);
    }
    GStateManager again(*p, 0x7);
}

TEST_F(ManagerTest, EqualMaterialsAreSharedAndKeepTheirFirstName) {
    RefT<Material> existing(
        new Material(Material::Off, {0.4, 0.4, 0.4}, {0.6, 0.6, 0.6}, {0, 0, 0}, {0, 0, 0}, 0, 0.5));
    existing->name.set("old");
    // Has to happen before the manager exists, since the project's lists are locked during its
    // life.
    p->materials.add(ptr(*existing));
    GStateManager m(*p, GStateManager::ShareMaterials);
    PtrT<Material> a = make(m, "first"), b = make(m, "second");
    EXPECT_EQ(a.get(), b.get());
    EXPECT_EQ(a->name.get(), "first");
    EXPECT_EQ(m.getMadeMaterials().size(), 1u);
    // Materials already in the project are indexed too: alpha 0.5 finds the existing object, which
    // keeps its name and is not added a second time by finalize.
    EXPECT_EQ(make(m, "like old", 0.5).get(), existing.get());
    m.finalize();
    ASSERT_EQ(p->materials.getNum(), 2u);
    EXPECT_EQ(p->materials.get(1).get(), a.get());
}

TEST_F(ManagerTest, NaNValuesShareConsistently) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    GStateManager m(*p, GStateManager::ShareMaterials);
    // The last request comes when the index holds both NaN and 1.0. A comparison by == would make
    // a new material for each NaN, and a plain < could take NaN for 1.0.
    PtrT<Material> a = make(m, "a", nan), b = make(m, "b", nan), c = make(m, "c", 1.0), d = make(m, "d", nan);
    EXPECT_EQ(a.get(), b.get());
    EXPECT_EQ(a.get(), d.get());
    EXPECT_NE(a.get(), c.get());
    EXPECT_EQ(m.getMadeMaterials().size(), 2u);
}

TEST_F(ManagerTest, IndexedValuesAndProjectListsAreLocked) {
    RefT<Material> mat(new Material());
    {
        GStateManager m(*p, GStateManager::ShareMaterials);
        // No equal material is known, so the given object itself enters the index and comes back.
        RefT<Material> shared = m.get(mat);
        EXPECT_EQ(shared.get(), mat.get());
        // The index is sorted by these values; changing one in place would leave the entry at the
        // wrong position.
        EXPECT_THROW(mat->alpha.set(0.5), Ko::Kest::ErrorFieldLocked);
        EXPECT_THROW(mat->alpha.set(1.0), Ko::Kest::ErrorFieldLocked); // the same value too
        EXPECT_THROW(mat->ambientColor.set(0, 1.0), Ko::Kest::ErrorFieldLocked);
        // The name is not part of the key, so it stays writable.
        mat->name.set("free");
        RefT<Material> other(new Material());
        EXPECT_THROW(p->materials.add(ptr(*other)), ErrorClassLocked);
        EXPECT_EQ(p->materials.getNum(), 0u);
    }
    // The lock on the fields ends with the manager.
    mat->alpha.set(0.5);
    EXPECT_EQ(mat->alpha.get(), 0.5);
}

TEST_F(ManagerTest, WithoutSharingEveryGetAppendsAndFinalizeAddsOnce) {
    RefT<Material> mat(new Material());
    GStateManager m(*p, 0);
    m.get(mat);
    m.get(mat);
    // The list of made materials records each request, so the same object stands in it twice;
    // finalize still adds it to the project once.
    EXPECT_EQ(m.getMadeMaterials().size(), 2u);
    m.finalize();
    EXPECT_EQ(p->materials.getNum(), 1u);
    m.finalize();
    EXPECT_EQ(p->materials.getNum(), 1u);
}

TEST_F(ManagerTest, FinalizeAppendsMaterialsTexturesThenStatesAfterTheExistingOnes) {
    RefT<GState> before(new GState());
    p->gStates.add(ptr(*before));
    std::vector<std::string> order;
    auto watch = [&](Ko::Kest::MFieldRefs& f, const char* name) {
        // The name is captured by value because watch returns before a signal comes; the vector is
        // shared by all three handlers.
        return f.sigReplace.connect(
            [&order, name](const Ko::Kest::MFieldRefs::SigReplaceData&) { order.push_back(name); });
    };
    auto c1 = watch(p->materials, "materials"), c2 = watch(p->textures, "textures"), c3 = watch(p->gStates, "gStates");
    GStateManager m(*p, 0x7);
    PtrT<Material> mat = make(m, "m");
    RefT<Texture> tex = m.get(RefT<Texture>(new Texture()));
    RefT<GState> g1 = m.makeGState("g1", RefT<Material>(mat), RefT<Material>(), tex, true, false, true);
    RefT<GState> g2 = m.makeGState("g2", RefT<Material>(mat), RefT<Material>(), tex, true, false, true);
    EXPECT_EQ(g1.get(), g2.get());
    m.finalize();
    // One replace signal for each list, and states last: when they enter the project, the
    // materials and textures they refer to are already there.
    EXPECT_EQ(order, (std::vector<std::string>{"materials", "textures", "gStates"}));
    ASSERT_EQ(p->gStates.getNum(), 2u);
    EXPECT_EQ(p->gStates.get(0).get(), before.get());
    EXPECT_EQ(p->gStates.get(1).get(), g1.get());
    EXPECT_EQ(g1->project.get().get(), p.get());
    EXPECT_EQ(mat->gStates.getNum(), 1u);
    // The project is a member of the fixture and outlives the local vector that the handlers write
    // to.
    for (auto* c : {&c1, &c2, &c3}) c->disconnect();
}

TEST_F(ManagerTest, CopyingFlagsShareMaterialsButMakeNewStates) {
    GStateManager m(*p, GStateManager::ShareMaterials | GStateManager::ShareTextures);
    PtrT<Material> mat = make(m, "m");
    RefT<GState> a = m.makeGState("a", RefT<Material>(mat), RefT<Material>(mat), RefT<Texture>(), true, true, false);
    RefT<GState> b =
        m.makeGState("b", RefT<Material>(make(m, "m2")), RefT<Material>(), RefT<Texture>(), true, true, false);
    EXPECT_NE(a.get(), b.get());
    EXPECT_EQ(a->frontMaterial.get().get(), b->frontMaterial.get().get());
}

TEST_F(ManagerTest, WithoutImportersATextureIsAnError) {
    // The plug-in list may hold the PNG importer from another test; a file
    // type nobody reads stands for "no importer".
    GStateManager m(*p, 0);
    // The path is absolute, so the missing project folder plays no part in the error.
    PtrT<Texture> t = m.makeTexture("t", "/x/y.unknownformat", Texture::Repeat, Texture::Repeat, Texture::Repeat,
                                    Texture::Linear, Texture::Linear);
    EXPECT_TRUE(t->error.get());
    EXPECT_EQ(t->getImage().getSize(), 0u);
    EXPECT_EQ(t->uuidImg.get(), "");
}

} // namespace
