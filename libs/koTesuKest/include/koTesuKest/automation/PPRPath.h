// Product, process and resource paths: the object-graph path that leads
// from the top of a project's production structure (or from an object
// below a library entry) down to a model object, by lists and positions.
#pragma once

#include <koKest/Path.h>
#include <koTesuKest/model/Class.h>

namespace Ko::Tesu::Kest {

/// Builds the path of `object` into `path`; false when the object has none
/// (then `path` may hold a partial result and is not to be used). A frame
/// without a body gives true and leaves `path` as it was.
bool makePPRPath(Ko::Kest::Path& path, const RefT<Class>& object);

} // namespace Ko::Tesu::Kest
