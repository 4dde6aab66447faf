// The vertex position transform. Single precision with the terms added
// from left to right, so merged geometry comes out alike on every build.
#include <koTesuKest/geometry/TransformVtxPos.h>

namespace Ko::Tesu::Kest {

float* transformVtxPos(const float* m, float* v) {
    const float x = v[0], y = v[1], z = v[2];
    v[0] = ((m[0] * x + m[1] * y) + m[2] * z) + m[3];
    v[1] = ((m[4] * x + m[5] * y) + m[6] * z) + m[7];
    v[2] = ((m[8] * x + m[9] * y) + m[10] * z) + m[11];
    return v;
}

} // namespace Ko::Tesu::Kest
