// The drawer base.
#include <koTesuKestGL/DataClass.h>

#include <koGL/GL.h>
#include <koTesuKest/model/Class.h>
#include <koTesuKestGL/ClassMap.h>

namespace Ko::Tesu::Kest::GL {

DataClass::DataClass(ClassMap& map, Kest::DataClass& model) : map_(map), model_(model), modelRaw_(&model) {}

// For a drawer without a model object: model_ and modelRaw_ keep their defaults.
DataClass::DataClass(ClassMap& map) : map_(map) {}

DataClass::~DataClass() = default;

// The render slots do nothing by default, so a drawer overrides only those of the passes it takes
// part in.
void DataClass::render(Context&) {}
void DataClass::renderHL(Context&) {}
void DataClass::renderHLMask(Context&) {}
void DataClass::renderHUD(Context&) {}
void DataClass::renderHUDHL(Context&) {}
void DataClass::renderHUDHLMask(Context&) {}

BSphereT<double> DataClass::getBSphere(Context&, unsigned, unsigned, unsigned) { return {}; }

void DataClass::regRelease() { map_.regRelease(*this); }

// Drawers make their GL names through these wrappers instead of the plain GL functions, because
// each call also registers the drawer with the map for release. Names made directly would skip
// that registration.
void DataClass::glGenVertexArrays(int n, unsigned* names) {
    Ko::glGenVertexArrays(n, names);
    regRelease();
}

void DataClass::glGenBuffers(int n, unsigned* names) {
    Ko::glGenBuffers(n, names);
    regRelease();
}

void DataClass::glGenTextures(int n, unsigned* names) {
    ::glGenTextures(n, names);
    regRelease();
}

Class::Class(ClassMap& map, Kest::Class& model) : DataClass(map, model) {}

Class::~Class() = default;

PtrT<Kest::Class> Class::get() const { return PtrT<Kest::Class>(DataClass::get()); }

} // namespace Ko::Tesu::Kest::GL
