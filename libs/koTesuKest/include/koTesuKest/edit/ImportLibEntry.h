// Taking the objects of a library entry into a project.
#pragma once

#include <koKest/MFieldT.h>
#include <koUtil/Ptr.h>

namespace Ko::Tesu::Kest {

class LibEntry;
class Project;

/// Copies the resources, products and processes of `entry` into `project`
/// over one pointer map and appends the copies to the given lists (empty:
/// the project's own "resources", "products", "processes"), then runs the
/// deferred link checks.
void importLibEntry(Project& project, const LibEntry& entry, PtrT<Ko::Kest::MFieldT<Ko::Kest::FieldTypePtrs>> resources,
                    PtrT<Ko::Kest::MFieldT<Ko::Kest::FieldTypePtrs>> products,
                    PtrT<Ko::Kest::MFieldT<Ko::Kest::FieldTypePtrs>> processes);

} // namespace Ko::Tesu::Kest
