// The graphics-state drawer.
#include <koTesuKestGL/GState.h>

#include <koTesuKest/geometry/GState.h>
#include <koTesuKest/geometry/Material.h>
#include <koTesuKest/geometry/Texture.h>
#include <koTesuKestGL/ClassMap.h>
#include <koTesuKestGL/Material.h>
#include <koTesuKestGL/Texture.h>

namespace Ko::Tesu::Kest::GL {

namespace {

/// Gives back the GL use on a held sub-drawer and drops it.
template <class T>
void dropSubDrawer(RefT<T>& drawer, Ko::Kest::ScopedConnection& conn) {
    // Disconnected first, so that an update sent while the GL use is given back no longer reaches
    // this drawer. The reference is dropped last because decGLRef() still needs the object.
    conn.disconnect();
    if (drawer) drawer->decGLRef();
    drawer.reset();
}

} // namespace

// The follow calls read the present values, and the connections then repeat them on each change.
// conns_ holds the connections to the model's fields, while subConns_ holds those to the
// sub-drawers: 0 front material, 1 back material, 2 texture.
GState::GState(ClassMap& map, Kest::GState& model) : Class(map, model) {
    followMaterial(true);
    followMaterial(false);
    followTexture();
    followSwitch(Front);
    followSwitch(Back);
    followSwitch(Lighting);
    conns_[FrontMaterial] = model.frontMaterial.sigSet.connect([this](const auto&) { followMaterial(true); });
    conns_[BackMaterial] = model.backMaterial.sigSet.connect([this](const auto&) { followMaterial(false); });
    conns_[TextureField] = model.texture.sigSet.connect([this](const auto&) { followTexture(); });
    conns_[Front] = model.front.sigSet.connect([this](const auto&) { followSwitch(Front); });
    conns_[Back] = model.back.sigSet.connect([this](const auto&) { followSwitch(Back); });
    conns_[Lighting] = model.lighting.sigSet.connect([this](const auto&) { followSwitch(Lighting); });
}

// The sub-drawers are reference counted and may outlive this one, so each GL use taken in the
// follow methods has to be given back here.
GState::~GState() {
    dropSubDrawer(frontMtl_, subConns_[0]);
    dropSubDrawer(backMtl_, subConns_[1]);
    dropSubDrawer(tex_, subConns_[2]);
    for (auto& conn : conns_) conn.disconnect();
}

PtrT<Kest::GState> GState::get() const { return PtrT<Kest::GState>(DataClass::get()); }

// Swaps the front or back material drawer. Each side takes its own GL use, so one material set on
// both sides is counted twice and given back twice.
void GState::followMaterial(bool front) {
    RefT<Material>& held = front ? frontMtl_ : backMtl_;
    Ko::Kest::ScopedConnection& conn = subConns_[front ? 0 : 1];
    dropSubDrawer(held, conn);
    if (RefT<Kest::GState> model = get()) {
        const PtrT<Kest::Material> mtl = front ? model->frontMaterial.get() : model->backMaterial.get();
        held = getMap().get(RefT<Kest::DataClass>(mtl));
    }
    if (held) {
        held->incGLRef();
        conn = held->sigUpdate.connect([this](const SigVoidData&) { emitUpdate(); });
    }
    emitUpdate();
}

void GState::followTexture() {
    dropSubDrawer(tex_, subConns_[2]);
    if (RefT<Kest::GState> model = get()) tex_ = getMap().get(RefT<Kest::DataClass>(model->texture.get()));
    if (tex_) {
        tex_->incGLRef();
        subConns_[2] = tex_->sigUpdate.connect([this](const SigVoidData&) { emitUpdate(); });
        // The flag follows the drawer held, not just the model field, so it is set only when there
        // is a texture drawer to use.
        flags_ |= FlagTexture;
    } else {
        flags_ &= ~FlagTexture;
    }
    emitUpdate();
}

// Copies one switch of the model into its bit and leaves the others alone. With the model gone the
// flags stay as they were, though the update is still sent.
void GState::followSwitch(Field field) {
    if (RefT<Kest::GState> model = get()) {
        const int bit = field == Front ? FlagFront : field == Back ? FlagBack : FlagLighting;
        const bool on = field == Front ? model->front.get() : field == Back ? model->back.get() : model->lighting.get();
        flags_ = on ? flags_ | bit : flags_ & ~bit;
    }
    emitUpdate();
}

// Counts the sub-drawers too: a highlighted material or texture makes the whole state highlighted.
bool GState::isHighlighted() const {
    return hlFlags_ != 0 || (frontMtl_ && frontMtl_->isHighlighted()) || (backMtl_ && backMtl_->isHighlighted()) ||
           (tex_ && tex_->isHighlighted());
}

bool GState::isHighlighted(HLMode mode) const {
    return (hlFlags_ & getHLBit01(mode)) != 0 || (frontMtl_ && frontMtl_->isHighlighted(mode)) ||
           (backMtl_ && backMtl_->isHighlighted(mode)) || (tex_ && tex_->isHighlighted(mode));
}

// Turning a mode off without `recursive` clears only this drawer's bit, so isHighlighted(mode)
// stays true while a material or the texture still has it.
void GState::setHighlight(HLMode mode, bool on, bool recursive) {
    hlFlags_ = on ? hlFlags_ | getHLBit01(mode) : hlFlags_ & ~getHLBit01(mode);
    if (!recursive) return;
    if (frontMtl_) frontMtl_->setHighlight(mode, on, true);
    if (backMtl_) backMtl_->setHighlight(mode, on, true);
    if (tex_) tex_->setHighlight(mode, on, true);
}

// A graphics state has no shape of its own, so a pick never hits it.
bool GState::isect(Segment3T<double>&, FrustumT<double>&, Isect::Context&, Isect::Hit&) { return false; }

void GState::release() {}

// Only what is switched on counts: a back material with alpha 0.5 makes the state transparent only
// while FlagBack is set.
bool GState::hasTransp(bool vertexTransp) const {
    const auto mtlTransp = [vertexTransp](const RefT<Material>& drawer) {
        if (!drawer) return false;
        const RefT<Kest::Material> mtl = drawer->get();
        // With transparent vertex colours, a material of alpha 1.0 counts too, provided its colour
        // mode is not 0.
        return mtl && (mtl->alpha.get() < 1.0 || (vertexTransp && mtl->colorMode.get() != 0));
    };
    if ((flags_ & FlagFront) && mtlTransp(frontMtl_)) return true;
    if ((flags_ & FlagBack) && mtlTransp(backMtl_)) return true;
    return (flags_ & FlagTexture) && tex_ && tex_->hasTransp();
}

} // namespace Ko::Tesu::Kest::GL
