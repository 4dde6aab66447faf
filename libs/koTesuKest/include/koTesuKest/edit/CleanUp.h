// Tidying a project after edits.
#pragma once

#include <koTesuKest/model/Project.h>

namespace Ko::Tesu::Kest {

/// Drops the empty entries of the lists of weak pointers and of owned
/// objects of the project and of everything it owns (where a list allows
/// the change), then deletes the body prototypes that no body and no track
/// populate uses, the graphics states that no prototype's geometry uses and
/// the materials and textures that no remaining graphics state uses. Objects
/// are compared by identity, never by content. Nothing for an empty
/// reference; a list that needs no change is not touched.
void cleanUp(const RefT<Project>& project);

} // namespace Ko::Tesu::Kest
