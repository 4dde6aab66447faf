// The library entry drawer.
#include <koTesuKestGL/LibEntry.h>

#include <koKest/MFieldT.h>
#include <koTesuKest/model/FieldConv.h>
#include <koTesuKest/model/LibraryTree.h>
#include <koTesuKest/model/Object.h>
#include <koTesuKestGL/Context.h>
#include <koTesuKestGL/Object.h>

#include "Containers.h"
#include "DrawerList.h"

#include <string_view>

namespace Ko::Tesu::Kest::GL {

namespace {

/// The field as a usable touch point: named "touchpoint" and a list of
/// doubles; null otherwise.
Ko::Kest::MFieldReals* asTouchpoint(Ko::Kest::Field* field) {
    // The null test comes first, as callers pass on the result of a field lookup directly.
    if (!field || field->getName() != std::string_view(Kest::LibEntry::FieldTouchpoint)) return nullptr;
    return dynamic_cast<Ko::Kest::MFieldReals*>(field);
}

} // namespace

// Follows the model's resources and products with two lists of drawers and watches the touchpoint
// field. The handlers are first called by hand with the present counts, to take in what the model
// already holds, and are then connected for later changes.
LibEntry::LibEntry(ClassMap& map, Kest::LibEntry& model) : DataClass(map, model) {
    const auto resources = detail::followList(*this, resources_, resourceConns_, &Kest::LibEntry::resources);
    const auto products = detail::followList(*this, products_, productConns_, &Kest::LibEntry::products);
    resources(0, 0, model.resources.getNum());
    products(0, 0, model.products.getNum());
    resourcesConn_ = detail::connectList(resources, model.resources);
    productsConn_ = detail::connectList(products, model.products);
    addFieldConn_ =
        model.sigAddField.connect([this](const Ko::Kest::Object::SigAddFieldData& d) { onFieldAdded(d.index); });
    // Removing another field changes nothing here. For the touchpoint, the connection to the
    // departing field is dropped and a repaint requested, so that the grip disappears.
    removeFieldConn_ = model.sigRemoveField.connect([this](const Ko::Kest::Object::SigRemoveFieldData& d) {
        if (!asTouchpoint(d.field.get())) return;
        touchpointConn_.disconnect();
        emitUpdate();
    });
    // A touchpoint present from the start raises no add signal after the connection above, so it
    // is hooked up here.
    if (Ko::Kest::MFieldReals* touchpoint = asTouchpoint(model.findField(Kest::LibEntry::FieldTouchpoint).get()))
        touchpointConn_ = touchpoint->sigReplace.connect([this](const auto&) { emitUpdate(); });
}

// The GL uses are dropped while the lists still hold their drawers. The connections go next, so
// that no signal can reach the lists while they are being emptied.
LibEntry::~LibEntry() {
    detail::dropGLUses(resources_);
    detail::dropGLUses(products_);
    resourcesConn_.disconnect();
    productsConn_.disconnect();
    addFieldConn_.disconnect();
    removeFieldConn_.disconnect();
    touchpointConn_.disconnect();
    resourceConns_.clear();
    productConns_.clear();
    products_.clear();
    resources_.clear();
}

PtrT<Kest::LibEntry> LibEntry::get() const { return PtrT<Kest::LibEntry>(DataClass::get()); }

void LibEntry::onFieldAdded(std::uint64_t index) {
    const RefT<Kest::LibEntry> entry = get();
    // The signal carries just an index, so it is checked against the present field count before
    // the lookup.
    if (!entry || index >= entry->getNumFields()) return;
    Ko::Kest::MFieldReals* touchpoint = asTouchpoint(entry->getField(index).get());
    if (!touchpoint) return;
    // Assigning replaces an earlier connection, which leaves one touchpoint followed at a time.
    touchpointConn_ = touchpoint->sigReplace.connect([this](const auto&) { emitUpdate(); });
    emitUpdate();
}

void LibEntry::setHighlight(HLMode mode, bool on, bool recursive) {
    hlFlags_ = detail::setHLBit01(hlFlags_, mode, on);
    // The entry's own bit changes in either case; the drawers in both lists follow when recursive
    // is set.
    if (recursive) detail::setHighlightLists(mode, on, resources_, products_);
}

void LibEntry::render(Context& ctx) {
    if (ctx.getDrawMode() & 0x01) detail::renderLists(ctx, &DataClass::render, resources_, products_);
}

void LibEntry::renderHL(Context& ctx) {
    // The scope spans the calls to the lists, so the drawers below see this entry's highlight in
    // the context.
    ScopedHighlight<Context> scope(ctx, isHighlighted(ctx.getHLMode()));
    if (ctx.getDrawMode() & 0x01) detail::renderLists(ctx, &DataClass::renderHL, resources_, products_);
}

void LibEntry::renderHLMask(Context& ctx) {
    ScopedHighlight<Context> scope(ctx, isHighlighted(ctx.getHLMode()));
    if (ctx.getDrawMode() & 0x01) detail::renderLists(ctx, &DataClass::renderHLMask, resources_, products_);
}

void LibEntry::renderHUD(Context& ctx) {
    // 0xFE is each of the low eight bits but 0x01, the bit that render tests. A mode of 0x01 alone
    // thus draws neither the lists nor the grip here.
    if (!(ctx.getDrawMode() & 0xFE)) return;
    detail::renderLists(ctx, &DataClass::renderHUD, resources_, products_);
    const RefT<Kest::LibEntry> entry = get();
    if (!entry) return;
    // Looked up afresh: the field comes and goes at run time.
    const Ko::Kest::MFieldReals* touchpoint = asTouchpoint(entry->findField(Kest::LibEntry::FieldTouchpoint).get());
    if (!touchpoint) return;
    ctx.renderGrip(Kest::getMat(*touchpoint).getTranslation(), {0, 0.8f, 0, 1}, {0, 0, 0, 1});
}

void LibEntry::renderHUDHL(Context& ctx) {
    // 0x9A is 0x80, 0x10, 0x08 and 0x02. Unlike in renderHUD, a mode with just 0x04, 0x20 or 0x40
    // does not reach the lists.
    if (ctx.getDrawMode() & 0x9A) detail::renderLists(ctx, &DataClass::renderHUDHL, resources_, products_);
}

void LibEntry::renderHUDHLMask(Context& ctx) {
    if (ctx.getDrawMode() & 0x9A) detail::renderLists(ctx, &DataClass::renderHUDHLMask, resources_, products_);
}

bool LibEntry::isect(Segment3T<double>& seg, FrustumT<double>& frustum, Isect::Context& ctx, Isect::Hit& hit) {
    return detail::isectContainer(
        ctx, hlFlags_,
        [&](unsigned drawMode) {
            // The first result is stored and the second call stands left of the ||, so both lists
            // are tested even after a hit. With the operands swapped, a hit among the products
            // would skip the resources.
            const bool products = detail::isectGroup(products_, drawMode, 0x9A, seg, frustum, ctx, hit);
            return detail::isectGroup(resources_, drawMode, 0x9A, seg, frustum, ctx, hit) || products;
        },
        [&] {
            // The same pattern in the forwarding case: both lists get their turn, and either hit
            // is enough.
            const bool resources = detail::isectForward(resources_, seg, frustum, ctx, hit);
            return detail::isectForward(products_, seg, frustum, ctx, hit) || resources;
        });
}

BSphereT<double> LibEntry::getBSphere(Context& ctx, unsigned drawMode, unsigned drawModeHL1, unsigned drawModeHL0) {
    // The two low bits hold the highlight flags; either one opens the scope for the drawers asked
    // below.
    ScopedHighlight<Context> scope(ctx, (hlFlags_ & 3) != 0);
    BSphereT<double> result;
    detail::addSpheres(result, ctx, drawMode, drawModeHL1, drawModeHL0, resources_, products_);
    return result;
}

// The entry makes no GL objects of its own in these methods, so it has nothing to free.
void LibEntry::release() {}

} // namespace Ko::Tesu::Kest::GL
