// Finding and loading plug-in libraries.
//
// A plug-in is a shared library in one directory (in practice the program's
// own) whose file name starts with a prefix naming its kind and ends in
// ".so", and which exports an entry function with C linkage under a name
// agreed for that kind (the image importers: prefix "koImageImporter",
// entry "koImageImporterNew").
#pragma once

#include <string>
#include <vector>

namespace Ko {

using PlugInEntry = void (*)(); //!< cast to the type agreed for the kind before calling

/// Loads every plug-in of one kind from `dir` and returns the addresses of
/// their entry functions `symbol`, in the order of the file names (sorted
/// bytewise).
///
/// Only regular files whose names start with `prefix` and end in ".so"
/// (both compared byte for byte) are loaded. A library that cannot be loaded
/// or does not export `symbol` is left out without any message; one without
/// the entry is unloaded again. A library whose entry was found stays loaded
/// until the process ends.
///
/// Each directory is scanned once per process for each prefix and entry
/// name: asking again returns what the first scan found, so no plug-in is
/// created twice. A null prefix or symbol, or a directory that cannot be
/// read, gives an empty result. Nothing is thrown: a failure in the middle
/// of a scan (out of memory) ends it with what was found so far.
std::vector<PlugInEntry> loadPlugIns(const std::string& dir, const char* prefix, const char* symbol);

} // namespace Ko
