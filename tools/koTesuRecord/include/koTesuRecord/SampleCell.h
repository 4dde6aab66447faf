// The data file of the player's sample cell, made from the cell's text at
// build time: a data file checked in could be neither reviewed nor remade,
// and would go stale with the format.
#pragma once

#include <string>

namespace Ko {
class ErrorManager;
class Progress;
} // namespace Ko

namespace Ko::Tesu::Record {

/// Writes the data file that the cell file `cellPath` names (its one entry of
/// "dataFilePaths"). Each body prototype becomes a box from its "bBoxMin" to
/// its "bBoxMax", of four vertices with a unit normal per face, drawn under
/// the graphics state of its one triangle record, with its collision tree;
/// every texture gets a small image and the collision matrix checks the
/// first body against the second. The block numbers that the text names must
/// be the ones the file gets (the blocks follow the prototypes in their
/// order: vertices, triangles, collision tree, collision triangles; then the
/// images, then the matrix): Ko::Error otherwise, and for a cell that names
/// no data file, a prototype without exactly one triangle record or a box
/// that is empty in some direction. Load errors go to `errors`.
void makeSampleCellData(const std::string& cellPath, Ko::ErrorManager& errors, Ko::Progress& progress);

} // namespace Ko::Tesu::Record
