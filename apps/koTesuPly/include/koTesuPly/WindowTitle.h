// The text of the player's window title: the modification marks of the open
// trace, its file name and the application's title.
#pragma once

#include <string>

namespace Ko::Tesu {

/// The application's title, the whole window title while no trace is open.
extern const char* const _AppTitle;
/// The file name shown for an open trace without a path.
extern const char* const _NonameFile;

/// What the title shows.
struct TitleState {
    bool hasTrace = false;          //!< a trace is open (a playback exists)
    bool isProjectModified = false; //!< its annotations have unsaved changes
    bool isTraceModified = false;   //!< the trace itself has unsaved changes
    std::string filePath;           //!< its path (UTF-8), may be empty
};

/// With a trace open: "*ᴬ" for changed annotations, "*ᵀ" for a changed
/// trace, the file name part of the path (the translated "Untitled" for an
/// empty path) and " - ", then the translated application title. Without a
/// trace the application title alone.
std::string makeWindowTitle(const TitleState& state);

} // namespace Ko::Tesu
