// The sample cell of koTesuKest's tests, loaded for the drawing tests: two
// bodies showing one unit square prototype.
#pragma once

#include <koTesuKest/model/Project.h>
#include <koUtil/Ptr.h>

namespace KoKestGLTest {

/// The project, loaded without errors (a failure of the test otherwise).
Ko::RefT<Ko::Tesu::Kest::Project> loadSampleCell();

} // namespace KoKestGLTest
