// Merging bodies into one body prototype.
#pragma once

#include <koMath3d/Matrix4x4.h>
#include <koTesuKest/geometry/BodyProto.h>

#include <vector>

namespace Ko::Tesu::Kest {

class Body;

/// A new prototype (in no project) whose geometry is the union of the
/// bodies' prototypes, each placed by its body's "mat" and expressed in the
/// coordinate frame `frame`: vertices are carried by inverse(frame) x mat,
/// normals by its 3x3 part without renormalising. Points, lines and
/// triangles keep their graphics states (shared, not copied); equal
/// vertices are shared, vertices no index uses are left out. Bodies without
/// a prototype add nothing; a primitive with an index beyond its prototype's
/// vertices is left out. Null when no body belongs to a project.
/// ErrorSingularMatrix when `frame` cannot be inverted (|det| < 1e-10).
RefT<BodyProto> stonify(const Matrix4x4T<double>& frame, const std::vector<RefT<Body>>& bodies);

} // namespace Ko::Tesu::Kest
